// Start at login: the XDG autostart entry of the service route, the portal
// route through the login-item bridge against a stand-in portal on a private
// bus, the page's answers, and the start-up probe's line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "child_process.h"
#include "app_fixture.h"
#include "commands/page_state.h"
#include "desktop/autostart.h"
#include "desktop/xdg_autostart.h"
#include "login_item_bridge.h"
#include "swapped_file_calls.h"

namespace pastorium::app_test {
namespace {

using test_support::ChildProcess;
using test_support::ScopedEnv;

// One file name serves both as the plugin's entry name and as the path the tests inspect.
constexpr const char* kEntryName = "com.orrinvaleworks.pastorium.desktop";

// Expected get_autostart and set_autostart answers, compared as exact JSON text.
const std::string kOff = R"({"state":"off","note":null,"locked":false})";
const std::string kOn = R"({"state":"on","note":null,"locked":false})";
const std::string kBlockedByUser =
    R"({"state":"blockedByUser","note":"i18n:{\"key\":\"error.autostart.blockedByUser.mac\",\"vars\":{}}","locked":true})";

// A test of its own HOME and XDG folders, outside any sandbox.
class Autostart : public AppTest {
protected:
    // start_ok runs first, then the plugin is registered in the app's states so that the autostart
    // commands dispatched by call find it.
    void SetUp() override {
        start_ok();
        fs::create_directories(home());
        plugin_ = std::make_shared<desktop::AutostartPlugin>();
        plugin_->program = program_;
        plugin_->entry_file_name = kEntryName;
        app_->states().manage(plugin_);
    }
    fs::path home() const { return temp_.path() / "home"; }
    fs::path entry() const { return temp_.path() / "config" / "autostart" / kEntryName; }
    std::string answer(const std::string& name, const std::string& args = "{}") {
        auto reply = call(name, args);
        EXPECT_TRUE(reply.ok) << name << " -> " << reply.json;
        return reply.json;
    }

