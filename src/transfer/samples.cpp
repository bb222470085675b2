/*
 * Makes the "Try it" samples and puts them on the pasteboard. The note file is written first,
 * because make_samples needs its path for the Files sample. put_samples_on_pasteboard then writes
 * the list in make_samples' order and calls the caller's pause after each one.
 */
#include "transfer/samples.h"

#include "transfer/data_files.h"
#include "transfer/pasteboard_write.h"

namespace pastorium::transfer {

const std::string_view kSampleNoteText =
    "This is a Pastorium sample file. It was copied as a file, so it landed in Files. Delete it from Pastorium "
    "like any other item; this note stays in Pastorium's own data folder and is replaced the next time you "
    "press Try it.\n";

Result<std::filesystem::path> write_sample_note(const std::filesystem::path& app_data_dir) {
    // A failure to make the samples folder returns its error before any file is written.
    ASSIGN_OR_RETURN(folder, real_subfolder(app_data_dir, "samples"));
    std::filesystem::path note = *folder / kSampleNoteFileName;
    // The whole note is written again on every call, so pressing Try it twice leaves one note at
    // the same path.
    RETURN_IF_ERROR(replace_file(note, kSampleNoteText));
    return note;
}

std::vector<content::ClipContent> make_samples(const std::string& note_path, std::vector<std::uint8_t> glyph_png) {
    std::vector<content::ClipContent> samples;
    samples.emplace_back(content::Text{std::string(kSampleText)});
    samples.emplace_back(content::Image{std::move(glyph_png)});
    samples.emplace_back(content::Text{std::string(kSampleLink)});
    samples.emplace_back(content::Files{{note_path}});
    samples.emplace_back(content::Text{std::string(kSampleCardNumber)});
    return samples;
}

bool put_samples_on_pasteboard(platform::Pasteboard& pasteboard, const std::vector<content::ClipContent>& samples,
                               const std::function<void()>& pause) {
    // Samples written before a failed one stay on the pasteboard, and pause is not called for the
    // failed one.
    for (const auto& sample : samples) {
        if (!write_pasteboard_item(pasteboard, sample)) return false;
        pause();
    }
    return true;
}

}  // namespace pastorium::transfer
