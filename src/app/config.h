#pragma once
// The application's fixed configuration: identity, package, window and the
// page's content security policy. Nothing here is read at run time.
#include <optional>
#include <string_view>

#include "common/version.h"
#include "platform/app_handle.h"

namespace pastorium::config {

inline constexpr std::string_view kProductName = "Pastorium";
inline constexpr std::string_view kBundleIdentifier = "com.orrinvaleworks.pastorium";

struct PackageInfo {
    std::string_view name;
    int major, minor, patch;
    std::string_view authors;
    std::string_view description;
    std::string_view executable_name;
};
inline constexpr PackageInfo kPackage{"Pastorium", version::kMajor, version::kMinor, version::kPatch, "",
                                      "Pastorium - a minimalist local clipboard manager", "pastorium"};

struct Size {
    int width, height;
};

struct WindowConfig {
    std::string_view label;
    std::string_view url;
    std::string_view title;
    Size size;
    Size min_size;
    std::optional<Size> max_size;
    bool resizable, maximizable, minimizable, closable;
    bool fullscreen, maximized;
    bool visible, focus, focusable;
    bool decorations, shadow, transparent;
    bool always_on_top, always_on_bottom, visible_on_all_workspaces;
    bool content_protected;
    bool accept_first_mouse;
    bool drag_drop_enabled;
    bool zoom_hotkeys_enabled;
    std::string_view additional_browser_args;
};

inline constexpr WindowConfig kMainWindow{
    .label = platform::kMainWindowLabel,
    .url = "index.html",
    .title = "Pastorium",
    .size = {440, 680},
    .min_size = {360, 480},
    .max_size = std::nullopt,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .fullscreen = false,
    .maximized = false,
    .visible = true,
    .focus = true,
    .focusable = true,
    .decorations = true,
    .shadow = true,
    .transparent = false,
    .always_on_top = false,
    .always_on_bottom = false,
    .visible_on_all_workspaces = false,
    .content_protected = false,
    .accept_first_mouse = false,
    .drag_drop_enabled = false,
    .zoom_hotkeys_enabled = false,
    .additional_browser_args = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                               "--disable-background-networking --disable-component-update --disable-sync "
                               "--no-first-run",
};

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'";

inline constexpr std::string_view kFrontendDist = "../dist";
inline constexpr std::string_view kDevUrl = "http://localhost:1420/";

// The updater's settings: the one endpoint, and the update-signature public
// key (the base64 of a minisign public-key file). docs/RELEASING.md says how
// releases are signed with its secret half, which is never in this repository.
inline constexpr std::string_view kUpdaterEndpoint =
    "https://updates.orrinvaleworks.com/updates/{{target}}-{{arch}}/latest.json";
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgM0MzMDQ4QkQ0M0QwQTg5MgpSV1NTcU5CRHZVZ3dQSVRBWU5KNkY2RGt4OXFN"
    "ZXAzRVFYSWhOc2R6WXBiVjFQVlM3VXErdEFPRgo=";

}  // namespace pastorium::config
