// get_image, drag_out and try_samples through the dispatcher, on the
// in-memory shell, pasteboard and drag.
#include <thread>

#include "common/icons.h"
#include "capture_fixture.h"
#include "transfer/pictures.h"
#include "transfer/samples.h"

namespace pastorium::capture_test {
namespace {

// Checks the data-URL prefix, then base64-decodes the rest with GLib and copies the bytes out.
Bytes decode_data_url_png(const std::string& url) {
    const std::string prefix = "data:image/png;base64,";
    EXPECT_TRUE(url.starts_with(prefix)) << url.substr(0, 40);
    std::string encoded = url.substr(prefix.size());
    gsize size = 0;
    guchar* decoded = g_base64_decode(encoded.c_str(), &size);
    Bytes bytes(decoded, decoded + size);
    // g_base64_decode returns a newly allocated buffer, which must go back through g_free once the
    // bytes are copied.
    g_free(decoded);
    return bytes;
}

// A PNG starts with an 8-byte signature and then the IHDR chunk's 4-byte length and 4-byte type,
// so the width is the big-endian word at offset 16 and the height the one at 20. The input must
// hold at least 24 bytes.
std::pair<std::uint32_t, std::uint32_t> png_size(const Bytes& png) {
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(png[at]) << 24) | (std::uint32_t(png[at + 1]) << 16) | (std::uint32_t(png[at + 2]) << 8) |
               png[at + 3];
    };
    return {be32(16), be32(20)};
}

class GetImage : public CaptureTest {
protected:
    void SetUp() override { start_capture(by_hand()); }
    std::string image_of(std::int64_t id) { return ok("get_image", "{\"id\":" + std::to_string(id) + "}").get<std::string>(); }
};

// The box is 480×168. An image that fits is returned byte for byte. One pixel wider scales by
// 480/481, giving a height of 167.65, which comes back as 168.
TEST_F(GetImage, AFittingPngIsAnsweredAsStoredAndALargerOneIsScaled) {
    Bytes fits = encode_picture(480, 168, "png");
    Bytes wider = encode_picture(481, 168, "png");
    auto fits_id = insert(Copy("image", std::string(fits.begin(), fits.end())));
    auto wider_id = insert(Copy("image", std::string(wider.begin(), wider.end())));
    EXPECT_EQ(image_of(fits_id), "data:image/png;base64," + transfer::base64_encode(fits));
    Bytes scaled = decode_data_url_png(image_of(wider_id));
    EXPECT_NE(scaled, wider);
    EXPECT_EQ(png_size(scaled), (std::pair<std::uint32_t, std::uint32_t>{480, 168}));
}

TEST_F(GetImage, ASmallTiffIsScaledUpIntoTheBox) {
    Bytes tiff = encode_picture(100, 50, "tiff");
    auto id = insert(Copy("image", std::string(tiff.begin(), tiff.end())));
    EXPECT_EQ(png_size(decode_data_url_png(image_of(id))), (std::pair<std::uint32_t, std::uint32_t>{336, 168}));
}

TEST_F(GetImage, Failures) {
    auto text = insert(Copy("text", "not a picture"));
    auto gif = insert(Copy("image", "GIF89a\x01\x00\x01\x00"));
    EXPECT_EQ(rejected("get_image", "{\"id\":" + std::to_string(text) + "}"), "not an image");
    // A GIF header stored as an image is unreadable to the image path, while a text copy is
    // refused as not an image before any decoding.
    EXPECT_EQ(rejected("get_image", "{\"id\":" + std::to_string(gif) + "}"), "unreadable image");
    EXPECT_EQ(rejected("get_image", R"({"id":404})"), "no such item");
    EXPECT_EQ(rejected("get_image", "{}"),
              "invalid args `id` for command `get_image`: command get_image missing required key id");
}

// The image reader has its own lock, so poisoning it alone is enough to make get_image fail.
TEST_F(GetImage, APoisonedReaderLockIsReported) {
    Bytes png = encode_picture(2, 2, "png");
    auto id = insert(Copy("image", std::string(png.begin(), png.end())));
    poison(state()->image_reader);
    EXPECT_EQ(rejected("get_image", "{\"id\":" + std::to_string(id) + "}"), kPoisonedLock);
}

// With read-only opens failing, the second start has no reader connection, and get_image falls
// back to the main database. Poisoning that lock afterwards shows the fallback really takes it.
TEST_F(GetImage, WithoutAReaderConnectionTheMainOneServes) {
    StatementRecorder recorder;
    recorder.fail_read_only_opens = true;
    start_capture(by_hand());
    ASSERT_FALSE(state()->image_reader.lock()->has_value());
    Bytes png = encode_picture(2, 2, "png");
    auto id = insert(Copy("image", std::string(png.begin(), png.end())));
    EXPECT_EQ(image_of(id), "data:image/png;base64," + transfer::base64_encode(png));
    poison(db());
    EXPECT_EQ(rejected("get_image", "{\"id\":" + std::to_string(id) + "}"), kPoisonedLock);
}

