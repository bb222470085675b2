// The X11 pasteboard on a real X server (run by tests/e2e/run through
// test_x11_backends.py): the pasteboard contract, and how replies of other
// clients are read: their types and formats, their text encodings, INCR
// transfers that progress slowly, stop, trickle for good or are written over,
// owners that change or vanish mid-transfer, and hostile target lists.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <future>
#include <span>
#include <memory>

#include "../pasteboard_contract.h"
#include "platform/linux/main_loop.h"
#include "platform/linux/x11_pasteboard.h"
#include "platform/linux/x11_selection_reader.h"
#include "x11_test_owner.h"

namespace pastorium::x11_test {
namespace {

using namespace std::chrono_literals;
using platform::linux_shell::ReadLimits;
using platform::linux_shell::X11Pasteboard;

// Runs the main loop until the pasteboard's count moves past `count`, as the program's loop would.
bool wait_for_change_past(platform::Pasteboard& pasteboard, std::int64_t count) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pasteboard.change_count() <= count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The server has taken the pasteboard's request for owner changes before any owner comes.
void settle_display() { gdk_display_sync(gdk_display_get_default()); }

std::string target_for(const std::string& core_type) {
    if (core_type == platform::kPasteboardTypeText) return "UTF8_STRING";
    if (core_type == platform::kPasteboardTypePng) return "image/png";
    if (core_type == platform::kPasteboardTypeTiff) return "image/tiff";
    if (core_type == platform::kPasteboardTypeFileUrl) return "text/uri-list";
    return core_type;
}

// Calls the pasteboard from another thread while the main loop runs, as the
// capture worker does: the program's own selection is served by that loop.
class FromAnotherThread : public platform::Pasteboard {
public:
    explicit FromAnotherThread(platform::Pasteboard& pasteboard) : pasteboard_(pasteboard) {}

