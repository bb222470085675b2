// copy_item and paste_item: what reaches the pasteboard for each kind of copy,
// the own-write mark, the return to the previous application, and failures.
#include "capture_fixture.h"

namespace pastorium::capture_test {
namespace {

using platform::PasteboardEntry;

// Each test starts capture with by_hand() before it runs; pass() later runs a capture pass
// explicitly. id_args builds the command arguments, e.g. 5 gives {"id":5}.
class PutBack : public CaptureTest {
protected:
    void SetUp() override { start_capture(by_hand()); }
    std::string id_args(std::int64_t id) { return "{\"id\":" + std::to_string(id) + "}"; }
};

const Bytes kPngBytes = encode_picture(3, 2, "png");
// Only the TIFF byte-order signatures matter here ("II*\0" little-endian, "MM\0*" big-endian); the
// bytes after them are filler.
const Bytes kTiffLittle = {0x49, 0x49, 0x2A, 0x00, 1, 2, 3, 4, 5, 6};
const Bytes kTiffBig = {0x4D, 0x4D, 0x00, 0x2A, 1, 2, 3, 4, 5, 6};

// One stored copy (category and data), and what copy_item must leave on the pasteboard.
struct PutBackCase {
    std::string name;
    std::string category;
    std::string data;
    // What the pasteboard then holds; none: the write failed with `error`.
    std::optional<PasteboardEntry> written;
    std::string error;
};
// ctest lists the case by its name.
inline void PrintTo(const PutBackCase& c, std::ostream* out) { *out << c.name; }

class PutBackKinds : public PutBack, public ::testing::WithParamInterface<PutBackCase> {};

// Another application's text is copied first, so that a failed write can be shown to leave it
// untouched. A success must leave exactly one entry, with exactly one type.
TEST_P(PutBackKinds, WritesOneTypeOrFailsLeavingThePasteboard) {
    const auto& c = GetParam();
    copy_text("what another application copied");
    auto before = pasteboard().contents();
    auto id = insert(Copy(c.category, c.data));
    auto answer = call("copy_item", id_args(id));
    if (c.written) {
        EXPECT_TRUE(answer.ok) << answer.json;
        EXPECT_EQ(pasteboard().contents(), std::vector<PasteboardEntry>{*c.written});
        EXPECT_EQ(pasteboard().types(), std::vector<std::string>{c.written->type});
    } else {
        EXPECT_FALSE(answer.ok);
        // A failed answer's JSON is a single string: either a plain message or an "i18n:" key for
        // the page to translate.
        auto text = Json::parse(answer.json).get<std::string>();
        // "...": the JSON reader's own message, then the position in the common form.
        if (c.error.starts_with("..."))
            EXPECT_TRUE(text.ends_with(c.error.substr(3))) << text;
        else
            EXPECT_EQ(text, c.error);
        EXPECT_EQ(pasteboard().contents(), before);
    }
}

// Links go out as plain text. A file list writes only its first path, as a file URL with the space
// encoded as %20. JPEG and DIB images cannot be written. An empty file list fails as a clipboard
// error. In "ab\xC3(", byte 2 opens a two-byte sequence that '(' does not continue. The DIB data
// is 40 bytes with first byte 0x28, which is 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, PutBackKinds,
    ::testing::Values(
        PutBackCase{"Text", "text", "two\nlines ", PasteboardEntry{"public.utf8-plain-text", bytes_of("two\nlines ")}, ""},
        PutBackCase{"LinkAsPlainText", "link", "https://example.com",
                    PasteboardEntry{"public.utf8-plain-text", bytes_of("https://example.com")}, ""},
        PutBackCase{"Png", "image", std::string(kPngBytes.begin(), kPngBytes.end()), PasteboardEntry{"public.png", kPngBytes}, ""},
        PutBackCase{"TiffLittleEndian", "image", std::string(kTiffLittle.begin(), kTiffLittle.end()),
                    PasteboardEntry{"public.tiff", kTiffLittle}, ""},
        PutBackCase{"TiffBigEndian", "image", std::string(kTiffBig.begin(), kTiffBig.end()),
                    PasteboardEntry{"public.tiff", kTiffBig}, ""},
        PutBackCase{"FirstFileOnly", "file", R"(["/tmp/a b.txt","/tmp/second.txt"])",
                    PasteboardEntry{"public.file-url", bytes_of("file:///tmp/a%20b.txt")}, ""},
        PutBackCase{"Jpeg", "image", "\xFF\xD8\xFF\xE0 jpeg body", std::nullopt, R"(i18n:{"key":"error.copy.macImage","vars":{}})"},
        PutBackCase{"Dib", "image", std::string(40, '\0').replace(0, 1, "\x28"), std::nullopt,
                    R"(i18n:{"key":"error.copy.macImage","vars":{}})"},
        PutBackCase{"EmptyFileList", "file", "[]", std::nullopt, R"(i18n:{"key":"error.copy.clipboard","vars":{}})"},
        PutBackCase{"UnknownCategory", "note", "x", std::nullopt, "unknown category"},
        PutBackCase{"FileListThatIsNotJson", "file", "[\"/a\",\n oops]", std::nullopt, "... at line 2 column 2"},
        PutBackCase{"InvalidUtf8Text", "text", "ab\xC3(", std::nullopt, "invalid utf-8 sequence of 1 bytes from index 2"}),
    [](const ::testing::TestParamInfo<PutBackCase>& info) { return info.param.name; });

// The mark is the hash of what capture will read back, so for several files it is the hash of the
// first file only.
TEST_F(PutBack, MarksTheWriteWithTheHashOfWhatCaptureWillRead) {
    auto id = insert(Copy("file", R"(["/tmp/x.txt","/tmp/y.txt"])"));
    ok("copy_item", id_args(id));
    EXPECT_EQ(capture_state().self_write_hash.load(), content::content_hash(content::Files{{"/tmp/x.txt"}}));
    // Invalid UTF-8 is marked with its repaired text before the write fails.
    auto broken = insert(Copy("text", "a\xFF"));
    rejected("copy_item", id_args(broken));
    // a\xFF is repaired to "a" followed by U+FFFD (EF BF BD).
    EXPECT_EQ(capture_state().self_write_hash.load(), content::content_hash(content::Text{"a\xEF\xBF\xBD"}));
}

// Capture reads the put-back copy again and must drop it as the program's own
// write: a copy of several files comes back holding its first file only.
TEST_F(PutBack, PuttingACopyBackAddsNoRow) {
    // Each copy is put back by both commands, each followed by a pass. The row count must stay the
    // same, and that pass must consume the mark, resetting it to 0, so the next real copy is not
    // dropped.
    const std::vector<std::pair<std::string, std::string>> copies = {
        {"file", R"(["/tmp/a b.txt","/tmp/second.txt"])"},
        {"file", R"(["/tmp/one.txt","/tmp/two.txt","/tmp/three.txt"])"},
        {"file", R"(["/tmp/only.txt"])"},
        {"text", "some words"},
        {"link", "https://example.com/x"},
        {"image", std::string(kPngBytes.begin(), kPngBytes.end())},
    };
    for (const auto& [category, data] : copies) {
        auto id = insert(Copy(category, data));
        auto rows_before = item_count();
        for (const char* command : {"copy_item", "paste_item"}) {
            SCOPED_TRACE(category + " " + data.substr(0, 40) + " " + command);
            ok(command, id_args(id));
            pass();
            EXPECT_EQ(item_count(), rows_before);
            EXPECT_EQ(capture_state().self_write_hash.load(), 0u);  // taken out by that pass
        }
    }
}

// A missing id fails before anything is written, so the earlier mark of 7 stays and the window is
// not hidden. A string id fails in argument parsing with the command's type message.
TEST_F(PutBack, AMissingCopyChangesNothing) {
    capture_state().self_write_hash = 7;
    EXPECT_EQ(rejected("copy_item", id_args(99)), "no such item");
    EXPECT_EQ(rejected("paste_item", id_args(99)), "no such item");
    EXPECT_EQ(capture_state().self_write_hash.load(), 7u);
    EXPECT_EQ(app_->hide_count(), 0);
    EXPECT_EQ(rejected("copy_item", R"({"id":"1"})"),
              "invalid args `id` for command `copy_item`: invalid type: string \"1\", expected i64");
}

// Both commands report the poisoned database lock, and paste does not hide the window.
TEST_F(PutBack, APoisonedDatabaseLockIsReported) {
    auto id = insert(Copy("text", "x"));
    poison(db());
    EXPECT_EQ(rejected("copy_item", id_args(id)), kPoisonedLock);
    EXPECT_EQ(rejected("paste_item", id_args(id)), kPoisonedLock);
    EXPECT_EQ(app_->hide_count(), 0);
}

// If the pasteboard refuses the write, paste answers the clipboard error, hides nothing and
// activates no application.
TEST_F(PutBack, ARefusedWriteAnswersTheClipboardError) {
    auto id = insert(Copy("text", "x"));
    pasteboard().refuse_writes(true);
    EXPECT_EQ(rejected("paste_item", id_args(id)), R"(i18n:{"key":"error.copy.clipboard","vars":{}})");
    EXPECT_EQ(app_->hide_count(), 0);
    EXPECT_TRUE(workspace().activation_requests().empty());
}

// Editor is in front first, then the program itself comes to the front. previous_app_pid must
// therefore hold Editor's pid, and paste activates Editor once and hides once.
TEST_F(PutBack, PasteReturnsToThePreviousApplicationAndHides) {
    front("Editor");
    auto id = insert(Copy("text", "paste me"));
    workspace().launch(static_cast<std::int32_t>(getpid()), "Pastorium");
    workspace().bring_to_front(static_cast<std::int32_t>(getpid()));
    EXPECT_EQ(capture_state().previous_app_pid.load(), pid_of("Editor"));
    ok("paste_item", id_args(id));
    EXPECT_EQ(workspace().activation_requests(), std::vector<std::int32_t>{pid_of("Editor")});
    EXPECT_EQ(app_->hide_count(), 1);
    EXPECT_EQ(pasteboard().contents(), (std::vector<PasteboardEntry>{{"public.utf8-plain-text", bytes_of("paste me")}}));
}

// With no previous application (pid 0), and again after Editor has quit, nothing is activated. The
// window is still hidden both times, hence a hide count of 2.
TEST_F(PutBack, PasteWithoutALivePreviousApplicationStillHides) {
    auto id = insert(Copy("text", "paste me"));
    EXPECT_EQ(capture_state().previous_app_pid.load(), 0);
    ok("paste_item", id_args(id));
    EXPECT_TRUE(workspace().activation_requests().empty());
    front("Editor");
    workspace().terminate(pid_of("Editor"));
    ok("paste_item", id_args(id));
    EXPECT_TRUE(workspace().activation_requests().empty());
    EXPECT_EQ(app_->hide_count(), 2);
}

TEST_F(PutBack, CopyLeavesTheFrontApplicationAndTheWindowAlone) {
    front("Editor");
    auto id = insert(Copy("text", "x"));
    ok("copy_item", id_args(id));
    EXPECT_TRUE(workspace().activation_requests().empty());
    EXPECT_EQ(app_->hide_count(), 0);
}

}  // namespace
}  // namespace pastorium::capture_test