class DragOut : public CaptureTest {
protected:
    void SetUp() override { start_capture(by_hand()); }
    fs::path cache() { return data_dir() / "drag-cache"; }
    CommandAnswer drag(std::int64_t id) { return call("drag_out", "{\"id\":" + std::to_string(id) + "}"); }
    // Polls for what a reaper thread does in its own time.
    bool gone_within(const fs::path& path, std::chrono::seconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (!fs::exists(path)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // A picture dragged and dropped as drag number `session`, and its drag file
    // gone: one reaper removes every drag file in the order they fall due, so
    // whatever an earlier drag scheduled has been done by then.
    void drop_a_later_picture(std::size_t session) {
        Bytes png = encode_picture(3, 3, "png");
        auto id = insert(Copy("image", std::string(png.begin(), png.end())));
        ASSERT_TRUE(drag(id).ok);
        // Sessions are numbered from 0 in the order the drags started.
        ASSERT_TRUE(platform_.drag->end_session(session));
        EXPECT_TRUE(gone_within(cache() / ("pastorium-" + std::to_string(id) + ".png"), std::chrono::seconds(10)));
    }
};

// Of a file copy's paths, only those that still exist are dragged, with the app icon as the drag
// image, and nothing is written to the drag cache. Ending the session and waiting for a later
// drop's cleanup shows the reaper never touches the dragged file.
TEST_F(DragOut, AFileCopyDragsItsExistingFilesWithTheGlyph) {
    fs::path present = temp_.path() / "present.txt";
    write_file(present, "kept");
    auto id = insert(Copy("file", Json::array({(temp_.path() / "gone.txt").string(), present.string()}).dump()));
    ASSERT_TRUE(drag(id).ok);
    auto drags = platform_.drag->drags();
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].window_label, "main");
    EXPECT_EQ(drags[0].paths, std::vector<std::string>{present.string()});
    auto glyph = icons::icon_png();
    EXPECT_EQ(drags[0].drag_image, Bytes(glyph.begin(), glyph.end()));
    EXPECT_TRUE(fs::is_empty(cache()));
    ASSERT_TRUE(platform_.drag->end_session(0));
    drop_a_later_picture(1);
    EXPECT_TRUE(fs::exists(present));  // files dragged out of the history are never removed
}

// Text and links can only be taken through the window, and a missing file, an unreadable picture,
// an unknown id and a fractional id are each refused before any drag starts. The poisoned lock
// comes last because it would mask every other refusal.
TEST_F(DragOut, RefusalsStartNoDrag) {
    auto missing = insert(Copy("file", R"(["/nonexistent/pastorium/a"])"));
    auto text = insert(Copy("text", "words"));
    auto link = insert(Copy("link", "https://example.com"));
    auto broken = insert(Copy("image", "GIF89a......"));
    EXPECT_EQ(rejected("drag_out", "{\"id\":" + std::to_string(missing) + "}"), R"(i18n:{"key":"error.drag.missing","vars":{}})");
    EXPECT_EQ(rejected("drag_out", "{\"id\":" + std::to_string(text) + "}"), R"(i18n:{"key":"error.drag.windowOnly","vars":{}})");
    EXPECT_EQ(rejected("drag_out", "{\"id\":" + std::to_string(link) + "}"), R"(i18n:{"key":"error.drag.windowOnly","vars":{}})");
    EXPECT_EQ(rejected("drag_out", "{\"id\":" + std::to_string(broken) + "}"), "unreadable image");
    EXPECT_EQ(rejected("drag_out", R"({"id":999})"), "no such item");
    EXPECT_EQ(rejected("drag_out", R"({"id":1.5})"),
              "invalid args `id` for command `drag_out`: invalid type: floating point `1.5`, expected i64");
    EXPECT_TRUE(platform_.drag->drags().empty());
    poison(db());
    EXPECT_EQ(rejected("drag_out", "{\"id\":" + std::to_string(text) + "}"), kPoisonedLock);
}

// A PNG is written under the item's id unchanged and is itself the drag image. Ending the later
// session 1 first shows a drag file waits for its own session to end, not just for any session.
TEST_F(DragOut, APngIsWrittenAsItselfAndRemovedAfterTheSession) {
    Bytes png = encode_picture(5, 5, "png");
    insert(Copy("text", "filler"));
    auto id = insert(Copy("image", std::string(png.begin(), png.end())));
    ASSERT_TRUE(drag(id).ok);
    fs::path file = cache() / ("pastorium-" + std::to_string(id) + ".png");
    EXPECT_EQ(read_file(file), std::string(png.begin(), png.end()));
    auto drags = platform_.drag->drags();
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].paths, std::vector<std::string>{file.string()});
    EXPECT_EQ(drags[0].drag_image, png);
    drop_a_later_picture(1);
    EXPECT_TRUE(fs::exists(file)) << "removed before the session ended";
    ASSERT_TRUE(platform_.drag->end_session(0));
    EXPECT_TRUE(gone_within(file, std::chrono::seconds(10)));
}

