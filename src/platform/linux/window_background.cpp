/*
 * Sets the main window's X background to the GTK theme's background colour, so the server itself
 * fills the window with that colour. paint_theme_colour_on_map connects to realize and
 * style-updated. Each time either fires, set_x_background reads the colour through
 * theme_window_colour and turns it into a pixel value for the window's true-colour visual with
 * layout_of and pixel_in_layout. It then passes that pixel to XSetWindowBackground. Windows that
 * are not X11 windows, or that use a palette visual, are left untouched.
 */
#include "platform/linux/window_background.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace pastorium::platform::linux_shell {
namespace {

// Scales a value from 0 to 1 to the width of the mask and places it at the mask's lowest set bit.
// For mask 0x00ff0000, shift is 16 and top is 255, so 0.5 becomes lround(127.5) = 128, giving
// 0x00800000. Values outside 0 to 1 are clamped, and a zero mask gives no bits.
std::uint32_t channel_bits(double value, std::uint32_t mask) {
    if (mask == 0) return 0;
    int shift = std::countr_zero(mask);
    std::uint32_t top = mask >> shift;
    auto level = static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, 1.0) * top));
    return (level << shift) & mask;
}

PixelLayout layout_of(GdkVisual* visual) {
    PixelLayout layout;
    guint32 mask = 0;
    gdk_visual_get_red_pixel_details(visual, &mask, nullptr, nullptr);
    layout.red_mask = mask;
    gdk_visual_get_green_pixel_details(visual, &mask, nullptr, nullptr);
    layout.green_mask = mask;
    gdk_visual_get_blue_pixel_details(visual, &mask, nullptr, nullptr);
    layout.blue_mask = mask;
    layout.depth = gdk_visual_get_depth(visual);
    return layout;
}

void set_x_background(GtkWidget* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
    GdkVisual* visual = gdk_window_get_visual(gdk_window);
    // A palette visual has no fixed layout: the server's default (nothing painted) stays.
    if (!visual || gdk_visual_get_visual_type(visual) != GDK_VISUAL_TRUE_COLOR) return;
    std::uint32_t pixel = pixel_in_layout(theme_window_colour(window), layout_of(visual));
    XSetWindowBackground(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), pixel);
}

}  // namespace

std::uint32_t pixel_in_layout(const GdkRGBA& colour, const PixelLayout& layout) {
    std::uint32_t pixel = channel_bits(colour.red, layout.red_mask) | channel_bits(colour.green, layout.green_mask) |
                          channel_bits(colour.blue, layout.blue_mask);
    // At depth 32, every bit outside the three colour masks is set so the pixel is opaque. With
    // 8-bit masks 0xff0000, 0xff00 and 0xff, this adds 0xff000000.
    if (layout.depth == 32) pixel |= ~(layout.red_mask | layout.green_mask | layout.blue_mask);
    return pixel;
}

// Gives opaque white when the theme has no colour or one with alpha 0. Any other alpha is replaced
// by 1.
GdkRGBA theme_window_colour(GtkWidget* window) {
    GtkStyleContext* style = gtk_widget_get_style_context(window);
    GdkRGBA* found = nullptr;
    gtk_style_context_get(style, gtk_style_context_get_state(style), GTK_STYLE_PROPERTY_BACKGROUND_COLOR, &found,
                          nullptr);
    GdkRGBA colour{1.0, 1.0, 1.0, 1.0};
    if (found) {
        // A see-through theme colour would show the desktop: the colour itself, opaque.
        if (found->alpha > 0.0) colour = GdkRGBA{found->red, found->green, found->blue, 1.0};
        gdk_rgba_free(found);
    }
    return colour;
}

// Both handlers run after the default ones, so realize has already created the GdkWindow that
// set_x_background needs, and a theme change repaints with the new colour. Unary + turns the
// capture-less lambda into a plain function pointer for G_CALLBACK.
void paint_theme_colour_on_map(GtkWidget* window) {
    auto paint = +[](GtkWidget* widget, gpointer) { set_x_background(widget); };
    g_signal_connect_after(window, "realize", G_CALLBACK(paint), nullptr);
    g_signal_connect_after(window, "style-updated", G_CALLBACK(paint), nullptr);
}

}  // namespace pastorium::platform::linux_shell