    // A path with a space, a $, a % and double quotes, so that writing the entry has to quote and
    // escape it.
    std::string program_ = "/opt/Pastorium $HOME/50% \"x\"/pastorium";
    // These members are built before SetUp, so HOME and the XDG folders point into the temporary
    // folder when the app starts. The three sandbox variables are unset, which keeps every
    // Autostart test on the entry-file route.
    ScopedEnv home_{"HOME", (temp_.path() / "home").string()};
    ScopedEnv config_{"XDG_CONFIG_HOME", (temp_.path() / "config").string()};
    ScopedEnv data_{"XDG_DATA_HOME", (temp_.path() / "share").string()};
    ScopedEnv sandbox_{"APP_SANDBOX_CONTAINER_ID", std::nullopt};
    ScopedEnv flatpak_{"FLATPAK_ID", std::nullopt};
    ScopedEnv probe_{"PASTORIUM_SANDBOX_PROBE", std::nullopt};
    std::shared_ptr<desktop::AutostartPlugin> plugin_;
};

TEST_F(Autostart, SwitchingOnWritesAValidEntryAndOffRemovesIt) {
    EXPECT_EQ(answer("get_autostart"), kOff);
    EXPECT_EQ(answer("set_autostart", R"({"on":true})"), kOn);
    EXPECT_EQ(answer("get_autostart"), kOn);
    // In the file the path is double-quoted, each $ and " gets two backslashes before it, and % is
    // doubled.
    EXPECT_EQ(read_file(entry()),
              "[Desktop Entry]\nType=Application\nName=Pastorium\n"
              "Exec=\"/opt/Pastorium \\\\$HOME/50%% \\\\\"x\\\\\"/pastorium\"\n");
    struct stat mode {};
    ASSERT_EQ(stat(entry().c_str(), &mode), 0);
    // Only the permission bits are compared; the entry must be readable by all and writable by the
    // owner only.
    EXPECT_EQ(mode.st_mode & 0777, 0644u);
    // desktop-file-validate must exit with 0 and print nothing, so warnings fail the test as well.
    EXPECT_EQ(test_support::run_shell("desktop-file-validate '" + entry().string() + "' > '" +
                                      (temp_.path() / "validate.txt").string() + "' 2>&1"),
              0)
        << read_file(temp_.path() / "validate.txt");
    EXPECT_EQ(read_file(temp_.path() / "validate.txt"), "");
    // No temporary file stays beside the entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1);

    EXPECT_EQ(answer("set_autostart", R"({"on":false})"), kOff);
    EXPECT_FALSE(fs::exists(entry()));
    // Switching off when no entry exists still answers off rather than an error.
    EXPECT_EQ(answer("set_autostart", R"({"on":false})"), kOff);
}

// An executable file, named through a link and through PATH as well.
struct InstalledProgram {
    // A shell script made executable by its owner only, a symlink to it, and a non-executable file
    // that serves the TryExec cases.
    explicit InstalledProgram(const fs::path& folder) : path(folder / "bin" / "pastorium") {
        fs::create_directories(path.parent_path());
        write_file(path, "#!/bin/sh\n");
        fs::permissions(path, fs::perms::owner_all);
        fs::create_directories(folder / "links");
        fs::create_symlink(path, folder / "links" / "pastorium-link");
        write_file(folder / "bin" / "not-executable", "");
    }
    fs::path path;
};

// "on" is an entry that starts this program at login; every other entry at
// our name is "off", and switching on writes ours over it.
TEST_F(Autostart, OnlyAnEntryThatStartsThisProgramIsOn) {
    InstalledProgram installed(temp_.path());
    plugin_->program = installed.path;
    const std::string bin = (temp_.path() / "bin").string();
    // The bin folder comes first in PATH, so the bare name pastorium resolves to the installed
    // script.
    ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
    const std::string ours = "Exec=" + installed.path.string() + "\n";
    struct Case {
        const char* what;
        std::string lines;  // after "[Desktop Entry]\nType=Application\nName=Pastorium\n"
        bool on;
    };
    const Case cases[] = {
        {"the program's own path", ours, true},
        {"its path quoted, with arguments and field codes", "Exec=\"" + installed.path.string() + "\" --hidden %U\n", true},
        {"a link to the program", "Exec=" + (temp_.path() / "links" / "pastorium-link").string() + "\n", true},
        {"its name found in PATH", "Exec=pastorium --hidden\n", true},
        {"the same path written roundabout", "Exec=" + bin + "/../bin/pastorium\n", true},
        {"another program", "Exec=/bin/true\n", false},
        {"another program whose argument is ours", "Exec=/bin/sh " + installed.path.string() + "\n", false},
        {"a name not in PATH", "Exec=pastorium-elsewhere\n", false},
        {"a relative path", "Exec=bin/pastorium\n", false},
        {"a field code for the program", "Exec=%k\n", false},
        {"an Exec that cannot be split", "Exec=\"" + installed.path.string() + "\n", false},
        {"an empty Exec", "Exec=\n", false},
        {"no Exec", "", false},
        {"hidden", ours + "Hidden = true\n", false},
        {"hidden in another group only", ours + "[Other]\nHidden=true\n", true},
        {"a malformed Hidden", ours + "Hidden=maybe\n", true},
        {"switched off for GNOME", ours + "X-GNOME-Autostart-enabled=false\n", false},
        {"switched on for GNOME", ours + "X-GNOME-Autostart-enabled=true\n", true},
        {"a TryExec that does not exist", ours + "TryExec=" + bin + "/missing\n", false},
        {"a TryExec that is not executable", ours + "TryExec=" + bin + "/not-executable\n", false},
        {"a TryExec name not in PATH", ours + "TryExec=pastorium-elsewhere\n", false},
        {"a TryExec of an installed program", ours + "TryExec=/bin/sh\n", true},
        {"a TryExec name found in PATH", ours + "TryExec=pastorium\n", true},
        {"an empty TryExec", ours + "TryExec=\n", true},
        {"our Exec in another group only", "Exec=/bin/true\n[Other]\n" + ours, false},
    };
    fs::create_directories(entry().parent_path());
    // Each case overwrites the entry. A case that reads off must then be replaced by exactly the
    // text autostart_entry_text produces when switched on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(entry(), "[Desktop Entry]\nType=Application\nName=Pastorium\n" + c.lines);
        EXPECT_EQ(answer("get_autostart"), c.on ? kOn : kOff);
        if (c.on) continue;
        EXPECT_EQ(answer("set_autostart", R"({"on":true})"), kOn);
        EXPECT_EQ(read_file(entry()), *desktop::autostart_entry_text(*plugin_));
    }
}