// A DIB becomes a BMP by prefixing the 14-byte file header that starts with "BM". The drag image
// is a BMP too, so its width and height are read at offsets 18 and 22: 300×100 scaled to 256 wide
// gives 100 × 256 / 300 = 85.3, or 85.
TEST_F(DragOut, ADibBecomesABmpFileWithAThumbnailAsDragImage) {
    Bytes dib = make_dib(300, 100);
    auto id = insert(Copy("image", std::string(dib.begin(), dib.end())));
    ASSERT_TRUE(drag(id).ok);
    std::string written = read_file(cache() / ("pastorium-" + std::to_string(id) + ".bmp"));
    ASSERT_EQ(written.size(), dib.size() + 14);
    EXPECT_EQ(written.substr(0, 2), "BM");
    EXPECT_EQ(written.substr(14), std::string(dib.begin(), dib.end()));
    Bytes image = platform_.drag->drags().at(0).drag_image;
    ASSERT_GE(image.size(), 26u);
    EXPECT_EQ(image[18] | (image[19] << 8), 256);
    EXPECT_EQ(image[22] | (image[23] << 8), 85);
}

TEST_F(DragOut, AFailedStartIsAnswered) {
    Bytes png = encode_picture(5, 5, "png");
    auto id = insert(Copy("image", std::string(png.begin(), png.end())));
    // The platform's own failure text is answered as it stands.
    platform_.drag->fail_starts_with("the window has no view");
    EXPECT_EQ(rejected("drag_out", "{\"id\":" + std::to_string(id) + "}"), "the window has no view");
}

// The start-up sweep removes only regular files at the top of the cache, so a folder inside it and
// everything in that folder stay.
TEST_F(DragOut, StartUpSweepsTheDragCacheOfRegularFilesOnly) {
    fs::create_directories(cache() / "keep-dir");
    write_file(cache() / "pastorium-3.bmp", "left over");
    write_file(cache() / "keep-dir" / "inside.txt", "stays");
    start_capture(by_hand());
    EXPECT_FALSE(fs::exists(cache() / "pastorium-3.bmp"));
    EXPECT_TRUE(fs::exists(cache() / "keep-dir" / "inside.txt"));
}

// A drag-cache that is a link is never followed: the start-up sweep used to
// empty whatever folder it named.
TEST_F(DragOut, StartUpReplacesALinkedDragCacheAndLeavesItsTargetAlone) {
    fs::path victim = temp_.path() / "victim";
    fs::create_directories(victim);
    write_file(victim / "a", "mine");
    write_file(victim / "b", "mine too");
    fs::remove_all(cache());
    fs::create_directory_symlink(victim, cache());
    start_capture(by_hand());
    EXPECT_EQ(read_file(victim / "a"), "mine");
    EXPECT_EQ(read_file(victim / "b"), "mine too");
    EXPECT_FALSE(fs::is_symlink(cache()));
    EXPECT_TRUE(fs::is_directory(cache()));

    // Planted again while running: the drag file lands in a real folder too.
    fs::remove_all(cache());
    fs::create_directory_symlink(victim, cache());
    Bytes png = encode_picture(5, 5, "png");
    auto id = insert(Copy("image", std::string(png.begin(), png.end())));
    ASSERT_TRUE(drag(id).ok);
    EXPECT_FALSE(fs::is_symlink(cache()));
    EXPECT_TRUE(fs::exists(cache() / ("pastorium-" + std::to_string(id) + ".png")));
    EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 2);
}

// A link standing where the drag file goes is replaced with a real file, and the file it pointed
// to keeps its contents. A single entry in the cache shows no temporary file was left behind.
TEST_F(DragOut, ALinkInTheDragFilesPlaceIsReplacedNotWrittenThrough) {
    fs::path victim = temp_.path() / "victim.txt";
    write_file(victim, "precious");
    Bytes png = encode_picture(5, 5, "png");
    auto id = insert(Copy("image", std::string(png.begin(), png.end())));
    fs::path file = cache() / ("pastorium-" + std::to_string(id) + ".png");
    fs::create_symlink(victim, file);
    ASSERT_TRUE(drag(id).ok);
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(read_file(file), std::string(png.begin(), png.end()));
    EXPECT_EQ(std::distance(fs::directory_iterator(cache()), fs::directory_iterator()), 1);  // no temporary left
}

