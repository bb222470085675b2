#pragma once
// File URLs as the pasteboard carries them ("file:///Users/me/a%20b.txt").
#include <optional>
#include <string>
#include <string_view>

namespace pastorium::content {

// The local path a file URL names: query and fragment left out, the rest
// percent-decoded ("%2F" too); none for anything that is not a file URL with
// a path, whose host is other than empty or "localhost", or whose path is not
// UTF-8 text.
std::optional<std::string> file_url_to_path(std::string_view url);

// The file URL of an absolute path, escaped; none for an empty or relative path.
std::optional<std::string> path_to_file_url(std::string_view path);

}  // namespace pastorium::content
