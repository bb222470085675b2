#pragma once
// Files the program writes into its own data folder. A folder or file there
// may have been replaced by a symbolic link; none is ever followed, so no
// write and no removal reaches outside the data folder, and a file is either
// whole or absent.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pastorium::transfer {

// `parent`/`name` as a real folder: made with any missing parents; a symbolic
// link in its place is removed (never its target) and a folder made instead.
// Anything else that is not a folder answers the file system's error text.
Result<std::filesystem::path> real_subfolder(const std::filesystem::path& parent, std::string_view name);

// Writes the bytes to a new file beside `path` and renames it over `path`, so
// a link there is replaced rather than written through, and a failed write
// leaves the old file (or none) and no partial one. The file system's error text.
Result<void> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Result<void> replace_file(const std::filesystem::path& path, std::string_view text);

// The next entry's name of a folder listing, an error for an entry that could
// not be read, or none at the end.
using NextEntryName = std::function<std::optional<Result<std::string>>()>;

// Removes the listed entries of the open folder that are regular files (links
// followed; a link itself is what goes). Every error, of the listing or of an
// entry, is ignored and the next entry tried.
void remove_regular_entries(int folder_fd, const NextEntryName& next_entry);

// Removes the entry `name` of `folder` (a file or a link, never what a link
// names). A folder that cannot be opened, or is a link, is left alone; errors
// are ignored.
void remove_entry_by_name(const std::filesystem::path& folder, const std::string& name);

// The same over the folder's own listing; a folder that cannot be opened, or
// is a link, is left alone.
void remove_regular_files(const std::filesystem::path& folder);

}  // namespace pastorium::transfer