class TrySamples : public CaptureTest {
protected:
    void SetUp() override { start_capture(fast_threads()); }
    std::int64_t count(const std::string& category) {
        return scalar("SELECT COUNT(*) FROM items WHERE category = '" + category + "'");
    }
};

// The sample constants' sizes are pinned here. One run puts one copy in each of the four tabs and
// refuses the card once. A second run adds nothing, since each sample repeats its tab's newest
// copy, and the card's refusal count rises to 2.
TEST_F(TrySamples, EachSampleLandsInItsTabAndTheCardIsRefused) {
    EXPECT_EQ(transfer::kSampleLink.size(), 36u);
    EXPECT_EQ(transfer::kSampleNoteText.size(), 222u);
    EXPECT_EQ(ok("try_samples"), Json());
    settle();
    for (const char* category : {"text", "image", "link", "file"}) EXPECT_EQ(count(category), 1) << category;
    EXPECT_EQ(call("guard_refused").json, R"([[null,"card",1]])");
    fs::path note = data_dir() / "samples" / "Pastorium sample.txt";
    EXPECT_EQ(read_file(note), transfer::kSampleNoteText);
    EXPECT_EQ(rows("SELECT data FROM items WHERE category = 'file'")[0][0], Json::array({note.string()}).dump());
    EXPECT_EQ(rows("SELECT preview FROM items WHERE category = 'link'")[0][0], "https://example.com/pastorium-sample");

    // Again: every sample repeats its category's newest copy; the card is refused again.
    EXPECT_EQ(ok("try_samples"), Json());
    settle();
    EXPECT_EQ(item_count(), 4);
    EXPECT_EQ(call("guard_refused").json, R"([[null,"card",2]])");
}

// Once the card kind is kept, the card lands in the text tab beside the text sample, and nothing
// is refused.
TEST_F(TrySamples, AKeptCardLandsInTheTextTab) {
    ok("guard_keep_kind", R"({"kind":"card"})");
    ok("try_samples");
    settle();
    EXPECT_EQ(count("text"), 2);
    EXPECT_EQ(call("guard_refused").json, "[]");
}

TEST_F(TrySamples, WhilePausedTheRunSucceedsAndNothingIsStored) {
    // A deadline at the largest int64 keeps capture paused for the whole test, so the run answers
    // success but stores nothing.
    capture_state().pause_deadline = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(ok("try_samples"), Json());
    settle();
    EXPECT_EQ(item_count(), 0);
}

// First a link in the note's place, then a linked samples folder. Each is replaced by a real file
// or folder, and neither target is written to.
TEST_F(TrySamples, LinksInTheSamplesFolderAreReplacedNotWrittenThrough) {
    fs::path victim = temp_.path() / "victim.txt";
    write_file(victim, "precious");
    fs::path folder = data_dir() / "samples";
    fs::create_directories(folder);
    fs::create_symlink(victim, folder / "Pastorium sample.txt");
    EXPECT_EQ(ok("try_samples"), Json());
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(folder / "Pastorium sample.txt"));
    EXPECT_EQ(read_file(folder / "Pastorium sample.txt"), transfer::kSampleNoteText);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // no temporary left

    fs::path victim_folder = temp_.path() / "victim-folder";
    fs::create_directories(victim_folder);
    fs::remove_all(folder);
    fs::create_directory_symlink(victim_folder, folder);
    EXPECT_EQ(ok("try_samples"), Json());
    EXPECT_TRUE(fs::is_empty(victim_folder));
    EXPECT_FALSE(fs::is_symlink(folder));
    EXPECT_EQ(read_file(folder / "Pastorium sample.txt"), transfer::kSampleNoteText);
    settle();
}

TEST_F(TrySamples, FailuresAnswerBeforeOrAtTheFailingWrite) {
    auto count_before = pasteboard().change_count();
    // A regular file where the samples folder belongs makes the run fail before any clipboard
    // write, so the change count stays the same.
    write_file(data_dir() / "samples", "a file where the folder should be");
    EXPECT_FALSE(rejected("try_samples").empty());
    EXPECT_EQ(pasteboard().change_count(), count_before);
    fs::remove(data_dir() / "samples");

    pasteboard().refuse_writes(true);
    EXPECT_EQ(rejected("try_samples"), R"(i18n:{"key":"error.try.clipboard","vars":{}})");
    // The refused first sample still counts as one change, and the run stops there.
    EXPECT_EQ(pasteboard().change_count(), count_before + 1);  // stopped at the first sample

    // A failure to find the data folder is answered with its own text.
    app_->fail_data_dir("no home folder");
    EXPECT_EQ(rejected("try_samples"), "no home folder");
}

}  // namespace
}  // namespace pastorium::capture_test
