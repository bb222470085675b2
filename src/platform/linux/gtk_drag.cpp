/*
 * Starts a GTK file drag from a hidden widget of its own. The paths become file URIs kept in a
 * heap DragState, which the drag-data-get handler hands to the receiving application. When the
 * drag ends, the drag-end handler disconnects both handlers, destroys the widget, frees the state
 * and runs the caller's callback. The picture under the pointer is the given image, scaled down to
 * fit kDragImageSide.
 */
#include "platform/linux/gtk_drag.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "common/pixbuf.h"

namespace pastorium::platform::linux_shell {
namespace {

// Lives from a started drag until on_drag_end, or until a start fails; the handler ids are kept so
// both handlers can be disconnected before `source` is destroyed.
struct DragState {
    std::vector<std::string> uris;
    std::function<void()> on_ended;
    GtkWidget* source = nullptr;
    gulong data_handler = 0;
    gulong end_handler = 0;
};

// The picture scaled down to the drag image's side; none when it cannot be read.
PixbufPtr drag_icon(const std::vector<std::uint8_t>& bytes) {
    auto decoded = pixbuf_from_bytes(bytes);
    if (!decoded) return nullptr;
    GdkPixbuf* pixbuf = decoded->get();
    int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    // A 1024x512 picture gives 256/1024 = 0.25 and is shown at 256x128; a picture already within
    // 256 pixels keeps its size, since the scale is capped at 1. The std::max(1, …) keeps a very
    // thin side at least one pixel wide.
    double scale = std::min(1.0, static_cast<double>(kDragImageSide) / std::max(width, height));
    if (scale >= 1.0) return std::move(*decoded);
    return PixbufPtr(gdk_pixbuf_scale_simple(pixbuf, std::max(1, static_cast<int>(width * scale)),
                                             std::max(1, static_cast<int>(height * scale)), GDK_INTERP_BILINEAR));
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user_data) {
    auto* state = static_cast<DragState*>(user_data);
    std::vector<gchar*> uris;
    // gtk_selection_data_set_uris takes a null-terminated array of char*; these point into the
    // strings held by the state, which lives until on_drag_end.
    for (auto& uri : state->uris) uris.push_back(uri.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
}

// Dropped or cancelled, the session ends here once.
void on_drag_end(GtkWidget* source, GdkDragContext*, gpointer user_data) {
    auto* state = static_cast<DragState*>(user_data);
    g_signal_handler_disconnect(source, state->data_handler);
    g_signal_handler_disconnect(source, state->end_handler);
    // The callback is moved out before the state is freed, so it can still run after all the
    // teardown is done.
    auto ended = std::move(state->on_ended);
    gtk_widget_destroy(state->source);
    delete state;
    if (ended) ended();
}

// The program's visible top-level window that shows the page.
GtkWidget* program_window() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    // Takes the first visible ordinary top-level window; the label is not compared and appears
    // only in the error text.
    for (GList* at = windows; at && !found; at = at->next) {
        auto* window = GTK_WINDOW(at->data);
        if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL && gtk_widget_get_visible(GTK_WIDGET(window)))
            found = GTK_WIDGET(window);
    }
    g_list_free(windows);
    return found;
}

}  // namespace

Result<void> GtkDragSession::start_file_drag(const std::string& window_label, const std::vector<std::string>& paths,
                                             const std::vector<std::uint8_t>& drag_image,
                                             std::function<void()> on_ended) {
    if (!program_window()) return make_error("the window " + window_label + " is not shown");
    auto* state = new DragState;
    for (const auto& path : paths) {
        // Paths that g_filename_to_uri refuses, relative ones for instance, are skipped; the drag
        // fails only when no path converts.
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (uri) state->uris.emplace_back(uri);
        g_free(uri);
    }
    if (state->uris.empty()) {
        delete state;
        return make_error("no file to drag");
    }
    state->on_ended = std::move(on_ended);
    // A source of its own, so the page's view keeps its own drag handling.
    state->source = gtk_invisible_new();
    state->data_handler = g_signal_connect(state->source, "drag-data-get", G_CALLBACK(on_drag_data_get), state);
    state->end_handler = g_signal_connect(state->source, "drag-end", G_CALLBACK(on_drag_end), state);

    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    // Mouse button 1; with no event given, -1, -1 makes GTK begin the drag at the pointer's
    // current position.
    GdkDragContext* context =
        gtk_drag_begin_with_coordinates(state->source, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
    gtk_target_list_unref(targets);
    if (!context) {
        // A drag that never began sends no drag-end, so the teardown happens here, without calling
        // on_ended.
        g_signal_handler_disconnect(state->source, state->data_handler);
        g_signal_handler_disconnect(state->source, state->end_handler);
        gtk_widget_destroy(state->source);
        delete state;
        return make_error("the drag could not start");
    }
    // The icon's hotspot is its centre, so the picture sits centred under the pointer; a picture
    // that cannot be read leaves the icon unset.
    if (PixbufPtr icon = drag_icon(drag_image))
        gtk_drag_set_icon_pixbuf(context, icon.get(), gdk_pixbuf_get_width(icon.get()) / 2,
                                 gdk_pixbuf_get_height(icon.get()) / 2);
    return success();
}

}  // namespace pastorium::platform::linux_shell
