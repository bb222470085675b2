#include "content/file_url.h"

#include <glib.h>

namespace pastorium::content {

std::optional<std::string> file_url_to_path(std::string_view url) {
    std::string owned(url);
    if (owned.find('\0') != std::string::npos) return std::nullopt;
    GError* error = nullptr;
    gchar* path = g_filename_from_uri(owned.c_str(), nullptr, &error);
    if (!path) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::string result(path);
    g_free(path);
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
