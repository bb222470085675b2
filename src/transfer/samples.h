#pragma once
// The "Try it" sample copies: what they are and how they reach the pasteboard.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "content/clip_content.h"
#include "platform/pasteboard.h"

namespace pastorium::transfer {

inline constexpr std::string_view kSampleNoteFileName = "Pastorium sample.txt";
// The note file's whole contents (222 bytes, ending in a newline).
extern const std::string_view kSampleNoteText;
inline constexpr std::string_view kSampleText = "Pastorium sample: a line of text lands in Text.";
inline constexpr std::string_view kSampleLink = "https://example.com/pastorium-sample";
// A payment processor's published test number; passes the Luhn check.
inline constexpr std::string_view kSampleCardNumber = "4242 4242 4242 4242";

// Writes the note file into `app_data_dir`/samples (made when missing; a link
// in the folder's or the file's place is replaced, never followed) and answers
// its path, or the file system's error text.
Result<std::filesystem::path> write_sample_note(const std::filesystem::path& app_data_dir);

// The five samples in order: text, the glyph picture, link, the note file, card number.
std::vector<content::ClipContent> make_samples(const std::string& note_path, std::vector<std::uint8_t> glyph_png);

// Writes each sample in turn, calling `pause` after every one (the last
// included). Stops at the first failed write and answers false.
bool put_samples_on_pasteboard(platform::Pasteboard& pasteboard, const std::vector<content::ClipContent>& samples,
                               const std::function<void()>& pause);

}  // namespace pastorium::transfer
