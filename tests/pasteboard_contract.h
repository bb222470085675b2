#pragma once
// What every Pasteboard backend promises, as one table of cases: the memory
// backend runs it in the unit tests, the X11 one in the X session
// (tests/x11). Another application's copy is made by the subject, in the way
// its desktop makes one.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory/memory_pasteboard.h"
#include "platform/pasteboard.h"

namespace pastorium::pasteboard_contract {

using platform::PasteboardEntry;
using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

class PasteboardSubject {
public:
    virtual ~PasteboardSubject() = default;
    virtual platform::Pasteboard& pasteboard() = 0;
    // Another application copies: each entry's core type offered with its bytes, in order.
    virtual void another_application_copies(const std::vector<PasteboardEntry>& entries) = 0;
    // Until the pasteboard's count has moved past `count`; false after a while.
    virtual bool wait_for_change_past(std::int64_t count) = 0;
};

// What the program reads after the change.
struct Expected {
    std::vector<std::string> types;
    std::vector<std::pair<std::string, std::optional<std::string>>> strings;  // type, string_for_type
    std::vector<std::pair<std::string, std::optional<Bytes>>> data;           // type, data_for_type
};

struct ContractCase {
    std::string name;
    // Either another application's copy, or the program's own write (one type).
    std::vector<PasteboardEntry> copied;
    std::optional<PasteboardEntry> written;
    Expected expected;
};

inline const Bytes kPngBytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'};
inline const Bytes kTiffBytes = {'M', 'M', 0x00, 0x2A, 0, 0, 0, 8};

inline std::vector<ContractCase> contract_cases() {
    const std::string text(platform::kPasteboardTypeText);
    const std::string png(platform::kPasteboardTypePng);
    const std::string tiff(platform::kPasteboardTypeTiff);
    const std::string file_url(platform::kPasteboardTypeFileUrl);
    const std::string concealed(platform::kPrivacyMarkerTypes[0]);
    const std::string words = "na\xC3\xAFve caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\x8B";
    return {
        {"another application's text and a marker",
         {{text, bytes_of("hello")}, {concealed, {}}},
         std::nullopt,
         {{text, concealed}, {{text, "hello"}, {png, std::nullopt}}, {{text, bytes_of("hello")}}}},
        {"another application's UTF-8 text",
         {{text, bytes_of(words)}},
         std::nullopt,
         {{text}, {{text, words}}, {}}},
        {"another application's picture and text, in its order",
         {{png, kPngBytes}, {text, bytes_of("caption")}},
         std::nullopt,
         {{png, text}, {{text, "caption"}}, {{png, kPngBytes}, {tiff, std::nullopt}}}},
        {"another application's file URL",
         {{file_url, bytes_of("file:///tmp/report%20final.pdf")}},
         std::nullopt,
         {{file_url}, {{file_url, "file:///tmp/report%20final.pdf"}, {text, std::nullopt}}, {}}},
        {"the program's text", {}, PasteboardEntry{text, bytes_of(words)}, {{text}, {{text, words}}, {{png, std::nullopt}}}},
        {"the program's picture", {}, PasteboardEntry{tiff, kTiffBytes}, {{tiff}, {}, {{tiff, kTiffBytes}, {png, std::nullopt}}}},
        {"the program's file URL",
         {},
         PasteboardEntry{file_url, bytes_of("file:///tmp/a%20b.txt")},
         {{file_url}, {{file_url, "file:///tmp/a%20b.txt"}}, {}}},
    };
}

inline void check_pasteboard_contract(PasteboardSubject& subject) {
    platform::Pasteboard& pasteboard = subject.pasteboard();
    for (const ContractCase& c : contract_cases()) {
        SCOPED_TRACE(c.name);
        std::int64_t before = pasteboard.change_count();
        if (c.written) {
            pasteboard.declare_type(c.written->type);
            // Only the declared type can be filled.
            const std::string other(c.written->type == platform::kPasteboardTypePng ? platform::kPasteboardTypeText
                                                                                     : platform::kPasteboardTypePng);
            EXPECT_FALSE(pasteboard.set_data(other, c.written->data));
            EXPECT_TRUE(pasteboard.set_data(c.written->type, c.written->data));
        } else {
            subject.another_application_copies(c.copied);
        }
        ASSERT_TRUE(subject.wait_for_change_past(before));
        (void)pasteboard.take_read_failure();
        EXPECT_EQ(pasteboard.types(), c.expected.types);
        for (const auto& [type, string] : c.expected.strings) EXPECT_EQ(pasteboard.string_for_type(type), string) << type;
        for (const auto& [type, data] : c.expected.data) EXPECT_EQ(pasteboard.data_for_type(type), data) << type;
        EXPECT_EQ(pasteboard.take_read_failure(), std::nullopt);
    }
}

}  // namespace pastorium::pasteboard_contract
