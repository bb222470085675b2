#pragma once
// The application's fixed configuration: identity, window, the page's content
// security policy and the updater's settings. Nothing here is read at run time.
#include <string_view>

#include "common/product.h"
#include "platform/app_handle.h"

namespace pastorium::config {

inline constexpr std::string_view kProductName = product::kName;
inline constexpr std::string_view kBundleIdentifier = product::kBundleIdentifier;

// The window "main" as it opens.
inline constexpr platform::WindowConfig kMainWindow{
    .title = kProductName,
    .size = {440, 680},
    .min_size = {360, 480},
    .resizable = true,
};

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'";

// The updater's settings: the one endpoint, and the update-signature public
// key (the base64 of a minisign public-key file). docs/RELEASING.md says how
// releases are signed with its secret half, which is never in this repository.
inline constexpr std::string_view kUpdaterEndpoint =
    "https://updates.orrinvaleworks.com/updates/{{target}}-{{arch}}/latest.json";
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgM0MzMDQ4QkQ0M0QwQTg5MgpSV1NTcU5CRHZVZ3dQSVRBWU5KNkY2RGt4OXFN"
    "ZXAzRVFYSWhOc2R6WXBiVjFQVlM3VXErdEFPRgo=";

}  // namespace pastorium::config