// An entry written by another copy of the program (an installed one, read by a
// build) starts that copy, not this one.
TEST_F(Autostart, AnEntryOfAnotherCopyIsOffHere) {
    // The entry is written while the plugin names the installed script. Naming a different program
    // afterwards makes the same file read as off.
    InstalledProgram installed(temp_.path());
    plugin_->program = installed.path;
    EXPECT_EQ(answer("set_autostart", R"({"on":true})"), kOn);
    plugin_->program = temp_.path() / "build" / "pastorium";
    EXPECT_EQ(answer("get_autostart"), kOff);
}

// get_autostart answered on another thread, so a read that blocks fails the
// test rather than hanging it; `unblock` then lets that read go.
CommandAnswer answer_within(const platform::AppHandlePtr& app, const std::function<void()>& unblock) {
    // The lambda holds its own copy of the app handle for the worker thread. If the answer takes
    // more than 5 s, the failure is recorded and unblock runs, so that get() below can still
    // return.
    auto answered = std::async(std::launch::async, [app] { return dispatch(app, "get_autostart", "{}"); });
    if (answered.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "get_autostart blocked";
        unblock();
    }
    return answered.get();
}

TEST_F(Autostart, OnlyARegularEntryOfAtMost64KiBIsReadAndAnythingElseAnswersWhy) {
    // A minimal entry whose Exec names program_, so it reads as on.
    const std::string valid =
        "[Desktop Entry]\nType=Application\nName=Pastorium\nExec=" + desktop::quote_exec_argument(program_) + "\n";
    const std::string padding_key = "X-Padding=";
    // Pads the entry with one X-Padding line so the whole file is exactly size bytes. For 65536,
    // the filler is 65536 minus the entry, the key's 10 characters and the final newline.
    auto padded = [&](std::size_t size) {
        return valid + padding_key + std::string(size - valid.size() - padding_key.size() - 1, 'a') + "\n";
    };
    write_file(temp_.path() / "kept.desktop", valid);
    const std::string path = entry().string();
    // Every rejection names the entry's path in parentheses at its end.
    const std::string not_regular = "the autostart entry is not a regular file (" + path + ")";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string answer;  // the state's JSON, or the start of the rejection's text
        bool ok;
    };
    // A FIFO, a folder and a link to a device are refused as not regular, and 64 KiB + 1 bytes is
    // refused as too large. Exactly 64 KiB is read, a link to a valid entry is followed, and a
    // dangling link reads as off.
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, not_regular, false},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", entry()); }, not_regular, false},
        {"a folder", [&] { fs::create_directory(entry()); }, not_regular, false},
        {"a file over 64 KiB", [&] { write_file(entry(), padded(64 * 1024 + 1)); },
         "the autostart entry is larger than 64 KiB (" + path + ")", false},
        {"no key file", [&] { write_file(entry(), "Exec=/bin/sh\n"); }, "the autostart entry cannot be read: ", false},
        {"a file of 64 KiB", [&] { write_file(entry(), padded(64 * 1024)); }, kOn, true},
        {"a link to a valid entry", [&] { fs::create_symlink(temp_.path() / "kept.desktop", entry()); }, kOn, true},
        {"a link to nothing", [&] { fs::create_symlink(temp_.path() / "missing.desktop", entry()); }, kOff, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whatever the previous case left (a file, folder, link or FIFO) is removed before this
        // case makes its own.
        fs::remove_all(entry());
        fs::create_directories(entry().parent_path());
        c.make();
        auto reply = answer_within(app_, [&] {
            // A writer lets a FIFO's blocked open go on to an empty read.
            int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        });
        EXPECT_EQ(reply.ok, c.ok) << reply.json;
        if (c.ok) {
            EXPECT_EQ(reply.json, c.answer);
        } else {
            // A rejection's JSON is a single string, so it is parsed back to text before its start
            // and end are checked.
            auto text = Json::parse(reply.json).get<std::string>();
            EXPECT_TRUE(text.starts_with(c.answer)) << text;
            EXPECT_TRUE(text.ends_with("(" + path + ")")) << text;
        }
    }
}

