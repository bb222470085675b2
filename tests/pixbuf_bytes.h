#pragma once
// Encoded picture bytes for tests, from a GdkPixbuf.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <vector>

namespace pastorium::test_support {

// Saves the picture in `format` ("png", "jpeg", "tiff", "bmp") and releases it.
inline std::vector<std::uint8_t> save_and_release(GdkPixbuf* pixbuf, const char* format) {
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, &error, nullptr);
    g_object_unref(pixbuf);
    EXPECT_TRUE(saved) << (error ? error->message : "");
    g_clear_error(&error);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    g_free(buffer);
    return bytes;
}

}  // namespace pastorium::test_support
