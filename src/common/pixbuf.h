#pragma once
// Picture bytes to a GdkPixbuf, in one place: the loader is always closed and
// released, and its error comes back as a value.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "common/result.h"

namespace pastorium {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, GObjectUnref>;

// Called once the loader knows the picture's size, before any pixel is
// decoded; it may set the loader's size (0 x 0 stops the decoding).
using SizePrepared = std::function<void(GdkPixbufLoader* loader, int width, int height)>;

// Decodes the bytes with the named loader ("png", "bmp", ...) or, with none,
// the one that recognises them. The loader's error text, or "unreadable image".
Result<PixbufPtr> pixbuf_from_bytes(std::span<const std::uint8_t> bytes, const char* loader_type = nullptr,
                                    const SizePrepared& size_prepared = {});

}  // namespace pastorium
