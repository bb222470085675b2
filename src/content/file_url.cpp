#include "content/file_url.h"

#include <glib.h>

#include "common/unicode.h"

namespace pastorium::content {

std::optional<std::string> file_url_to_path(std::string_view url) {
    std::string owned(url);
    if (owned.find('\0') != std::string::npos) return std::nullopt;
    // Split first, so a query and a fragment stay out of the path and an
    // escaped slash is told apart from a separator until the path is decoded.
    gchar* scheme = nullptr;
    gchar* userinfo = nullptr;
    gchar* host = nullptr;
    gint port = -1;
    gchar* encoded_path = nullptr;
    bool split = g_uri_split(owned.c_str(), G_URI_FLAGS_ENCODED, &scheme, &userinfo, &host, &port, &encoded_path,
                             nullptr, nullptr, nullptr);
    // A file on another machine is no file of ours, whatever its path says.
    bool local_host = !host || host[0] == '\0' || g_ascii_strcasecmp(host, "localhost") == 0;
    bool is_file = split && scheme && g_ascii_strcasecmp(scheme, "file") == 0 && !userinfo && port == -1 &&
                   local_host && encoded_path && encoded_path[0] == '/';
    gchar* decoded = is_file ? g_uri_unescape_string(encoded_path, nullptr) : nullptr;  // none for "%00"
    g_free(scheme);
    g_free(userinfo);
    g_free(host);
    g_free(encoded_path);
    if (!decoded) return std::nullopt;
    std::string result(decoded);
    g_free(decoded);
    // Paths are stored and shown as text: bytes that are not UTF-8 name no path we can keep.
    if (unicode::utf8_problem(result)) return std::nullopt;
    // A folder's URL ends in "/", its path does not.
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    if (result.empty()) return std::nullopt;
    return result;
}

std::optional<std::string> path_to_file_url(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
    std::string owned(path);
    GError* error = nullptr;
    gchar* url = g_filename_to_uri(owned.c_str(), nullptr, &error);
    if (!url) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::string result(url);
    g_free(url);
    return result;
}

}  // namespace pastorium::content
