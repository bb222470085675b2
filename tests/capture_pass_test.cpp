// The capture pass, run by hand one pass at a time on the in-memory
// pasteboard: what is stored, skipped, dropped or refused, and what is told.
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <limits>

#include "capture_fixture.h"
#include "guard/guard_state.h"
#include "store/database.h"

namespace pastorium::capture_test {
namespace {

class CapturePass : public CaptureTest {
protected:
    void SetUp() override { start_capture(by_hand()); }
    std::vector<std::string> previews(const std::string& category) {
        std::vector<std::string> out;
        for (auto& row : rows("SELECT preview FROM items WHERE category = '" + category + "' ORDER BY id"))
            out.push_back(row[0]);
        return out;
    }
};

TEST_F(CapturePass, StoresATextCopyAndAnnouncesIt) {
    clock::set_fixed(1'800'000'000);
    copy_text("  hello\nworld ");
    pass();
    auto stored = rows("SELECT category, data, preview, bytes, hash, pinned, created FROM items");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], (std::vector<std::string>{
                             "text", "  hello\nworld ", "hello world", "14",
                             std::to_string(content::stored_hash(content::content_hash(content::Text{"  hello\nworld "}))),
                             "0", "1800000000"}));
    EXPECT_EQ(payloads("new-item"), std::vector<Json>{Json("text")});
}

TEST_F(CapturePass, OnlyTheCategorysNewestCopyCountsAsARepeat) {
    for (const char* text : {"A", "A", "B", "A"}) {
        copy_text(text);
        pass();
    }
    EXPECT_EQ(previews("text"), (std::vector<std::string>{"A", "B", "A"}));
    offer({{std::string(kPng), encode_picture(4, 4, "png")}});
    pass();
    copy_text("A");
    pass();
    EXPECT_EQ(previews("text"), (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_EQ(payloads("new-item").size(), 4u);
}

struct OfferCase {
    std::string name;
    std::vector<std::pair<std::string, std::optional<Bytes>>> offer;
    std::string category;  // empty: nothing stored
    std::string preview;
};
// ctest lists the case by its name.
inline void PrintTo(const OfferCase& c, std::ostream* out) { *out << c.name; }

class WhatIsRead : public CapturePass, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(WhatIsRead, FromTheOfferedTypes) {
    offer(GetParam().offer);
    pass();
    auto stored = rows("SELECT category, preview FROM items");
    if (GetParam().category.empty()) {
        EXPECT_TRUE(stored.empty());
        EXPECT_TRUE(payloads("new-item").empty());
        return;
    }
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0], GetParam().category);
    EXPECT_EQ(stored[0][1], GetParam().preview);
}

const Bytes kPng6x3 = encode_picture(6, 3, "png");

INSTANTIATE_TEST_SUITE_P(
    Cases, WhatIsRead,
    ::testing::Values(
        OfferCase{"Text", {{"public.utf8-plain-text", bytes_of("plain words")}}, "text", "plain words"},
        OfferCase{"Link", {{"public.utf8-plain-text", bytes_of(" HTTPS://Example.com/x \n")}}, "link", "HTTPS://Example.com/x"},
        OfferCase{"BlanksOnlyText", {{"public.utf8-plain-text", bytes_of(" \n\t ")}}, "text", ""},
        OfferCase{"EmptyText", {{"public.utf8-plain-text", bytes_of("")}}, "", ""},
        OfferCase{"Png", {{"public.png", kPng6x3}}, "image", "Image 6 x 3"},
        OfferCase{"TiffWhenPngIsEmpty", {{"public.png", Bytes{}}, {"public.tiff", encode_picture(2, 2, "tiff")}}, "image", "Image"},
        OfferCase{"FileUrlBeforeText",
                  {{"public.file-url", bytes_of("file:///Users/me/Docs/report%20final.pdf")},
                   {"public.utf8-plain-text", bytes_of("report final.pdf")}},
                  "file", "report final.pdf"},
        OfferCase{"BadFileUrlTriesThePictureBeforeTheText",
                  {{"public.file-url", bytes_of("https://not.a/file")},
                   {"public.utf8-plain-text", bytes_of("words")},
                   {"public.png", kPng6x3}},
                  "image", "Image 6 x 3"},
        OfferCase{"BadFileUrlFallsBackToText",
                  {{"public.file-url", bytes_of("nonsense")}, {"public.utf8-plain-text", bytes_of("words")}}, "text", "words"},
        OfferCase{"AFileOnAnotherHostFallsBackToText",
                  {{"public.file-url", bytes_of("file://otherhost/etc/passwd")},
                   {"public.utf8-plain-text", bytes_of("passwd")}},
                  "text", "passwd"},
        OfferCase{"AFileOnLocalhostIsAFile",
                  {{"public.file-url", bytes_of("file://localhost/tmp/notes.txt")}}, "file", "notes.txt"},
        OfferCase{"FileUrlWithQueryAndFragment",
                  {{"public.file-url", bytes_of("file:///tmp/report.pdf?page=2#top")}}, "file", "report.pdf"},
        OfferCase{"FileUrlNotUtf8TriesThePictureBeforeTheText",
                  {{"public.file-url", bytes_of("file:///tmp/a%FFb")},
                   {"public.utf8-plain-text", bytes_of("words")},
                   {"public.png", kPng6x3}},
                  "image", "Image 6 x 3"},
        OfferCase{"FileUrlWithARawInvalidByteFallsBackToText",
                  {{"public.file-url", bytes_of("file:///tmp/a\xFF" "b")}, {"public.utf8-plain-text", bytes_of("words")}},
                  "text", "words"},
        OfferCase{"TextTypeWithoutDataFallsBackToPicture",
                  {{"public.utf8-plain-text", std::nullopt}, {"public.png", kPng6x3}}, "image", "Image 6 x 3"},
        OfferCase{"PictureTypeWithoutDataFallsBackToText",
                  {{"public.tiff", std::nullopt}, {"public.utf8-plain-text", bytes_of("t")}}, "text", "t"},
        OfferCase{"UnknownTypesOnly", {{"com.example.private", bytes_of("x")}}, "", ""}),
    [](const ::testing::TestParamInfo<OfferCase>& info) { return info.param.name; });

// A path that is not UTF-8 never reaches the history, so the Files tab and
// searches over every tab keep working.
TEST_F(CapturePass, AFileUrlThatIsNotUtf8LeavesTheFilesTabReadable) {
    offer({{std::string(kFileUrl), bytes_of("file:///tmp/a%FFb")}, {std::string(kText), bytes_of("a%FFb")}});
    pass();
    offer({{std::string(kFileUrl), bytes_of("file:///tmp/good%20one")}});
    pass();
    Json files = ok("list_items", R"({"category":"file","limit":10,"offset":0})");
    ASSERT_EQ(files.size(), 1u) << files.dump();
    EXPECT_EQ(files[0]["preview"], "good one");
    Json found = ok("search_items", R"({"query":"a","limit":10})");
    ASSERT_EQ(found.size(), 1u) << found.dump();
    EXPECT_EQ(found[0]["preview"], "a%FFb");
    EXPECT_EQ(previews("text"), std::vector<std::string>{"a%FFb"});
}

TEST_F(CapturePass, MarkedCopiesAreSkippedInAnyLetterCaseAndCounted) {
    front("Vault");
    copy_text("hunter2", {"ORG.NSPASTEBOARD.CONCEALEDTYPE"});
    pass();
    copy_text("otp 123456", {"com.apple.Is-Sensitive"});
    pass();
    EXPECT_EQ(item_count(), 0);
    EXPECT_EQ(payloads("privacy-skip"), (std::vector<Json>{Json(1), Json(2)}));
    EXPECT_EQ(ok("privacy_skips"), Json(2));
    EXPECT_EQ(call("privacy_skip_sources").json, R"([["Vault",2]])");
}

TEST_F(CapturePass, SkipsAreCreditedToTheApplicationTheWatchRecorded) {
    front("Safari");
    *capture_state().source_app_slot.lock() = capture::SourceSlot(std::in_place, std::nullopt);
    copy_text("secret", {"org.nspasteboard.TransientType"});
    pass();
    *capture_state().source_app_slot.lock() = capture::SourceSlot(std::in_place, std::string(" Keychain "));
    copy_text("secret", {"org.nspasteboard.TransientType"});
    pass();
    // Nothing recorded: the application in front now.
    copy_text("secret", {"org.nspasteboard.AutoGeneratedType"});
    pass();
    EXPECT_EQ(call("privacy_skip_sources").json, R"([["Keychain",1],["Safari",1],[null,1]])");
    EXPECT_FALSE(capture_state().source_app_slot.lock()->has_value());
}

TEST_F(CapturePass, APoisonedSlotCountsAsNothingRecorded) {
    front("Safari");
    poison(capture_state().source_app_slot);
    copy_text("secret", {"org.nspasteboard.ConcealedType"});
    pass();
    EXPECT_EQ(call("privacy_skip_sources").json, R"([["Safari",1]])");
}

TEST_F(CapturePass, APoisonedSkipTallyStillCountsAndAnnounces) {
    poison(capture_state().privacy_skip_tally);
    copy_text("secret", {"org.nspasteboard.ConcealedType"});
    pass();
    EXPECT_EQ(payloads("privacy-skip"), std::vector<Json>{Json(1)});
    EXPECT_EQ(call("privacy_skip_sources").json, "[]");
}

TEST_F(CapturePass, NothingIsReadCountedOrStoredDuringAPause) {
    clock::set_fixed(1000);
    capture_state().pause_deadline = 1001;
    *capture_state().source_app_slot.lock() = capture::SourceSlot(std::in_place, std::string("Notes"));
    copy_text("while paused", {"org.nspasteboard.ConcealedType"});
    pass();
    copy_text("while paused too");
    pass();
    EXPECT_EQ(item_count(), 0);
    EXPECT_EQ(ok("privacy_skips"), Json(0));
    EXPECT_TRUE(capture_state().source_app_slot.lock()->has_value());
    // A pause that has run out keeps its end, and capture goes on.
    clock::set_fixed(1001);
    copy_text("after the pause");
    pass();
    EXPECT_EQ(previews("text"), std::vector<std::string>{"after the pause"});
}

TEST_F(CapturePass, NeverCaptureApplicationsAreDroppedWithoutACount) {
    ok("set_never_capture", R"({"appName":"ledger pad","never":true})");
    front(" LEDGER PAD ");
    copy_text("4242 4242 4242 4242");
    pass();
    copy_text("plain");
    pass();
    EXPECT_EQ(item_count(), 0);
    EXPECT_TRUE(app_->events().empty());
    front("ledger pads");
    pass();
    EXPECT_EQ(previews("text"), std::vector<std::string>{"plain"});
}

TEST_F(CapturePass, SecretsAreRefusedAndCountedForTheFrontApplication) {
    front("Terminal");
    copy_text("4242 4242 4242 4242");
    pass();
    copy_text("-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----");
    pass();
    front(std::nullopt);
    copy_text("4000 0566 5566 5556");
    pass();
    EXPECT_EQ(item_count(), 0);
    EXPECT_EQ(payloads("guard-refused"), (std::vector<Json>{Json(1), Json(2), Json(3)}));
    EXPECT_TRUE(payloads("new-item").empty());
    EXPECT_EQ(call("guard_refused").json, R"([["Terminal","card",1],["Terminal","privateKey",1],[null,"card",1]])");
}

TEST_F(CapturePass, AKeptKindIsStoredLikeAnyText) {
    ok("guard_keep_kind", R"({"kind":"card"})");
    copy_text("4242 4242 4242 4242");
    pass();
    EXPECT_EQ(previews("text"), std::vector<std::string>{"4242 4242 4242 4242"});
    EXPECT_EQ(call("guard_refused").json, "[]");
}

TEST_F(CapturePass, IbansAreRefusedOnlyWithTheSwitchOn) {
    const std::string iban = "GB82 WEST 1234 5698 7654 32";
    copy_text(iban);
    pass();
    EXPECT_EQ(previews("text"), std::vector<std::string>{iban});
    ok("set_guard_iban", R"({"on":true})");
    copy_text(iban + " ");
    pass();
    EXPECT_EQ(previews("text").size(), 1u);
    EXPECT_EQ(call("guard_refused").json, R"([[null,"iban",1]])");
}

TEST_F(CapturePass, APoisonedRefusalTallyStillAnnouncesWithZero) {
    poison(capture_state().guard_refusal_tally);
    copy_text("4242 4242 4242 4242");
    pass();
    EXPECT_EQ(payloads("guard-refused"), std::vector<Json>{Json(0)});
    EXPECT_EQ(item_count(), 0);
}

TEST_F(CapturePass, APoisonedKeepListRefusesTheKind) {
    ok("guard_keep_kind", R"({"kind":"card"})");
    poison(capture_state().kept_guard_kinds);
    copy_text("4242 4242 4242 4242");
    pass();
    EXPECT_EQ(payloads("guard-refused"), std::vector<Json>{Json(1)});
}

TEST_F(CapturePass, APoisonedDatabaseDropsTheCopyButTheGuardStillRuns) {
    ok("set_never_capture", R"({"appName":"Notes","never":true})");
    front("Notes");
    poison(db());
    copy_text("plain");
    pass();
    EXPECT_TRUE(payloads("new-item").empty());
    // The list could not be read, so the guard judged the copy.
    copy_text("4242 4242 4242 4242");
    pass();
    EXPECT_EQ(payloads("guard-refused"), std::vector<Json>{Json(1)});
}

TEST_F(CapturePass, TheProgramsOwnWriteIsDroppedOnce) {
    auto first = insert(Copy("text", "older"));
    insert(Copy("text", "newest"));
    ok("copy_item", "{\"id\":" + std::to_string(first) + "}");
    EXPECT_NE(capture_state().self_write_hash.load(), 0u);
    pass();
    EXPECT_EQ(item_count(), 2);
    EXPECT_EQ(capture_state().self_write_hash.load(), 0u);
    // The user copies the same text again: it is stored as usual.
    copy_text("older");
    pass();
    EXPECT_EQ(item_count(), 3);
}

TEST_F(CapturePass, AMarkerSkipLeavesTheOwnWriteMarkInPlace) {
    capture_state().self_write_hash = 42;
    copy_text("x", {"org.nspasteboard.ConcealedType"});
    pass();
    EXPECT_EQ(capture_state().self_write_hash.load(), 42u);
}

TEST_F(CapturePass, LimitsApplyAfterEveryInsert) {
    ok("set_settings", R"({"settings":{"category":"text","max_items":2,"max_mb":null,"persist":true,"keep_secs":null}})");
    for (const char* text : {"one", "two", "three"}) {
        copy_text(text);
        pass();
    }
    EXPECT_EQ(previews("text"), (std::vector<std::string>{"two", "three"}));
}

// A row whose stored size no capture writes (a tampered history) is pruned
// like any other, and captures go on without a dropped copy.
TEST_F(CapturePass, ATamperedSizeIsPrunedAndCapturesGoOn) {
    ok("set_settings", R"({"settings":{"category":"text","max_items":null,"max_mb":1,"persist":true,"keep_secs":null}})");
    insert(std::move(Copy("text", "tampered")).sized(std::numeric_limits<std::int64_t>::max()));
    for (const char* text : {"one", "two"}) {
        diagnostics_.clear();
        copy_text(text);
        pass();
        EXPECT_EQ(diagnostics_, std::vector<std::string>{}) << text;
    }
    EXPECT_EQ(previews("text"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(payloads("new-item"), (std::vector<Json>{Json("text"), Json("text")}));
    EXPECT_EQ(ok("counts", R"({"category":"text"})").dump(), "[2,6]");
}

TEST_F(CapturePass, ExpiredCopiesGoWhenACopyArrives) {
    clock::set_fixed(10'000);
    insert(std::move(Copy("link", "https://old.example")).at(100));
    ok("set_settings", R"({"settings":{"category":"link","max_items":null,"max_mb":null,"persist":true,"keep_secs":60}})");
    copy_text("fresh");
    pass();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM items WHERE category = 'link'"), 0);
}

// A refused secret must leave no trace in any file the program writes.
TEST_F(CapturePass, ARefusedSecretNeverReachesTheDisk) {
    const std::string secret = "4917 6100 0000 0000";
    const std::string key = "-----BEGIN RSA PRIVATE KEY-----\nMIIEsecretbytesZQ\n-----END RSA PRIVATE KEY-----";
    ok("set_never_capture", R"({"appName":"Other","never":true})");
    front("Terminal");
    for (const auto& text : {secret, key}) {
        copy_text(text);
        pass();
    }
    copy_text("an ordinary copy");
    pass();
    ASSERT_EQ(item_count(), 1);
    ASSERT_EQ(payloads("guard-refused").size(), 2u);
    for (const auto& event : app_->events()) EXPECT_EQ(event.payload.dump().find("secretbytes"), std::string::npos);
    EXPECT_TRUE(rows("SELECT key FROM prefs WHERE value LIKE '%4917%' OR value LIKE '%secretbytes%'").empty());
    for (const auto& entry : fs::recursive_directory_iterator(data_dir())) {
        if (!entry.is_regular_file()) continue;
        std::string bytes = read_file(entry.path());
        EXPECT_EQ(bytes.find("4917 6100"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("secretbytes"), std::string::npos) << entry.path();
    }
    EXPECT_TRUE(fs::exists(db_path().string() + "-wal"));
}

TEST_F(CapturePass, ACopyDroppedOnTheRoadIsToldOnOneLine) {
    const std::string gave_up = "the clipboard's owner made no progress for 5 s";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"the text read gave up",
         [&] {
             pasteboard().fail_reads(std::string(kText), gave_up);
             copy_text("lost");
         },
         {"capture: " + gave_up + "\n"}},
        {"the file read gave up and the text was read",
         [&] {
             pasteboard().fail_reads(std::string(kFileUrl), gave_up);
             pasteboard().replace_contents({{std::string(kFileUrl), bytes_of("file:///tmp/a")},
                                            {std::string(kText), bytes_of("fallback")}});
         },
         {}},
        {"a full disk",
         [&] {
             exec("PRAGMA max_page_count = " + std::to_string(scalar("PRAGMA page_count")));
             copy_text(std::string(64 * 1024, 'x'));
         },
         {"capture: database or disk is full\n"}},
        {"a lock held past the busy timeout",
         [&] {
             exec("PRAGMA busy_timeout = 50");
             copy_text("busy");
         },
         {"capture: database is locked\n"}},
        {"a poisoned lock", [&] { poison(db()); copy_text("poisoned"); }, {"capture: " + std::string(kPoisonedLock) + "\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_capture(by_hand());
        sqlite3* holder = nullptr;
        if (std::string_view(c.name).starts_with("a lock")) {
            ASSERT_EQ(sqlite3_open(db_path().c_str(), &holder), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        c.arrange();
        diagnostics_.clear();
        pass();
        if (holder) {
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
        }
        EXPECT_EQ(diagnostics_, c.lines);
        EXPECT_TRUE(payloads("new-item").empty() == !c.lines.empty());
    }
}

TEST_F(CapturePass, ReadsStopAtTheLongestValueTheHistoryCanStore) {
    start_capture(by_hand());
    std::size_t longest = 0;
    {
        auto connection = db().lock();
        longest = static_cast<std::size_t>(sqlite3_limit(connection->raw(), SQLITE_LIMIT_LENGTH, -1));
    }
    ASSERT_GT(longest, 0u);
    EXPECT_EQ(pasteboard().read_limit(), longest);
}

TEST_F(CapturePass, NoClipboardContentReachesTheDiagnostics) {
    copy_text("4242 4242 4242 4242");
    pass();
    copy_text("diary entry", {"org.nspasteboard.ConcealedType"});
    pass();
    copy_text("diary entry two");
    pass();
    for (const auto& line : diagnostics_) {
        EXPECT_EQ(line.find("4242"), std::string::npos) << line;
        EXPECT_EQ(line.find("diary"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace pastorium::capture_test