int failing_error = 0;
int stat_fails(const char*, struct stat*) {
    errno = failing_error;
    return -1;
}
int open_fails(const char*, int, mode_t) {
    errno = failing_error;
    return -1;
}
int fstat_fails(int, struct stat*) {
    errno = failing_error;
    return -1;
}
ssize_t read_fails(int, void*, size_t) {
    errno = failing_error;
    return -1;
}
// The descriptor is really closed, so the open-descriptor count still matches even though the call
// reports failure.
int close_fails(int fd) {
    ::close(fd);
    errno = failing_error;
    return -1;
}
int unlink_fails(const char*) {
    errno = failing_error;
    return -1;
}
// Every other read is interrupted before it starts; the rest take one byte.
ssize_t read_interrupted_then_one_byte(int fd, void* bytes, size_t count) {
    // The static flag survives across calls. The first call flips it to false and fails with
    // EINTR, the second flips it back and reads one byte, and so on, so each byte takes two calls.
    static bool interrupt = true;
    interrupt = !interrupt;
    if (!interrupt) {
        errno = EINTR;
        return -1;
    }
    return ::read(fd, bytes, count > 0 ? 1 : 0);
}

// Whichever call fails while the entry is read, the answer says why and names
// the entry, and no descriptor stays open; a failing close loses nothing.
TEST_F(Autostart, AFailingCallWhileReadingTheEntryAnswersWhyAndLeavesNothingOpen) {
    using test_support::SwappedCalls;
    // An entry exists before any call is swapped, so each case exercises the read path.
    ASSERT_EQ(answer("set_autostart", R"({"on":true})"), kOn);
    struct Case {
        const char* call;
        std::function<void(FileCalls&)> swap;
        int error;
        bool on;  // else the error's text
    };
    const Case cases[] = {
        {"stat", [](FileCalls& c) { c.stat = stat_fails; }, EACCES, false},
        {"open", [](FileCalls& c) { c.open = open_fails; }, EACCES, false},
        {"fstat", [](FileCalls& c) { c.fstat = fstat_fails; }, EIO, false},
        {"read", [](FileCalls& c) { c.read = read_fails; }, EIO, false},
        {"close", [](FileCalls& c) { c.close = close_fails; }, EIO, true},
        {"read, interrupted and short", [](FileCalls& c) { c.read = read_interrupted_then_one_byte; }, 0, true},
    };
    const std::size_t before = test_support::open_descriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Starts as an error, so a case whose read never ran fails visibly.
        Result<bool> read = make_error("not run");
        {
            // The swapped calls apply only inside this block and are put back before the checks
            // below use the file system.
            SwappedCalls failing(c.swap);
            failing_error = c.error;
            read = desktop::autostart_is_enabled(*plugin_);
        }
        if (c.on) {
            ASSERT_TRUE(read) << read.error();
            EXPECT_TRUE(*read);
        } else {
            ASSERT_FALSE(read);
            // The message is strerror's text for the injected errno, followed by the entry's path
            // in parentheses.
            EXPECT_EQ(read.error(), std::string(std::strerror(c.error)) + " (" + entry().string() + ")");
        }
        // No case may leave a descriptor open, including the failed close and the interrupted
        // reads.
        EXPECT_EQ(test_support::open_descriptors(), before);
    }
    // The entry that could not be read was left as it was.
    EXPECT_EQ(answer("get_autostart"), kOn);
}

