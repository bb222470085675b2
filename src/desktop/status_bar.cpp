/*
 * Builds the status-bar icon and its three-item menu, and keeps the pause item's text and the
 * icon's dimming in step with the pause. build_tray creates the items, the menu and the icon on
 * the main thread. It stores a TrayLabels state so that refresh_tray and set_tray_labels can later
 * find the items and the pause and resume texts. refresh_tray reads the pause from CaptureState
 * and sets the label and picture. Menu and click events come back through on_tray_menu and
 * on_tray_click.
 */
#include "desktop/status_bar.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "capture/capture_state.h"
#include "common/icons.h"
#include "common/pixbuf.h"
#include "desktop/main_window.h"
#include "desktop/pause.h"

namespace pastorium::desktop {
namespace {

// Setting texts and pictures belongs to the main thread; from it, at once.
template <class Step>
void on_main_thread(platform::AppHandle& app, Step step) {
    // The step captures by reference. build_tray and set_tray_labels read its result right after
    // this returns, so they rely on the step having run by then.
    app.run_on_main_thread([&] { step(); });
}

}  // namespace

std::optional<platform::RgbaPicture> decode_png_rgba(std::span<const std::uint8_t> png) {
    auto decoded = pixbuf_from_bytes(png, "png");
    if (!decoded) return std::nullopt;
    GdkPixbuf* pixbuf = decoded->get();
    std::optional<platform::RgbaPicture> picture;
    // Only 8-bit RGB pixbufs are converted; any other form gives no picture.
    if (gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
        gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
        int width = gdk_pixbuf_get_width(pixbuf);
        int height = gdk_pixbuf_get_height(pixbuf);
        int channels = gdk_pixbuf_get_n_channels(pixbuf);
        int stride = gdk_pixbuf_get_rowstride(pixbuf);
        bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
        const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
        picture.emplace();
        picture->width = static_cast<std::uint32_t>(width);
        picture->height = static_cast<std::uint32_t>(height);
        picture->rgba.reserve(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            // Rows are stepped by the row stride, which can be larger than width times channels.
            const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width; ++x) {
                const guchar* pixel = row + x * channels;
                // A pixel without an alpha channel is made fully opaque (255).
                picture->rgba.insert(picture->rgba.end(), {pixel[0], pixel[1], pixel[2], alpha ? pixel[3] : guchar{255}});
            }
        }
    }
    return picture;
}

void dim_picture(platform::RgbaPicture& picture) {
    // Scales each alpha by 26216/65536, about two fifths: 255 becomes 102.
    for (std::size_t alpha = 3; alpha < picture.rgba.size(); alpha += 4)
        picture.rgba[alpha] = static_cast<std::uint8_t>((picture.rgba[alpha] * 26216u) >> 16);
}

std::optional<platform::RgbaPicture> tray_icon_image(bool paused) {
    auto picture = decode_png_rgba(icons::tray_png());
    if (picture && paused) dim_picture(*picture);
    return picture;
}

Result<void> build_tray(const platform::AppHandlePtr& app, const TrayTexts& texts) {
    auto tray = app->state<platform::Tray>();
    if (!tray) return make_error("no status bar in this shell");
    Result<void> built = success();
    on_main_thread(*app, [&] {
        auto show = tray->create_menu_item(kTrayShowItem, texts.show, true);
        // Each failure stores its error and leaves the lambda at once, so no menu or icon is made
        // from a partial set of items.
        if (!show) return void(built = std::move(show).take_error());
        auto pause = tray->create_menu_item(kTrayPauseItem, texts.pause, true);
        if (!pause) return void(built = std::move(pause).take_error());
        auto quit = tray->create_menu_item(kTrayQuitItem, texts.quit, true);
        if (!quit) return void(built = std::move(quit).take_error());
        auto menu = tray->create_menu({*show, *pause, *quit});
        if (!menu) return void(built = std::move(menu).take_error());

        auto labels = std::make_shared<TrayLabels>();
        labels->show_item = *show;
        labels->pause_item = *pause;
        labels->quit_item = *quit;
        *labels->labels.lock() = {texts.pause, texts.resume};
        // Stored as app state so that refresh_tray and set_tray_labels can reach the items and the
        // pause and resume texts.
        app->states().manage<TrayLabels>(labels);

        platform::TrayIconSpec spec;
        spec.id = kTrayIconId;
        auto picture = tray_icon_image(false);
        // Falls back to the application icon when the status-bar picture does not decode.
        if (!picture) picture = decode_png_rgba(icons::icon_png());
        if (picture) spec.picture = std::move(*picture);
        spec.tooltip = kTrayTooltip;
        spec.menu = *menu;
        // The icon and its handlers live for the run, like the shell that holds them.
        std::weak_ptr<platform::AppHandle> weak = app;
        // The handlers hold only a weak pointer, so they do not keep the app handle alive and do
        // nothing once it is gone.
        spec.on_menu = [weak](const std::string& id) {
            if (auto held = weak.lock()) on_tray_menu(held, id);
        };
        spec.on_click = [weak](const platform::TrayIconEvent& event) {
            if (auto held = weak.lock()) on_tray_click(*held, event);
        };
        auto icon = tray->create_icon(std::move(spec));
        if (!icon) built = std::move(icon).take_error();
    });
    return built;
}

void refresh_tray(platform::AppHandle& app) {
    auto state = app.state<capture::CaptureState>();
    bool paused = state && is_paused(*state);

    if (auto tray_labels = app.state<TrayLabels>()) {
        std::optional<std::string> text;
        {
            auto labels = tray_labels->labels.lock();
            // A paused state shows the resume text, and a poisoned lock leaves the item as it is.
            // The lock is released before the step moves to the main thread.
            if (!labels.poisoned()) text = paused ? labels->resume_label : labels->pause_label;
        }
        if (text) on_main_thread(app, [&] { (void)tray_labels->pause_item->set_text(*text); });
    }

    auto tray = app.state<platform::Tray>();
    if (!tray) return;
    // The picture is decoded before the step moves to the main thread; only setting it runs there.
    auto picture = tray_icon_image(paused);
    on_main_thread(app, [&] {
        auto icon = tray->icon_by_id(kTrayIconId);
        if (icon && picture) (void)icon->set_picture(*picture);
    });
}

Result<void> set_tray_labels(platform::AppHandle& app, TrayLabels& labels, const TrayTexts& texts) {
    Result<void> set = success();
    on_main_thread(app, [&] {
        set = labels.show_item->set_text(texts.show);
        if (set) set = labels.quit_item->set_text(texts.quit);
    });
    // On failure, the stored pause and resume texts stay unchanged.
    if (!set) return set;
    {
        auto held = labels.labels.lock();
        if (!held.poisoned()) *held = {texts.pause, texts.resume};
    }
    // Puts the new pause or resume text on the pause item.
    refresh_tray(app);
    return success();
}

void on_tray_menu(const platform::AppHandlePtr& app, const std::string& item_id) {
    if (item_id == kTrayPauseItem) {
        if (auto state = app->state<capture::CaptureState>()) toggle_pause(app, *state);
    } else if (item_id == kTrayShowItem) {
        // The item says "show": it never puts the window away, unlike a left click.
        show_main_window(*app);
    } else if (item_id == kTrayQuitItem) {
        app->exit(0);
    }
}

void on_tray_click(platform::AppHandle& app, const platform::TrayIconEvent& event) {
    // Only a left-button release toggles, so one click acts once and the press is ignored.
    if (event.kind == platform::TrayIconEvent::Kind::release && event.button == platform::MouseButton::left)
        toggle_main_window(app);
}

}  // namespace pastorium::desktop
