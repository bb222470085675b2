#include "transfer/samples.h"

#include <fstream>

#include "transfer/pasteboard_write.h"

namespace pastorium::transfer {

const std::string_view kSampleNoteText =
    "This is a Pastorium sample file. It was copied as a file, so it landed in Files. Delete it from Pastorium "
    "like any other item; this note stays in Pastorium's own data folder and is replaced the next time you "
    "press Try it.\n";

Result<std::filesystem::path> write_sample_note(const std::filesystem::path& app_data_dir) {
    std::filesystem::path folder = app_data_dir / "samples";
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created) return make_error(created.message());
    std::filesystem::path note = folder / kSampleNoteFileName;
    std::ofstream file(note, std::ios::binary | std::ios::trunc);
    if (!file) return make_error(errno_text(errno));
    file.write(kSampleNoteText.data(), static_cast<std::streamsize>(kSampleNoteText.size()));
    file.close();
    if (!file) return make_error(errno_text(errno));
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
    for (const auto& sample : samples) {
        if (!write_pasteboard_item(pasteboard, sample)) return false;
        pause();
    }
    return true;
}

}  // namespace pastorium::transfer