TEST_F(Autostart, AnEntryThatCannotBeRemovedAnswersWhyAndStays) {
    ASSERT_EQ(answer("set_autostart", R"({"on":true})"), kOn);
    {
        // Removal fails with EACCES, so switching off is refused and the entry remains on.
        test_support::SwappedCalls failing([](FileCalls& c) { c.unlink = unlink_fails; });
        failing_error = EACCES;
        EXPECT_EQ(rejected("set_autostart", R"({"on":false})"),
                  std::string(std::strerror(EACCES)) + " (" + entry().string() + ")");
    }
    EXPECT_EQ(answer("get_autostart"), kOn);
}

TEST_F(Autostart, TheConfigFolderFollowsTheStandardsDefaults) {
    // A relative XDG_CONFIG_HOME is ignored like an unset one. Both fall back to .config under
    // HOME.
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    auto path = desktop::autostart_entry_path(*plugin_);
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, home() / ".config" / "autostart" / kEntryName);
    ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(*desktop::autostart_entry_path(*plugin_), home() / ".config" / "autostart" / kEntryName);
}

TEST_F(Autostart, AFileSystemFailureAnswersItsTextAndReadsAsOff) {
    // A regular file where the config folder should be makes creating its autostart folder fail
    // with ENOTDIR. Reading the same path then answers off rather than an error.
    write_file(temp_.path() / "blocker", "a file where a folder should be");
    ScopedEnv blocked("XDG_CONFIG_HOME", (temp_.path() / "blocker").string());
    auto text = rejected("set_autostart", R"({"on":true})");
    EXPECT_EQ(text, "Not a directory (" + (temp_.path() / "blocker" / "autostart").string() + ")");
    EXPECT_EQ(answer("get_autostart"), kOff);
}