    // Runs the step on a thread of its own and the main loop until it is done.
    template <class Call>
    auto call(Call step) {
        auto answer = std::async(std::launch::async, step);
        while (answer.wait_for(1ms) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
        return answer.get();
    }

    std::int64_t change_count() override { return pasteboard_.change_count(); }
    std::vector<std::string> types() override { return call([&] { return pasteboard_.types(); }); }
    std::optional<std::string> string_for_type(std::string_view type) override {
        return call([&] { return pasteboard_.string_for_type(type); });
    }
    std::optional<std::vector<std::uint8_t>> data_for_type(std::string_view type) override {
        return call([&] { return pasteboard_.data_for_type(type); });
    }
    std::optional<std::string> take_read_failure() override { return pasteboard_.take_read_failure(); }
    void limit_reads(std::size_t largest_bytes) override { pasteboard_.limit_reads(largest_bytes); }
    void declare_type(std::string_view type) override {
        call([&] {
            pasteboard_.declare_type(type);
            return true;
        });
    }
    bool set_string(std::string_view type, std::string_view text) override {
        return call([&] { return pasteboard_.set_string(type, text); });
    }
    bool set_data(std::string_view type, std::span<const std::uint8_t> bytes) override {
        return call([&] { return pasteboard_.set_data(type, bytes); });
    }

private:
    platform::Pasteboard& pasteboard_;
};

class X11Subject : public pasteboard_contract::PasteboardSubject {
public:
    X11Subject() { settle_display(); }
    platform::Pasteboard& pasteboard() override { return from_another_thread_; }
    void another_application_copies(const std::vector<platform::PasteboardEntry>& entries) override {
        std::vector<ScriptedReply> replies;
        for (const auto& entry : entries)
            replies.push_back({target_for(entry.type), "", 8, std::string(entry.data.begin(), entry.data.end())});
        owner_.reset();
        owner_ = std::make_unique<X11TestOwner>(std::move(replies));
    }
    bool wait_for_change_past(std::int64_t count) override { return x11_test::wait_for_change_past(pasteboard_, count); }

private:
    X11Pasteboard pasteboard_;
    FromAnotherThread from_another_thread_{pasteboard_};
    std::unique_ptr<X11TestOwner> owner_;
};

TEST(X11Pasteboard, KeepsThePasteboardContract) {
    X11Subject subject;
    pasteboard_contract::check_pasteboard_contract(subject);
}

// One owner's offer, read as capture reads it.
struct ReadCase {
    const char* name;
    std::vector<ScriptedReply> offer;
    std::optional<std::string> text;     // string_for_type(text)
    std::optional<std::string> failure;  // take_read_failure() afterwards
};

// Reads from another thread, as the capture worker does; each case's owner
// comes after the one before, as the next copy would.
void check_reads(ReadLimits limits, const std::vector<ReadCase>& cases) {
    X11Pasteboard x11_pasteboard(limits);
    FromAnotherThread pasteboard(x11_pasteboard);
    settle_display();
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t before = pasteboard.change_count();
        X11TestOwner owner(c.offer);
        ASSERT_TRUE(wait_for_change_past(pasteboard, before));
        (void)pasteboard.take_read_failure();
        EXPECT_EQ(pasteboard.string_for_type(platform::kPasteboardTypeText), c.text);
        EXPECT_EQ(pasteboard.take_read_failure(), c.failure);
    }
}

TEST(X11Pasteboard, OnlyStringIsLatin1AndBrokenUtf8BecomesReplacementCharacters) {
    check_reads({}, {
        {"UTF8_STRING with one invalid byte",
         {{"UTF8_STRING", "", 8, "na\xC3\xAFve caf\xC3\xA9 \xFF end"}},
         "na\xC3\xAFve caf\xC3\xA9 \xEF\xBF\xBD end",
         std::nullopt},
        {"UTF-8 text/plain cut inside a character",
         {{"text/plain;charset=utf-8", "", 8, "caf\xC3"}},
         "caf\xEF\xBF\xBD",
         std::nullopt},
        {"STRING is Latin-1", {{"STRING", "", 8, "caf\xE9 \xFF"}}, "caf\xC3\xA9 \xC3\xBF", std::nullopt},
        {"UTF8_STRING answered as STRING is Latin-1",
         {{"UTF8_STRING", "STRING", 8, "caf\xE9"}},
         "caf\xC3\xA9",
         std::nullopt},
    });
}

TEST(X11Pasteboard, AReplyOfTheWrongTypeOrFormatIsUnreadable) {
    std::string words("\x01\x00\x00\x00\x02\x00\x00\x00", 8);
    check_reads({}, {
        {"UTF8_STRING answered as INTEGER/32",
         {{"UTF8_STRING", "INTEGER", 32, words}},
         std::nullopt,
         "UTF8_STRING came back as INTEGER/32"},
        {"UTF8_STRING answered as UTF8_STRING/16",
         {{"UTF8_STRING", "", 16, "abcd"}},
         std::nullopt,
         "UTF8_STRING came back as UTF8_STRING/16"},
        {"a bad UTF8_STRING falls back to STRING",
         {{"UTF8_STRING", "image/png", 8, "png?"}, {"STRING", "", 8, "plain"}},
         "plain",
         "UTF8_STRING came back as image/png/8"},
        {"UTF8_STRING in INCR chunks of another type",
         {{"UTF8_STRING", "INTEGER", 32, std::string(64, 'x'), 16}},
         std::nullopt,
         "UTF8_STRING came back as INTEGER/32"},
    });

    X11Pasteboard x11_pasteboard;
    FromAnotherThread pasteboard(x11_pasteboard);
    settle_display();
    std::int64_t before = pasteboard.change_count();
    X11TestOwner owner({{"image/png", "", 32, std::string(pasteboard_contract::kPngBytes.begin(),
                                                           pasteboard_contract::kPngBytes.end())}});
    ASSERT_TRUE(wait_for_change_past(pasteboard, before));
    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{std::string(platform::kPasteboardTypePng)});
    EXPECT_EQ(pasteboard.data_for_type(platform::kPasteboardTypePng), std::nullopt);
    EXPECT_EQ(pasteboard.take_read_failure(), "image/png came back as image/png/32");
}

TEST(X11Pasteboard, ATransferIsGivenUpOnlyWhenItStopsProgressing) {
    std::string long_text;
    for (int i = 0; i < 2000; ++i) long_text += "line " + std::to_string(i) + "\n";
    check_reads({1s, 60s}, {
        // Six chunks 400 ms apart: longer than the limit in all, never that long without one.
        {"a slow INCR transfer that keeps progressing",
         {{"UTF8_STRING", "", 8, long_text, long_text.size() / 5 + 1, 400ms}},
         long_text,
         std::nullopt},
        {"an INCR transfer that stops after two chunks",
         {{"UTF8_STRING", "", 8, long_text, 1000, 0ms, 2}},
         std::nullopt,
         "the clipboard's owner made no progress on UTF8_STRING for 1 s"},
    });
}

TEST(X11Pasteboard, NoReadLastsLongerThanTheTotalLimitAndOnlyAWholeTransferIsTaken) {
    std::string trickled = "trickled text that never ends";
    check_reads({1s, 3s}, {
        // A chunk every 200 ms: never 1 s without progress, 6 s in all.
        {"an INCR transfer that trickles",
         {{"UTF8_STRING", "", 8, trickled, 1, 200ms}},
         std::nullopt,
         "the clipboard's owner took longer than 3 s over UTF8_STRING"},
        {"the next copy", {{"UTF8_STRING", "", 8, "the next copy"}}, "the next copy", std::nullopt},
        // The first chunk written over the header before it was taken: what was read is not the reply.
        {"an owner that does not wait for the header to be taken",
         {{"UTF8_STRING", "", 8, trickled, 1, 0ms, -1, true}},
         std::nullopt,
         "the clipboard's owner wrote over its reply to UTF8_STRING before it was taken"},
        {"a copy after that", {{"UTF8_STRING", "", 8, "a copy after that"}}, "a copy after that", std::nullopt},
    });
}

TEST(X11Pasteboard, AReplyLongerThanTheReadLimitIsGivenUpAsSoonAsItPassesIt) {
    constexpr std::size_t kLimit = 1024 * 1024;
    const std::string chunk(64 * 1024, 'x');
    X11Pasteboard x11_pasteboard(ReadLimits{2s, 4s});
    FromAnotherThread pasteboard(x11_pasteboard);
    pasteboard.limit_reads(kLimit);
    settle_display();
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::optional<std::size_t> text_length;  // of the text read, all of the reply's one letter
        std::optional<std::string> failure;
    };
    const std::string too_long = "UTF8_STRING came back longer than 1048576 bytes";
    const Case cases[] = {
        // As fast as the reader takes it and never ending: no stall and no end, only the bound.
        {"an endless stream of chunks", {"UTF8_STRING", "", 8, chunk, chunk.size(), 0ms, -1, false, true},
         std::nullopt, too_long},
        {"a whole reply one byte too long", {"UTF8_STRING", "", 8, std::string(kLimit + 1, 'w')}, std::nullopt,
         too_long},
        {"a reply of exactly the limit", {"UTF8_STRING", "", 8, std::string(kLimit, 'e'), chunk.size()}, kLimit,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t before = pasteboard.change_count();
        X11TestOwner owner({c.reply});
        ASSERT_TRUE(wait_for_change_past(pasteboard, before));
        (void)pasteboard.take_read_failure();
        auto text = pasteboard.string_for_type(platform::kPasteboardTypeText);
        EXPECT_EQ(text ? std::optional(text->size()) : std::nullopt, c.text_length);
        if (text) EXPECT_EQ(text->find_first_not_of(c.reply.bytes[0]), std::string::npos);
        EXPECT_EQ(pasteboard.take_read_failure(), c.failure);
    }
}

// Reads the text on another thread while `meanwhile` runs on this one, once the owner has sent three chunks.
std::optional<std::string> read_text_while(platform::Pasteboard& pasteboard, const X11TestOwner& owner,
                                           const std::function<void()>& meanwhile) {
    auto answer = std::async(std::launch::async, [&] { return pasteboard.string_for_type(platform::kPasteboardTypeText); });
    bool done = false;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (answer.wait_for(1ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        if (!done && owner.chunks_sent() >= 3) {
            meanwhile();
            done = true;
        }
    }
    EXPECT_TRUE(done);
    return answer.get();
}

TEST(X11Pasteboard, AReadEndsWhenTheOwnerChangesOrGoesAwayAndTheNextCopyIsRead) {
    // Long enough that a read which waited for the whole text would take 20 s.
    const std::string trickled(100, 't');
    X11Pasteboard x11_pasteboard;
    FromAnotherThread pasteboard(x11_pasteboard);
    settle_display();

    std::int64_t before = pasteboard.change_count();
    auto trickle = std::make_unique<X11TestOwner>(std::vector<ScriptedReply>{{"UTF8_STRING", "", 8, trickled, 1, 200ms}});
    ASSERT_TRUE(wait_for_change_past(pasteboard, before));
    (void)pasteboard.take_read_failure();
    std::unique_ptr<X11TestOwner> next;
    EXPECT_EQ(read_text_while(x11_pasteboard, *trickle,
                              [&] { next = std::make_unique<X11TestOwner>(std::vector<ScriptedReply>{
                                        {"UTF8_STRING", "", 8, "copied meanwhile"}}); }),
              std::nullopt);
    EXPECT_EQ(pasteboard.take_read_failure(), "the clipboard's owner changed while UTF8_STRING was read");
    ASSERT_TRUE(wait_for_change_past(pasteboard, before + 1));
    EXPECT_EQ(pasteboard.string_for_type(platform::kPasteboardTypeText), "copied meanwhile");

    before = pasteboard.change_count();
    auto vanishing = std::make_unique<X11TestOwner>(std::vector<ScriptedReply>{{"UTF8_STRING", "", 8, trickled, 1, 200ms}});
    ASSERT_TRUE(wait_for_change_past(pasteboard, before));
    (void)pasteboard.take_read_failure();
    // Well before the 5 s stall limit.
    EXPECT_EQ(read_text_while(x11_pasteboard, *vanishing, [&] { vanishing.reset(); }), std::nullopt);
    EXPECT_EQ(pasteboard.take_read_failure(), "the clipboard's owner went away while UTF8_STRING was read");
}

TEST(X11Pasteboard, AnOwnerThatCameAfterTheTypesWereReadIsNotReadWhenItMarksItsCopyPrivate) {
    X11Pasteboard x11_pasteboard;
    FromAnotherThread pasteboard(x11_pasteboard);
    settle_display();
    const std::string text(platform::kPasteboardTypeText);
    const std::string concealed(platform::kPrivacyMarkerTypes[0]);

    std::int64_t before = pasteboard.change_count();
    auto plain = std::make_unique<X11TestOwner>(std::vector<ScriptedReply>{{"UTF8_STRING", "", 8, "plain copy"}});
    ASSERT_TRUE(wait_for_change_past(pasteboard, before));
    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{text});

    // A password manager's copy lands between the types and the read.
    before = pasteboard.change_count();
    X11TestOwner secret({{"UTF8_STRING", "", 8, "hunter2"}, {"x-kde-passwordManagerHint", "", 8, "secret"}});
    ASSERT_TRUE(wait_for_change_past(pasteboard, before));
    (void)pasteboard.take_read_failure();
    EXPECT_EQ(pasteboard.string_for_type(platform::kPasteboardTypeText), std::nullopt);
    EXPECT_EQ(pasteboard.take_read_failure(),
              "the clipboard's owner changed after its types were read, to one that marks its copy private");

    // Once its types are read, the marker is seen and the copy may be read as any other.
    EXPECT_EQ(pasteboard.types(), (std::vector<std::string>{text, concealed}));
    EXPECT_EQ(pasteboard.string_for_type(platform::kPasteboardTypeText), "hunter2");
}

TEST(X11SelectionReader, AsksEachTargetNameOnceAndLeavesLongOnesOut) {
    using platform::linux_shell::kMostTargets;
    using platform::linux_shell::X11SelectionReader;
    const std::string long_name(60000, 'n');
    struct Case {
        const char* name;
        std::vector<std::string> offered;
        std::optional<std::vector<std::string>> targets;
        std::string failure;
    };
    std::vector<std::string> repeated(3000, long_name);
    repeated.insert(repeated.begin() + 1500, "UTF8_STRING");
    repeated.push_back("STRING");
    repeated.push_back("UTF8_STRING");
    std::vector<std::string> too_many(kMostTargets + 1, "STRING");
    const Case cases[] = {
        {"one long name 3,000 times", repeated, std::vector<std::string>{"UTF8_STRING", "STRING"}, ""},
        {"more targets than are read", too_many, std::nullopt, "TARGETS came back longer than 65536 bytes"},
    };
    X11SelectionReader reader(ReadLimits{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X11TestOwner owner({{"UTF8_STRING", "", 8, "text"}, {"STRING", "", 8, "text"}}, c.offered);
        auto offer = reader.targets();
        if (c.targets) {
            ASSERT_TRUE(offer) << offer.error();
            ASSERT_EQ(offer->targets.size(), c.targets->size());  // so a failure does not print 3,000 long names
            EXPECT_EQ(offer->targets, *c.targets);
        } else {
            ASSERT_FALSE(offer);
            EXPECT_EQ(offer.error(), c.failure);
        }
    }
}

}  // namespace
}  // namespace pastorium::x11_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("the X11 tests need an X display: run them through tests/e2e/run\n", stderr);
        return 1;
    }
    pastorium::platform::linux_shell::remember_main_thread();
    return RUN_ALL_TESTS();
}
