/*
 * Drives the harness executable as a child process through HarnessProcess, writing one JSON
 * request per line to its standard input and comparing each printed line against an exact expected
 * text. While the child keeps running, tests can seed rows into its database file through a
 * separate RawDb connection, then see the effect through later requests. Each test gets its own
 * TempFolder, with the data folder two levels below it and a file that captures the child's
 * standard error. Every test ends with wait_exit, which closes the child's input and returns its
 * exit status.
 */
#include "app_fixture.h"
#include "common/version.h"
#include "harness_process.h"

namespace pastorium::app_test {
namespace {

using test_support::HarnessProcess;

// The harness's line for app_version's answer to request `id`.
std::string version_answer(int id) {
    // Builds the exact answer line, so id 3 gives {"id":3,"ok":"<kText>"}. The version text is
    // spliced in unescaped, so it must hold no character that JSON output would escape, or the
    // comparison fails.
    return R"({"id":)" + std::to_string(id) + R"(,"ok":")" + std::string(version::kText) + R"("})";
}

// Each test gets a fresh temporary folder. data_dir and stderr_file are rebuilt from it on every
// call, so they name the same paths throughout one test.
class Harness : public ::testing::Test {
protected:
    TempFolder temp_;
    // Two levels deep. Apart from the not-a-database test, nothing creates this folder before the
    // harness starts on it.
    fs::path data_dir() { return temp_.path() / "nested" / "data"; }
    fs::path stderr_file() { return temp_.path() / "stderr.txt"; }
};

TEST_F(Harness, AnswersCommandsAndEmitsExpiredOnARetentionPass) {
    HarnessProcess harness(data_dir(), stderr_file());
    harness.send(R"({"id":1,"cmd":"app_version"})");
    EXPECT_EQ(harness.read_line(), version_answer(1));
    // An unknown command gets an error answer under its own id, and the harness keeps reading
    // requests after it.
    harness.send(R"({"id":2,"cmd":"no_such","args":{}})");
    EXPECT_EQ(harness.read_line(), R"({"id":2,"err":"Command no_such not found"})");
    // Leaving out args entirely is reported as a missing required key, not as a malformed request.
    harness.send(R"({"id":3,"cmd":"counts"})");
    EXPECT_EQ(harness.read_line(),
              R"({"id":3,"err":"invalid args `category` for command `counts`: command counts missing required key category"})");
    // The settings object repeats persist. The argument parser rejects the duplicate instead of
    // letting one value win.
    harness.send(R"({"id":4,"cmd":"set_settings","args":{"settings":{"category":"text","persist":true,"persist":false}}})");
    EXPECT_EQ(harness.read_line(),
              R"({"id":4,"err":"invalid args `settings` for command `set_settings`: duplicate field `persist`"})");

    // Seeded beside the running program, through a connection of our own.
    {
        // Opened beside the running child. The block's closing brace ends this connection, so its
        // writes are finished before the harness is asked anything more.
        RawDb raw(data_dir() / "pastorium.db");
        // With keep_secs 100 and the clock pinned at 1000, anything created before 900 is old:
        // "old" at 100 qualifies, "new" at 950 does not.
        raw.exec("UPDATE settings SET keep_secs = 100 WHERE category = 'text'");
        insert_copy(raw.raw(), Copy("text", "old").at(100));
        insert_copy(raw.raw(), Copy("text", "new").at(950));
    }
    // Pins the harness clock at 1000. The retention pass measures ages against this clock.
    harness.send(R"({"id":5,"clock":1000})");
    EXPECT_EQ(harness.read_line(), R"({"id":5,"ok":null})");
    harness.send(R"({"id":6,"retention":true})");
    // The expired event, counting one removed item, is printed before the request's own answer.
    EXPECT_EQ(harness.read_line(), R"({"event":"expired","payload":1})");
    EXPECT_EQ(harness.read_line(), R"({"id":6,"ok":null})");
    // A second pass finds nothing left to expire and emits no event, so the next line is already
    // the answer.
    harness.send(R"({"id":7,"retention":true})");
    EXPECT_EQ(harness.read_line(), R"({"id":7,"ok":null})");
    // Only the copy created at 950 remains, with its stored preview and size.
    harness.send(R"({"id":8,"cmd":"list_items","args":{"category":"text","limit":100,"offset":0}})");
    EXPECT_EQ(harness.read_line(),
              R"({"id":8,"ok":[{"id":2,"category":"text","preview":"new","bytes":3,"pinned":false,"created":950}]})");
    EXPECT_EQ(harness.wait_exit(), 0);
    // A normal run writes nothing to standard error but the build line.
    EXPECT_EQ(harness.stderr_text(), "[build] dev=false (dev=true loads the dev server, not the embedded frontend)\n");
}

// A search must answer however far apart the ids lie; run in the child so a
// regression shows as a missing answer rather than a stuck test.
TEST_F(Harness, SearchAnswersWithFarApartIds) {
    HarnessProcess harness(data_dir(), stderr_file());
    harness.send(R"({"id":1,"cmd":"app_version"})");
    // Waiting for this answer ensures the harness has created the database and its tables before
    // RawDb writes into it.
    ASSERT_EQ(harness.read_line(), version_answer(1));
    {
        RawDb raw(data_dir() / "pastorium.db");
        // Ids are 1, 2^62 and the largest int64 value. Only the first row's data contains the
        // query, and the last row is in another category.
        raw.exec("INSERT INTO items (id, category, data, preview, bytes, hash, pinned, created) VALUES "
                 "(1, 'text', CAST('needle one' AS BLOB), 'needle one', 10, 0, 0, 1), "
                 "(4611686018427387904, 'text', CAST('other' AS BLOB), 'other', 5, 0, 0, 2), "
                 "(9223372036854775807, 'link', CAST('https://x.example' AS BLOB), 'https://x.example', 17, 0, 0, 3)");
    }
    harness.send(R"({"id":2,"cmd":"search_items","args":{"query":"needle","limit":10}})");
    // Only the row containing "needle" comes back, with every field as it was inserted.
    EXPECT_EQ(harness.read_line(),
              R"({"id":2,"ok":[{"id":1,"category":"text","preview":"needle one","bytes":10,"pinned":false,"created":1}]})");
    EXPECT_EQ(harness.wait_exit(), 0);
}

TEST_F(Harness, StartOnAFileThatIsNotADatabaseFailsAndLeavesItAlone) {
    fs::create_directories(data_dir());
    // 4096 bytes of 'q', with a newline at every 64th position, so the file holds text rather than
    // a database.
    std::string text(4096, 'q');
    for (std::size_t i = 0; i < text.size(); i += 64) text[i] = '\n';
    write_file(data_dir() / "pastorium.db", text);
    HarnessProcess harness(data_dir(), stderr_file());
    harness.send(R"({"id":1,"cmd":"app_version"})");
    // The request is sent but its answer is never read. The harness must fail during setup and
    // exit nonzero.
    EXPECT_NE(harness.wait_exit(), 0);
    EXPECT_NE(harness.stderr_text().find("Failed to setup app: file is not a database\n"), std::string::npos)
        << harness.stderr_text();
    // The file must be byte for byte unchanged: a failed start must neither overwrite nor truncate
    // it.
    EXPECT_EQ(read_file(data_dir() / "pastorium.db"), text);
}

TEST_F(Harness, ASavedShortcutThatCannotBeRegisteredIsReportedAtStart) {
    {
        // The first run saves a valid shortcut. Its standard error must carry no shortcut report.
        HarnessProcess first(data_dir(), stderr_file());
        first.send(R"({"id":1,"cmd":"set_summon_shortcut","args":{"spec":"Alt+KeyQ"}})");
        ASSERT_EQ(first.read_line(), R"({"id":1,"ok":null})");
        EXPECT_EQ(first.wait_exit(), 0);
        EXPECT_EQ(first.stderr_text().find("summon shortcut: "), std::string::npos) << first.stderr_text();
    }
    // Saved by an earlier version whose texts this one no longer reads.
    {
        RawDb raw(data_dir() / "pastorium.db");
        // Replaces the saved value with a spec that has a modifier and no key.
        raw.exec("UPDATE prefs SET value = 'Control+' WHERE key = 'summon_shortcut'");
    }
    // This run reuses stderr_file, which the child truncates when it opens it, so stderr_text
    // shows only this run's output.
    HarnessProcess harness(data_dir(), stderr_file());
    // The error travels as an i18n key plus variables. nlohmann::json(error).dump() quotes and
    // escapes it so it can sit inside the event line.
    const std::string error = R"(i18n:{"key":"error.summon.invalid","vars":{"shortcut":"Control+"}})";
    // This event is printed at start, before any request is sent.
    EXPECT_EQ(harness.read_line(), R"({"event":"summon-failed","payload":)" + nlohmann::json(error).dump() + "}");
    harness.send(R"({"id":2,"cmd":"get_summon_shortcut"})");
    // The unusable value stays saved and is returned as it is.
    EXPECT_EQ(harness.read_line(), R"({"id":2,"ok":"Control+"})");
    EXPECT_EQ(harness.wait_exit(), 0);
    EXPECT_EQ(harness.stderr_text(), "[build] dev=false (dev=true loads the dev server, not the embedded frontend)\n"
                                     "summon shortcut: " + error + "\n");
}

TEST_F(Harness, ASecondHarnessOnTheSameFolderIsRefusedAndTheFirstGoesOn) {
    HarnessProcess first(data_dir(), stderr_file());
    first.send(R"({"id":1,"cmd":"app_version"})");
    ASSERT_EQ(first.read_line(), version_answer(1));

    // Uses its own error file, so the first harness's captured output is not truncated.
    HarnessProcess second(data_dir(), temp_.path() / "second-stderr.txt");
    // Exits with status 1 without being sent anything.
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_EQ(second.stderr_text(), "[build] dev=false (dev=true loads the dev server, not the embedded frontend)\n"
                                    "Failed to setup app: Pastorium is already running with the data folder " +
                                        data_dir().string() + "; only one Pastorium may use a data folder at a time\n");

    // The first harness still answers after the refusal. A category with no items counts [0,0].
    first.send(R"({"id":2,"cmd":"counts","args":{"category":"text"}})");
    EXPECT_EQ(first.read_line(), R"({"id":2,"ok":[0,0]})");
    EXPECT_EQ(first.wait_exit(), 0);
    // Once the first has ended the folder is free again.
    HarnessProcess third(data_dir(), temp_.path() / "third-stderr.txt");
    third.send(R"({"id":3,"cmd":"app_version"})");
    EXPECT_EQ(third.read_line(), version_answer(3));
    EXPECT_EQ(third.wait_exit(), 0);
}

TEST_F(Harness, APinnedClockBefore1970ReadsAsZero) {
    struct Case {
        std::int64_t pinned;
        std::int64_t minutes;
        std::int64_t deadline;
    };
    // Each deadline is max(pinned, 0) + minutes*60. For example, -100 with 15 minutes gives 0+900
    // = 900, and 1000 with 15 minutes gives 1900.
    const Case cases[] = {{-100, 15, 900}, {-1, 60, 3600}, {std::numeric_limits<std::int64_t>::min() + 1, 1, 60},
                          {0, 15, 900}, {1000, 15, 1900}};
    HarnessProcess harness(data_dir(), stderr_file());
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pinned);
        // Ids rise by three per case, since clock, set_pause and get_pause each take one.
        harness.send(R"({"id":)" + std::to_string(++id) + R"(,"clock":)" + std::to_string(c.pinned) + "}");
        EXPECT_EQ(harness.read_line(), R"({"id":)" + std::to_string(id) + R"(,"ok":null})");
        harness.send(R"({"id":)" + std::to_string(++id) + R"(,"cmd":"set_pause","args":{"minutes":)" +
                     std::to_string(c.minutes) + "}}");
        // set_pause prints a pause event carrying the deadline, then an answer with the same
        // value.
        EXPECT_EQ(harness.read_line(), R"({"event":"pause","payload":)" + std::to_string(c.deadline) + "}");
        EXPECT_EQ(harness.read_line(), R"({"id":)" + std::to_string(id) + R"(,"ok":)" + std::to_string(c.deadline) + "}");
        harness.send(R"({"id":)" + std::to_string(++id) + R"(,"cmd":"get_pause"})");
        // get_pause reads back the stored deadline, still clamped at zero.
        EXPECT_EQ(harness.read_line(), R"({"id":)" + std::to_string(id) + R"(,"ok":)" + std::to_string(c.deadline) + "}");
    }
    EXPECT_EQ(harness.wait_exit(), 0);
}

}  // namespace
}  // namespace pastorium::app_test