TEST_F(Autostart, APathThatNoEntryCanHoldIsRefused) {
    // A newline in the program's path is refused before anything is written, and the message
    // repeats the path as given.
    plugin_->program = "/opt/bad\npath";
    EXPECT_EQ(rejected("set_autostart", R"({"on":true})"),
              "the program's path cannot be written into an autostart entry: /opt/bad\npath");
    EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(Autostart, AMissingOrMistypedSwitchIsRefusedByTheDecoding) {
    EXPECT_EQ(rejected("set_autostart", "{}"),
              "invalid args `on` for command `set_autostart`: command set_autostart missing required key on");
    EXPECT_TRUE(rejected("set_autostart", R"({"on":"yes"})").starts_with("invalid args `on` for command `set_autostart`"));
}

TEST(AutostartRoute, EitherSandboxMarkChoosesTheBridgeEvenWhenEmpty) {
    struct Case {
        std::optional<std::string> container, flatpak;
        bool bridge;
    };
    // Only when both variables are unset is the entry-file route chosen; either one set, even to
    // "", chooses the bridge.
    const Case cases[] = {{std::nullopt, std::nullopt, false},
                          {"", std::nullopt, true},
                          {"com.example", std::nullopt, true},
                          {std::nullopt, "", true},
                          {std::nullopt, "com.orrinvaleworks.pastorium", true}};
    for (const auto& c : cases) {
        ScopedEnv container("APP_SANDBOX_CONTAINER_ID", c.container);
        ScopedEnv flatpak("FLATPAK_ID", c.flatpak);
        EXPECT_EQ(desktop::login_bridge_route(), c.bridge)
            << c.container.value_or("(unset)") << " / " << c.flatpak.value_or("(unset)");
    }
}

TEST(AutostartAnswers, BridgeCodesMapToStatesOrMessageKeys) {
    struct Case {
        std::int32_t code;
        std::optional<int> state;
        std::string error;
    };
    // Codes 0 to 2 are states. 3 becomes the not-found key, and any other code becomes the unknown
    // key carrying the code as text.
    const Case cases[] = {
        {0, 0, ""},
        {1, 1, ""},
        {2, 2, ""},
        {3, std::nullopt, R"(i18n:{"key":"error.autostart.macNotFound","vars":{}})"},
        {-1, std::nullopt, R"(i18n:{"key":"error.autostart.macUnknown","vars":{"code":"-1"}})"},
        {-2, std::nullopt, R"(i18n:{"key":"error.autostart.macUnknown","vars":{"code":"-2"}})"},
        {7, std::nullopt, R"(i18n:{"key":"error.autostart.macUnknown","vars":{"code":"7"}})"},
    };
    for (const auto& c : cases) {
        auto mapped = desktop::map_login_item_status(c.code);
        if (c.state) {
            ASSERT_TRUE(mapped.ok()) << c.code;
            EXPECT_EQ(*mapped, *c.state);
        } else {
            ASSERT_FALSE(mapped.ok()) << c.code;
            EXPECT_EQ(mapped.error(), c.error);
            // An error's label is its message with "error: " in front.
            EXPECT_EQ(desktop::login_status_label(mapped), "error: " + c.error);
        }
    }
    // States 2 and 3 are locked and carry a note key; off and on are unlocked with a null note.
    EXPECT_EQ(desktop::autostart_status_json({0}), kOff);
    EXPECT_EQ(desktop::autostart_status_json({1}), kOn);
    EXPECT_EQ(desktop::autostart_status_json({2}), kBlockedByUser);
    EXPECT_EQ(desktop::autostart_status_json({3}),
              R"({"state":"blockedByPolicy","note":"i18n:{\"key\":\"error.autostart.blockedByPolicy\",\"vars\":{}}","locked":true})");
    const std::pair<int, const char*> labels[] = {{0, "off"}, {1, "on"}, {2, "blockedByUser"}, {3, "blockedByPolicy"}};
    for (auto [code, label] : labels) EXPECT_EQ(desktop::login_status_label(code), label);
}

// A private session bus, and on it (unless the test wants none) the stand-in portal.
class PortalRoute : public Autostart {
protected:
    void SetUp() override {
        Autostart::SetUp();
        // With --print-address=1 the daemon writes its address as its first line of output, so
        // reading one line waits until the bus is up.
        bus_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        auto address = bus_->read_line();
        ASSERT_TRUE(address.has_value()) << "the private bus did not start";
        bus_address_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", *address);
        // Setting FLATPAK_ID sends the autostart commands through the bridge instead of the entry
        // file.
        flatpak_mark_ = std::make_unique<ScopedEnv>("FLATPAK_ID", "com.orrinvaleworks.pastorium");
    }
    void start_portal(const std::string& mode) {
        portal_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/python3", std::string(PASTORIUM_SOURCE_DIR) + "/tests/stand_ins/background_portal.py", mode,
            requests_log().string()});
        // The script prints ready before the test sends any request, so the portal is on the bus
        // by then.
        auto ready = portal_->read_line();
        ASSERT_EQ(ready, std::optional<std::string>("ready"));
    }
    fs::path requests_log() const { return temp_.path() / "portal-requests.log"; }
    // The bridge keeps its last granted state here, under XDG_DATA_HOME; "1" means on.
    fs::path kept_state() const { return temp_.path() / "share" / "com.orrinvaleworks.pastorium" / "login-item"; }
    // The switch with the bridge's standard-error lines.
    std::pair<CommandAnswer, std::string> switch_to(bool on) {
        // The process's standard error is captured only for the length of this one call.
        testing::internal::CaptureStderr();
        auto reply = call("set_autostart", on ? R"({"on":true})" : R"({"on":false})");
        return {reply, testing::internal::GetCapturedStderr()};
    }

    std::unique_ptr<ChildProcess> bus_, portal_;
    std::unique_ptr<ScopedEnv> bus_address_, flatpak_mark_;
};

