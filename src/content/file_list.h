#pragma once
// The stored form of a file copy: a compact JSON array of its paths.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace pastorium::content {

// The compact JSON array of strings a file copy stores.
std::string files_to_json(const std::vector<std::string>& paths);

// A stored file list: a JSON array of strings, or the reader's error text,
// "<message> at line <l> column <c>".
Result<std::vector<std::string>> parse_string_list(std::span<const std::uint8_t> json);

}  // namespace pastorium::content
