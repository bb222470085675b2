#pragma once
// The window's own colour from the GTK theme, light or dark, shown from the window's first
// frame on: the X server paints it as the window maps, before GTK or the page draw anything.
#include <gtk/gtk.h>

#include <cstdint>

namespace pastorium::platform::linux_shell {

// Where a visual keeps each channel of a pixel.
struct PixelLayout {
    std::uint32_t red_mask = 0;
    std::uint32_t green_mask = 0;
    std::uint32_t blue_mask = 0;
    int depth = 24;
};

// The pixel value of an opaque colour in the layout; a 32-bit visual's alpha bits are set.
std::uint32_t pixel_in_layout(const GdkRGBA& colour, const PixelLayout& layout);

// The background the theme gives the window, read from its style.
GdkRGBA theme_window_colour(GtkWidget* window);

// Gives the toplevel's X window that background from its realization on, and again when the
// theme changes, so the server paints it wherever GTK has not drawn yet.
void paint_theme_colour_on_map(GtkWidget* window);

}  // namespace pastorium::platform::linux_shell