TEST_F(PortalRoute, AGrantedRequestSwitchesAndIsKeptAsTheState) {
    // These arguments follow the program path in the command line sent to the portal.
    plugin_->launch_args = {"--hidden"};
    start_portal("grant");
    EXPECT_EQ(answer("get_autostart"), kOff);
    auto [on, on_lines] = switch_to(true);
    EXPECT_TRUE(on.ok);
    EXPECT_EQ(on.json, kOn);
    EXPECT_EQ(on_lines, "");
    // A granted request leaves "1" in the kept state, and the next get_autostart reads it as on.
    EXPECT_EQ(read_file(kept_state()), "1");
    EXPECT_EQ(answer("get_autostart"), kOn);
    auto [off, off_lines] = switch_to(false);
    EXPECT_EQ(off.json, kOff);
    EXPECT_EQ(answer("get_autostart"), kOff);
    // The portal was asked for autostart with the entry's command line (so a login start is hidden), then
    // for none; the service route's entry was never written.
    EXPECT_EQ(read_file(requests_log()),
              "{\"parent_window\": \"\", \"autostart\": true, \"reason\": \"Start Pastorium when you log in\", "
              "\"commandline\": [\"/opt/Pastorium $HOME/50% \\\"x\\\"/pastorium\", \"--hidden\"]}\n"
              "{\"parent_window\": \"\", \"autostart\": false, \"reason\": \"Start Pastorium when you log in\"}\n");
    // On this route no entry file is ever written.
    EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(PortalRoute, ARefusedSwitchAnswersTheStateReadAfterItWithTheRefusalsNote) {
    const std::string note = R"("note":"i18n:{\"key\":\"error.autostart.blockedByUser.mac\",\"vars\":{}}")";
    // Refused while off, asked for on.
    start_portal("refuse");
    auto [refused_on, lines] = switch_to(true);
    EXPECT_TRUE(refused_on.ok);
    // A refusal still answers ok. It carries the state read afterwards, off here, together with
    // the refusal's note.
    EXPECT_EQ(refused_on.json, R"({"state":"off",)" + note + R"(,"locked":false})");
    EXPECT_EQ(lines, "login item: the user refused start at login\n");
    EXPECT_FALSE(fs::exists(kept_state()));
    EXPECT_EQ(answer("get_autostart"), kOff);

    // Refused while on, asked for off.
    portal_.reset();
    start_portal("grant");
    EXPECT_EQ(switch_to(true).first.json, kOn);
    portal_.reset();
    start_portal("refuse");
    auto [refused_off, off_lines] = switch_to(false);
    EXPECT_TRUE(refused_off.ok);
    EXPECT_EQ(refused_off.json, R"({"state":"on",)" + note + R"(,"locked":false})");
    // The refused switch-off leaves the kept state at "1", so reading still answers on.
    EXPECT_EQ(read_file(kept_state()), "1");
    EXPECT_EQ(answer("get_autostart"), kOn);
}

TEST_F(PortalRoute, NoPortalOnTheBusIsNotFoundWhenSwitchingAndOffWhenReading) {
    auto [missing, lines] = switch_to(true);
    EXPECT_FALSE(missing.ok);
    // With no portal on the bus, switching fails with the not-found key, while reading below
    // answers off.
    EXPECT_EQ(Json::parse(missing.json), R"(i18n:{"key":"error.autostart.macNotFound","vars":{}})");
    EXPECT_TRUE(lines.starts_with("login item: no Background portal on the session bus: ")) << lines;
    EXPECT_EQ(answer("get_autostart"), kOff);
}

TEST_F(PortalRoute, AnyOtherEndOfTheRequestIsAnUnknownCode) {
    start_portal("fail");
    auto [failed, lines] = switch_to(true);
    EXPECT_FALSE(failed.ok);
    // A request ended with response 2 maps to code -2 and the unknown key.
    EXPECT_EQ(Json::parse(failed.json), R"(i18n:{"key":"error.autostart.macUnknown","vars":{"code":"-2"}})");
    EXPECT_EQ(lines, "login item: the Background portal ended the request (response 2)\n");
}

TEST_F(PortalRoute, TheProbeRunsTheLoginOperationsThroughTheBridge) {
    start_portal("grant");
    // An empty probe value still runs the login operations; only "page" skips them.
    ScopedEnv probe("PASTORIUM_SANDBOX_PROBE", "");
    auto reached = [](platform::AppHandle&) { return true; };
    EXPECT_EQ(desktop::sandbox_probe_line(*app_, reached),
              "[sandbox-probe] {\"loginBefore\":\"off\",\"loginOff\":\"off\",\"loginOn\":\"on\","
              "\"loginRoute\":\"smAppService\",\"pageReached\":true,\"sandboxed\":true}\n");
}

TEST_F(Autostart, TheProbeWithPageSkipsTheLoginOperations) {
    ScopedEnv probe("PASTORIUM_SANDBOX_PROBE", "page");
    auto reached = [](platform::AppHandle&) { return true; };
    EXPECT_EQ(desktop::sandbox_probe_line(*app_, reached),
              "[sandbox-probe] {\"loginBefore\":\"skipped\",\"loginOff\":\"skipped\",\"loginOn\":\"skipped\","
              "\"loginRoute\":\"plugin\",\"pageReached\":true,\"sandboxed\":false}\n");
    EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(Autostart, AProbeWhosePageNeverCameWaitsForItsLimit) {
    ScopedEnv probe("PASTORIUM_SANDBOX_PROBE", "1");
    auto reached = [](platform::AppHandle&) { return false; };
    auto started = std::chrono::steady_clock::now();
    // The page check returns false every 10 ms until the 300 ms limit runs out. The login
    // operations still run afterwards.
    auto line = desktop::sandbox_probe_line(*app_, reached, {std::chrono::milliseconds(300), std::chrono::milliseconds(10)});
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    EXPECT_EQ(line, "[sandbox-probe] {\"loginBefore\":\"off\",\"loginOff\":\"off\",\"loginOn\":\"on\","
                    "\"loginRoute\":\"plugin\",\"pageReached\":false,\"sandboxed\":false}\n");
}

TEST_F(Autostart, TheProbePutsBackTheStateItFound) {
    ScopedEnv probe("PASTORIUM_SANDBOX_PROBE", "1");
    auto reached = [](platform::AppHandle&) { return true; };
    const std::string line_start = "[sandbox-probe] {\"loginBefore\":";
    const std::string line_end = ",\"loginRoute\":\"plugin\",\"pageReached\":true,\"sandboxed\":false}\n";
    const std::string not_regular = "error: the autostart entry is not a regular file (" + entry().string() + ")";

    // Off: switched on, then off again; no entry is left.
    EXPECT_EQ(desktop::sandbox_probe_line(*app_, reached),
              line_start + "\"off\",\"loginOff\":\"off\",\"loginOn\":\"on\"" + line_end);
    EXPECT_FALSE(fs::exists(entry()));

    // On: switched off, then on again; the entry is back as it was.
    answer("set_autostart", R"({"on":true})");
    std::string written = read_file(entry());
    // The entry started on, so the probe switches off and then on, and rewrites the same text.
    EXPECT_EQ(desktop::sandbox_probe_line(*app_, reached),
              line_start + "\"on\",\"loginOff\":\"off\",\"loginOn\":\"on\"" + line_end);
    EXPECT_EQ(read_file(entry()), written);
    EXPECT_EQ(answer("get_autostart"), kOn);

    // Unreadable: nothing is switched, and what is there stays.
    fs::remove(entry());
    ASSERT_EQ(::mkfifo(entry().c_str(), 0644), 0);
    // With a FIFO in place, the before state is the read error, both switches are skipped, and the
    // FIFO itself stays.
    EXPECT_EQ(desktop::sandbox_probe_line(*app_, reached),
              line_start + "\"" + not_regular + "\",\"loginOff\":\"skipped\",\"loginOn\":\"skipped\"" + line_end);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(entry())));
}

// The page's first call (host_platform) marks the run's PageStart, which the probe reads.
TEST_F(Autostart, TheProbeSeesThePageAsSoonAsItArrives) {
    ScopedEnv probe("PASTORIUM_SANDBOX_PROBE", "page");
    // A PageStart state is registered so that host_platform has something to mark and page_reached
    // has something to read.
    app_->states().manage(std::make_shared<commands::PageStart>());
    std::thread page([&] {
        // The page arrives 50 ms after the probe starts polling every 10 ms. The probe must notice
        // it long before its 15 s limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answer("host_platform");
    });
    auto started = std::chrono::steady_clock::now();
    auto line = desktop::sandbox_probe_line(*app_, commands::page_reached,
                                            {std::chrono::seconds(15), std::chrono::milliseconds(10)});
    // The page thread is joined before the checks, so its call has finished.
    page.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_NE(line.find("\"pageReached\":true"), std::string::npos) << line;
}

}  // namespace
}  // namespace pastorium::app_test
