// The Linux backends' rules that need no X server: target names, uri lists,
// the status bar's pixel order and labels, desktop-entry names, the process table, workspaces.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/linux_tray.h"
#include "platform/linux/x11_pasteboard.h"
#include "platform/linux/x11_workspace.h"

namespace pastorium::platform::linux_shell {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// core_types_for_targets collapses several text targets into one type and drops targets it does
// not read. Types follow the order of the first target mapping to each, so png, tiff, uri-list,
// UTF8_STRING keep that order. The password hint and the concealed marker map to the same name,
// which appears once.
TEST(ClipboardTargets, MapToTheCoreNamesInOfferOrderEachOnce) {
    struct Case {
        const char* name;
        Strings targets;
        Strings types;
    };
    const Case cases[] = {
        {"text from a toolkit",
         {"TIMESTAMP", "TARGETS", "MULTIPLE", "UTF8_STRING", "COMPOUND_TEXT", "TEXT", "STRING", "text/plain;charset=utf-8",
          "text/plain"},
         {"public.utf8-plain-text"}},
        {"a picture before its file name",
         {"image/png", "image/tiff", "text/uri-list", "UTF8_STRING"},
         {"public.png", "public.tiff", "public.file-url", "public.utf8-plain-text"}},
        {"a password manager's hint", {"UTF8_STRING", "x-kde-passwordManagerHint"},
         {"public.utf8-plain-text", "org.nspasteboard.ConcealedType"}},
        {"marker names pass through as offered", {"ORG.NSPASTEBOARD.TRANSIENTTYPE", "STRING"},
         {"ORG.NSPASTEBOARD.TRANSIENTTYPE", "public.utf8-plain-text"}},
        {"the hint and the concealed marker are one name",
         {"x-kde-passwordManagerHint", "org.nspasteboard.ConcealedType"}, {"org.nspasteboard.ConcealedType"}},
        {"nothing the core reads", {"image/jpeg", "application/x-foo", "text/html"}, {}},
        {"no owner", {}, {}},
    };
    // SCOPED_TRACE labels each failure with its case name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core_types_for_targets(c.targets), c.types);
    }
}

// This is the reverse direction: a text write is served under five targets, a file url under two,
// and each picture type under one.
TEST(ClipboardTargets, AWriteIsServedUnderEveryMatchingTarget) {
    EXPECT_EQ(targets_for_core_type("public.utf8-plain-text"),
              (Strings{"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain"}));
    EXPECT_EQ(targets_for_core_type("public.file-url"), (Strings{"text/uri-list", "x-special/gnome-copied-files"}));
    EXPECT_EQ(targets_for_core_type("public.png"), Strings{"image/png"});
    EXPECT_EQ(targets_for_core_type("public.tiff"), Strings{"image/tiff"});
}

// Non-file lines and comment lines are skipped, surrounding spaces are trimmed, and the scheme
// match ignores case. Input with no file uri gives nullopt.
TEST(ClipboardTargets, TheFirstFileUriOfAUriList) {
    struct Case {
        const char* list;
        std::optional<std::string> uri;
    };
    const Case cases[] = {
        {"file:///home/a/one.txt\r\nfile:///home/a/two.txt\r\n", "file:///home/a/one.txt"},
        {"# a comment\r\nfile:///tmp/x%20y.png", "file:///tmp/x%20y.png"},
        {"https://example.org/\nFILE:///tmp/z\n", "FILE:///tmp/z"},
        {"https://example.org/\n", std::nullopt},
        {"", std::nullopt},
        {"\r\n\r\n", std::nullopt},
        {"  file:///tmp/padded  \r\n", "file:///tmp/padded"},
        {"#file:///tmp/commented\nfile:///tmp/kept\n", "file:///tmp/kept"},
        {"file://otherhost/etc/passwd\r\n", "file://otherhost/etc/passwd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(first_file_uri(c.list), c.uri);
    }
}

TEST(StatusBarPixels, AreSentAsArgbInNetworkOrder) {
    // Two pixels stored as R,G,B,A with width 2 and height 1. Each is sent as A,R,G,B, so
    // 192,143,176,255 becomes 255,192,143,176.
    RgbaPicture picture{{192, 143, 176, 255, 1, 2, 3, 102}, 2, 1};
    EXPECT_EQ(argb32_network_order(picture), (std::vector<std::uint8_t>{255, 192, 143, 176, 102, 1, 2, 3}));
}

TEST(StatusBarLabels, KeepTheirUnderscores) {
    // A lone underscore is doubled so it shows as text rather than marking a mnemonic. Text
    // without underscores passes unchanged.
    EXPECT_EQ(escape_mnemonics("Pause_now"), "Pause__now");
    EXPECT_EQ(escape_mnemonics("إيقاف مؤقت"), "إيقاف مؤقت");
}

TEST(Processes, EndedWhenGoneOrAZombie) {
    // The test's own process is alive. Pid 0 and negative pids count as ended.
    EXPECT_FALSE(process_has_ended(getpid()));
    EXPECT_TRUE(process_has_ended(0));
    EXPECT_TRUE(process_has_ended(-4));
    pid_t child = fork();
    // The child exits at once and is not reaped yet.
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    // Not yet reaped: a zombie, which has ended all the same.
    for (int i = 0; i < 200 && !process_has_ended(child); ++i) usleep(10000);
    EXPECT_TRUE(process_has_ended(child));
    // Once reaped, the pid is gone entirely, which also counts as ended.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(process_has_ended(child));
}

TEST(ApplicationNames, ComeFromTheMatchingDesktopEntryElseTheClass) {
    std::string pattern = (fs::temp_directory_path() / "pastorium-apps-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why pattern is passed as mutable data.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    fs::path root = pattern;
    fs::create_directories(root / "applications");
    auto entry = [&](const std::string& file, const std::string& body) {
        std::ofstream(root / "applications" / file) << "[Desktop Entry]\nType=Application\nExec=true\n" << body;
    };
    entry("ledgerpad.desktop", "Name=Ledger Pad\n");
    entry("org.example.Notes.desktop", "Name=Example Notes\nStartupWMClass=notes-window\n");
    // Points both desktop-entry search variables at the temporary folder, so the look-up reads the
    // two entries written here.
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    setenv("XDG_DATA_DIRS", root.c_str(), 1);

    auto names = read_desktop_entry_names();
    EXPECT_EQ(application_name_for_class(names, "Ledgerpad"), "Ledger Pad");   // file name, any letter case
    EXPECT_EQ(application_name_for_class(names, "Notes-Window"), "Example Notes");  // StartupWMClass
    EXPECT_EQ(application_name_for_class(names, "XTerm"), "XTerm");            // no entry: the class itself
    // An empty class gives no name at all.
    EXPECT_EQ(application_name_for_class(names, ""), std::nullopt);
    fs::remove_all(root);
}

TEST(Workspaces, AWindowIsInSightOnItsOwnWorkspaceOnAllOfThemOrWhereNoneAreKept) {
    struct Case {
        const char* name;
        std::optional<unsigned long> current, window;
        bool in_sight;
    };
    // current is the workspace in use, and window is the window's own. An unknown value on either
    // side counts as in sight, and kAllDesktops matches every workspace.
    const Case cases[] = {
        {"on the workspace in use", 1, 1, true},
        {"on another workspace", 1, 0, false},
        {"on every workspace", 1, kAllDesktops, true},
        {"not placed by the window manager", 1, std::nullopt, true},
        {"a desktop without workspaces", std::nullopt, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(on_current_desktop(c.current, c.window), c.in_sight);
    }
}

}  // namespace
}  // namespace pastorium::platform::linux_shell
