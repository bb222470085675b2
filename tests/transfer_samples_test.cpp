/*
 * Checks the five sample copies that make_samples builds and that put_samples_on_pasteboard writes
 * one after another, calling the pause callback after each successful write. The first test pins
 * the texts and shows which tab and guard kind each sample ends in. The second shows that a write
 * which cannot be made stops the run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "content/clip_content.h"
#include "guard/detectors.h"
#include "platform/memory/memory_pasteboard.h"
#include "transfer/samples.h"

namespace pastorium::transfer {
namespace {

using platform::MemoryPasteboard;

TEST(Samples, FiveCopiesLandingInEachTabAndTheGuard) {
    EXPECT_EQ(kSampleNoteText.size(), 222u);
    EXPECT_EQ(kSampleNoteText.back(), '\n');
    EXPECT_EQ(kSampleText.size(), 47u);
    EXPECT_EQ(kSampleLink.size(), 36u);
    EXPECT_EQ(kSampleCardNumber.size(), 19u);

    // An 8-byte PNG signature plus one byte is enough for the image sample to be captured in the
    // image category.
    std::vector<std::uint8_t> glyph = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
    auto samples = make_samples("/data/samples/Pastorium sample.txt", glyph);
    ASSERT_EQ(samples.size(), 5u);
    std::vector<std::string> categories;
    for (const auto& sample : samples) categories.push_back(content::make_captured_item(sample).category);
    EXPECT_EQ(categories, (std::vector<std::string>{"text", "image", "link", "file", "text"}));
    // Only the last sample, the card number, is flagged by the guard; the link sample at index 2
    // is not.
    EXPECT_EQ(guard::sensitive_kind(std::get<content::Text>(samples[4]).text, false), guard::GuardKind::Card);
    EXPECT_EQ(guard::sensitive_kind(std::get<content::Text>(samples[2]).text, true), std::nullopt);
}

TEST(Samples, EachWriteIsFollowedByAPauseAndAFailureStops) {
    std::vector<std::uint8_t> glyph = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
    auto samples = make_samples("/data/samples/Pastorium sample.txt", glyph);
    MemoryPasteboard pasteboard;
    std::vector<std::string> seen;  // what the pasteboard held at each pause
    // Each pause records the first type then on the pasteboard, so the order of writes is visible.
    // The card number, written last, is what remains.
    EXPECT_TRUE(put_samples_on_pasteboard(pasteboard, samples, [&] { seen.push_back(pasteboard.types().at(0)); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"public.utf8-plain-text", "public.png", "public.utf8-plain-text",
                                              "public.file-url", "public.utf8-plain-text"}));
    EXPECT_EQ(pasteboard.string_for_type(platform::kPasteboardTypeText), kSampleCardNumber);

    int pauses = 0;
    // With a JPEG as the second sample, the first write succeeds and pauses once, then the run
    // stops. The first sample's text is left on the pasteboard.
    samples[1] = content::Image{{0xFF, 0xD8, 0xFF, 0, 0, 0, 0, 0}};  // a JPEG cannot be written
    EXPECT_FALSE(put_samples_on_pasteboard(pasteboard, samples, [&] { ++pauses; }));
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(pasteboard.string_for_type(platform::kPasteboardTypeText), kSampleText);
}

}  // namespace
}  // namespace pastorium::transfer
