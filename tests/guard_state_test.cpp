// The guard's state and its eight commands: tallies and their row orders, the
// keep list, the IBAN switch and the never-capture list, through the dispatcher.
#include "capture_fixture.h"
#include "guard/guard_state.h"
#include "store/database.h"

namespace pastorium::capture_test {
namespace {

using guard::GuardKind;

TEST(GuardRows, RefusalRowsGoKnownSourcesFirstThenCountThenNameThenKind) {
    Guarded<guard::GuardRefusalTally> tally;
    {
        auto held = tally.lock();
        (*held)[{"Zed", GuardKind::Card}] = 2;
        (*held)[{std::nullopt, GuardKind::ApiKey}] = 9;
        (*held)[{"Alpha", GuardKind::Iban}] = 2;
        (*held)[{"Alpha", GuardKind::Card}] = 2;
        (*held)[{"Beta", GuardKind::ApiKey}] = 5;
    }
    EXPECT_EQ(guard::guard_refusal_rows_json(tally),
              R"([["Beta","apiKey",5],["Alpha","card",2],["Alpha","iban",2],["Zed","card",2],[null,"apiKey",9]])");
    EXPECT_EQ(guard::guard_refusal_total(tally), 20u);
}

struct SkipRowsCase {
    std::string name;
    guard::PrivacySkipTally tally;
    std::string expected;
};
// ctest lists the case by its name.
inline void PrintTo(const SkipRowsCase& c, std::ostream* out) { *out << c.name; }

class SkipRows : public ::testing::TestWithParam<SkipRowsCase> {};

TEST_P(SkipRows, AreWrittenInThePagesOrder) {
    Guarded<guard::PrivacySkipTally> tally(GetParam().tally);
    EXPECT_EQ(guard::privacy_skip_rows_json(tally), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipRows,
    ::testing::Values(
        SkipRowsCase{"Empty", {}, "[]"},
        SkipRowsCase{"CapitalsBeforeSmallLetters", {{"apple", 3}, {"Zoom", 3}}, R"([["Zoom",3],["apple",3]])"},
        SkipRowsCase{"ShorterNameFirstOnATie", {{"App Store", 1}, {"App", 1}}, R"([["App",1],["App Store",1]])"},
        SkipRowsCase{"NoNameLastWhateverItsCount", {{std::nullopt, 50}, {"Mail", 1}}, R"([["Mail",1],[null,50]])"},
        SkipRowsCase{"LargerCountFirst", {{"A", 1}, {"B", 7}}, R"([["B",7],["A",1]])"},
        SkipRowsCase{"NamesAreJsonEscaped", {{"say \"hi\" \\ now", 1}}, R"([["say \"hi\" \\ now",1]])"}),
    [](const ::testing::TestParamInfo<SkipRowsCase>& info) { return info.param.name; });

TEST(GuardTallies, CountsWrapPastTheLargestUnsigned32BitNumber) {
    Guarded<guard::PrivacySkipTally> skips(guard::PrivacySkipTally{{"A", 4294967295u}});
    guard::count_privacy_skip(skips, std::string("A"));
    EXPECT_EQ(guard::privacy_skip_rows_json(skips), R"([["A",0]])");

    Guarded<guard::GuardRefusalTally> refusals(guard::GuardRefusalTally{{{"A", GuardKind::Card}, 4294967295u}});
    guard::count_guard_refusal(refusals, std::string("B"), GuardKind::Card);
    guard::count_guard_refusal(refusals, std::string("B"), GuardKind::Card);
    EXPECT_EQ(guard::guard_refusal_total(refusals), 1u);
}

TEST(GuardTallies, SourceNamesAreTrimmedAndEmptyNamesHaveNone) {
    EXPECT_EQ(guard::source_name(std::string(" \u00a0Notes\n")), "Notes");
    EXPECT_EQ(guard::source_name(std::string("  ")), std::nullopt);
    EXPECT_EQ(guard::source_name(std::nullopt), std::nullopt);
}

class GuardCommands : public CaptureTest {
protected:
    void SetUp() override { start_capture(by_hand()); }
    void store_pref(const std::string& key, const std::string& value) {
        auto held = db().lock();
        ASSERT_TRUE(store::write_pref(*held, key, value).ok());
    }
    std::string stored_pref(const std::string& key) {
        auto found = rows("SELECT value FROM prefs WHERE key = '" + key + "'");
        return found.empty() ? "<absent>" : found[0][0];
    }
};

TEST_F(GuardCommands, NothingCountedYet) {
    EXPECT_EQ(ok("privacy_skips"), Json(0));
    EXPECT_EQ(call("privacy_skip_sources").json, "[]");
    EXPECT_EQ(call("guard_refused").json, "[]");
}

TEST_F(GuardCommands, PoisonedTalliesAnswerEmptyLists) {
    {
        auto held = capture_state().guard_refusal_tally.lock();
        (*held)[{"A", GuardKind::Card}] = 1;
    }
    capture_state().privacy_skip_tally.lock()->emplace("A", 1);
    poison(capture_state().guard_refusal_tally);
    poison(capture_state().privacy_skip_tally);
    EXPECT_EQ(call("privacy_skip_sources").json, "[]");
    EXPECT_EQ(call("guard_refused").json, "[]");
}

TEST_F(GuardCommands, KeepKindNamesKindsExactlyAndKeepsEachOnce) {
    EXPECT_EQ(ok("guard_keep_kind", R"({"kind":"Card"})"), Json(false));
    EXPECT_EQ(ok("guard_keep_kind", R"({"kind":"passport"})"), Json(false));
    EXPECT_EQ(ok("guard_keep_kind", R"({"kind":"card"})"), Json(true));
    EXPECT_EQ(ok("guard_keep_kind", R"({"kind":"card"})"), Json(true));
    EXPECT_EQ(ok("guard_keep_kind", R"({"kind":"privateKey"})"), Json(true));
    EXPECT_EQ(*capture_state().kept_guard_kinds.lock(), (guard::KeptGuardKinds{GuardKind::Card, GuardKind::PrivateKey}));
    EXPECT_EQ(rejected("guard_keep_kind"),
              "invalid args `kind` for command `guard_keep_kind`: command guard_keep_kind missing required key kind");
}

TEST_F(GuardCommands, KeepKindWithAPoisonedListAnswersTrueAndAddsNothing) {
    poison(capture_state().kept_guard_kinds);
    EXPECT_EQ(ok("guard_keep_kind", R"({"kind":"iban"})"), Json(true));
    EXPECT_TRUE(capture_state().kept_guard_kinds.lock()->empty());
}

TEST_F(GuardCommands, IbanSwitchIsStoredAsOneOrZero) {
    EXPECT_EQ(ok("get_guard_iban"), Json(false));
    EXPECT_EQ(ok("set_guard_iban", R"({"on":true})"), Json(true));
    EXPECT_EQ(stored_pref("guard_iban"), "1");
    EXPECT_EQ(ok("get_guard_iban"), Json(true));
    EXPECT_EQ(ok("set_guard_iban", R"({"on":false})"), Json(false));
    EXPECT_EQ(stored_pref("guard_iban"), "0");
    EXPECT_EQ(ok("get_guard_iban"), Json(false));
    EXPECT_EQ(rejected("set_guard_iban", R"({"on":"yes"})"),
              "invalid args `on` for command `set_guard_iban`: invalid type: string \"yes\", expected a boolean");
}

TEST_F(GuardCommands, OnlyTheExactTextOneSwitchesIbanOn) {
    for (const auto& [stored, on] : std::vector<std::pair<std::string, bool>>{
             {"true", false}, {" 1", false}, {"1 ", false}, {"01", false}, {"1", true}}) {
        store_pref("guard_iban", stored);
        EXPECT_EQ(ok("get_guard_iban"), Json(on)) << "stored '" << stored << "'";
    }
}

TEST_F(GuardCommands, PoisonedDatabaseLock) {
    store_pref("guard_iban", "1");
    poison(db());
    EXPECT_EQ(ok("get_guard_iban"), Json(false));
    EXPECT_EQ(rejected("set_guard_iban", R"({"on":true})"), kPoisonedLock);
    EXPECT_EQ(rejected("get_never_capture"), kPoisonedLock);
    EXPECT_EQ(rejected("set_never_capture", R"({"appName":"Notes","never":true})"), kPoisonedLock);
    // The empty name is refused before the lock is looked at.
    EXPECT_EQ(rejected("set_never_capture", R"({"appName":"  ","never":true})"),
              R"(i18n:{"key":"error.never.noName","vars":{}})");
}

TEST_F(GuardCommands, NeverCaptureNamesAreTrimmedAndBlankNamesRefused) {
    EXPECT_EQ(ok("get_never_capture"), Json::array());
    EXPECT_EQ(ok("set_never_capture", R"({"appName":"  Notes\t","never":true})"), Json::array({"Notes"}));
    EXPECT_EQ(stored_pref("never_capture"), R"(["Notes"])");
    EXPECT_EQ(rejected("set_never_capture", R"({"appName":" \u00a0\n","never":true})"),
              R"(i18n:{"key":"error.never.noName","vars":{}})");
    EXPECT_EQ(stored_pref("never_capture"), R"(["Notes"])");
    EXPECT_EQ(rejected("set_never_capture", R"({"appName":"Notes"})"),
              "invalid args `never` for command `set_never_capture`: command set_never_capture missing required key never");
}

TEST_F(GuardCommands, AddingSortsByLowerCasedNames) {
    ok("set_never_capture", R"({"appName":"Zoom","never":true})");
    ok("set_never_capture", R"({"appName":"apple","never":true})");
    EXPECT_EQ(ok("set_never_capture", R"({"appName":"Mail","never":true})"), Json::array({"apple", "Mail", "Zoom"}));
    EXPECT_EQ(ok("get_never_capture"), Json::array({"apple", "Mail", "Zoom"}));
}

TEST_F(GuardCommands, RemovingFoldsAsciiCaseOnlyAndKeepsTheOrder) {
    store_pref("never_capture", R"(["Notes","notes2","NOTES","Zed","alpha"])");
    EXPECT_EQ(ok("set_never_capture", R"({"appName":"notes","never":false})"), Json::array({"notes2", "Zed", "alpha"}));
    // Adding again puts the name after its equals once the list is sorted.
    EXPECT_EQ(ok("set_never_capture", R"({"appName":"ZED","never":true})"), Json::array({"alpha", "notes2", "ZED"}));
}

TEST_F(GuardCommands, LettersOutsideAsciiAreNotFolded) {
    ok("set_never_capture", R"({"appName":"École","never":true})");
    EXPECT_EQ(ok("set_never_capture", R"({"appName":"école","never":true})"), Json::array({"École", "école"}));
    // The ASCII letters fold, the accented capital must match as it stands.
    EXPECT_EQ(ok("set_never_capture", R"({"appName":"ÉCOLE","never":false})"), Json::array({"école"}));
    ok("set_never_capture", R"({"appName":"École","never":true})");
    EXPECT_EQ(ok("set_never_capture", R"({"appName":"éCOLE","never":false})"), Json::array({"École"}));
}

TEST_F(GuardCommands, RemovingAnUnlistedNameStillWritesThePreference) {
    EXPECT_EQ(stored_pref("never_capture"), "<absent>");
    EXPECT_EQ(ok("set_never_capture", R"({"appName":"Ghost","never":false})"), Json::array());
    EXPECT_EQ(stored_pref("never_capture"), "[]");
}

struct StoredListCase {
    std::string name;
    std::optional<std::string> stored;
    std::vector<std::string> read;
};
// ctest lists the case by its name.
inline void PrintTo(const StoredListCase& c, std::ostream* out) { *out << c.name; }

class StoredNeverCapture : public GuardCommands, public ::testing::WithParamInterface<StoredListCase> {};

TEST_P(StoredNeverCapture, ReadsAsTheListOrEmpty) {
    if (GetParam().stored) store_pref("never_capture", *GetParam().stored);
    EXPECT_EQ(ok("get_never_capture"), Json(GetParam().read));
    auto held = db().lock();
    EXPECT_EQ(guard::load_never_capture(*held), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredNeverCapture,
    ::testing::Values(StoredListCase{"Absent", std::nullopt, {}}, StoredListCase{"NotJson", "Notes, Mail", {}},
                      StoredListCase{"NotAnArray", R"({"a":"b"})", {}},
                      StoredListCase{"ArrayOfNumbers", "[1,2]", {}},
                      StoredListCase{"TextAfterTheArray", R"(["Notes"] x)", {}},
                      StoredListCase{"WhiteSpaceAround", " [\"Notes\", \"mail\"] \n", {"Notes", "mail"}},
                      StoredListCase{"AsStoredUnsorted", R"(["b","A"," c "])", {"b", "A", " c "}}),
    [](const ::testing::TestParamInfo<StoredListCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pastorium::capture_test
