/*
 * Decodes picture bytes through a GdkPixbufLoader owned by a unique_ptr, which unrefs it on every
 * return path. All bytes go in one write, then the loader is closed. A caller's SizePrepared
 * reaches the loader's size-prepared signal through a plain function trampoline. Each GError is
 * turned into text and cleared as soon as it is read, so the one variable can be reused for the
 * next call.
 */
#include "common/pixbuf.h"

#include <string>

namespace pastorium {
namespace {

// The signal's user data is the caller's SizePrepared, which outlives the loader because the
// loader is dropped before pixbuf_from_bytes returns.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    (*static_cast<const SizePrepared*>(data))(loader, width, height);
}

std::string take_error_text(GError*& error) {
    std::string text = error && error->message && *error->message ? error->message : "unreadable image";
    g_clear_error(&error);
    return text;
}

}  // namespace

Result<PixbufPtr> pixbuf_from_bytes(std::span<const std::uint8_t> bytes, const char* loader_type,
                                    const SizePrepared& size_prepared) {
    if (bytes.empty()) return make_error("unreadable image");
    GError* error = nullptr;
    std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(
        loader_type ? gdk_pixbuf_loader_new_with_type(loader_type, &error) : gdk_pixbuf_loader_new());
    if (!loader) return make_error(take_error_text(error));
    if (size_prepared) g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared),
                                        const_cast<SizePrepared*>(&size_prepared));
    bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
    std::string failure = written ? "" : take_error_text(error);
    // Always closed, so the loader never complains on its own about being dropped open.
    bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
    // The write's error text is already kept, so close's error is asked for only after a good
    // write.
    if (written && !closed) failure = take_error_text(error);
    if (!written || !closed) return make_error(failure);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf) return make_error("unreadable image");
    // The loader owns the pixbuf it returns and is unreffed on return, so the result takes its own
    // reference.
    return PixbufPtr(GDK_PIXBUF(g_object_ref(pixbuf)));
}

}  // namespace pastorium
