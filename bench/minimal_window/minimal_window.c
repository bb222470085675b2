/* The smallest WebKitGTK window the startup benchmark compares Pastorium with: one
 * window, a one-line page from a custom scheme that posts one message. On that
 * message it writes "first command at <CLOCK_MONOTONIC ms>" to standard error.
 * The page is one colour, #204a87, by which its frames tell that it is drawn. */
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><style>html{background:#204a87}</style>"
    "<script>window.webkit.messageHandlers.bench.postMessage('ready')</script>";

static void on_request(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    GInputStream* stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, NULL);
    webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
    g_object_unref(stream);
}

static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
    (void)manager, (void)result, (void)data;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    g_printerr("first command at %.3f\n", now.tv_sec * 1000.0 + now.tv_nsec / 1e6);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "bench", on_request, NULL, NULL);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), NULL);
    webkit_user_content_manager_register_script_message_handler(content, "bench");
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, NULL));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Minimal");
    gtk_window_set_default_size(GTK_WINDOW(window), 440, 680);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
