/* The second-start baseline of the startup benchmark: the smallest unique
 * GtkApplication. The first start shows one plain window, which its close
 * button only hides; a later start in the session activates the first over
 * D-Bus (GApplication's own Activate) and ends, and the first raises its window,
 * focused by the server's time as Pastorium's is. Built twice: on GTK alone, and
 * made to load WebKitGTK at start as Pastorium does. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#ifndef MINIMAL_APP_ID
#define MINIMAL_APP_ID "org.pastorium.bench.MinimalApp"
#endif

static void on_activate(GtkApplication* app, gpointer data) {
    (void)data;
    GList* windows = gtk_application_get_windows(app);
    GtkWidget* window = windows ? GTK_WIDGET(windows->data) : NULL;
    if (!window) {
        window = gtk_application_window_new(app);
        gtk_window_set_title(GTK_WINDOW(window), "Minimal");
        gtk_window_set_default_size(GTK_WINDOW(window), 440, 680);
        g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), NULL);
        gtk_widget_show_all(window);
        return;
    }
    gtk_widget_show(window);
    gtk_window_present_with_time(GTK_WINDOW(window), gdk_x11_get_server_time(gtk_widget_get_window(window)));
}

int main(int argc, char** argv) {
    GtkApplication* app = gtk_application_new(MINIMAL_APP_ID, G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
