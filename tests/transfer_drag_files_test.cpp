// The files behind a drag: written under the copy's id in the drag cache, and removed after it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "picture_bytes.h"
#include "transfer/data_files.h"
#include "transfer/drag_files.h"

namespace pastorium::transfer {
namespace {

using namespace content;
using namespace test_support;

// Each test gets its own folder under the temporary directory, named by process id and test name
// so runs do not collide. It is emptied before use, which clears anything an earlier run left, and
// removed after.
class DragFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("pastorium-drag-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A missing file yields an empty vector, since the stream then gives no characters.
    static Bytes read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

    // Waits at most 5 s for every path to be gone (links not followed).
    static bool wait_until_gone(const std::vector<std::filesystem::path>& paths) {
        // Polls every 10 ms. The check runs once more after the loop, so a removal at the very
        // deadline still counts.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto any_left = [&] {
            std::error_code ignored;
            return std::any_of(paths.begin(), paths.end(), [&](const auto& path) {
                // symlink_status keeps a broken link counting as present. The error code keeps a
                // path that vanishes mid-check from throwing.
                return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
            });
        };
        while (any_left() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !any_left();
    }

    // Counts the threads as the entries under /proc/self/task, a Linux-only listing.
    static std::size_t thread_count() {
        auto tasks = std::filesystem::directory_iterator("/proc/self/task");
        return static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator{}));
    }

    std::filesystem::path dir_;
};

// Files are named pastorium-<id>.<extension> after the picture's kind. A DIB is written as a whole
// BMP file, the same bytes dib_to_bmp makes.
TEST_F(DragFilesTest, WritesPicturesUnderTheCopysId) {
    Bytes png = encode(3, 3, "png");
    auto png_path = write_drag_file(png, dir_, 42);
    ASSERT_TRUE(png_path.ok()) << png_path.error();
    EXPECT_EQ(png_path->filename(), "pastorium-42.png");
    EXPECT_EQ(read_file(*png_path), png);

    Bytes dib = dib24(4, 2);
    auto bmp_path = write_drag_file(dib, dir_, 7);
    ASSERT_TRUE(bmp_path.ok());
    EXPECT_EQ(bmp_path->filename(), "pastorium-7.bmp");
    EXPECT_EQ(read_file(*bmp_path), *dib_to_bmp(dib));

    // A negative id keeps its minus sign, giving a double hyphen, and JPEG takes the extension
    // jpg.
    EXPECT_EQ(drag_file_name(-3, ImageKind::Tiff), "pastorium--3.tiff");
    EXPECT_EQ(drag_file_name(5, ImageKind::Jpeg), "pastorium-5.jpg");

    // Dragging again rewrites the same file.
    Bytes smaller = encode(1, 1, "png");
    // The 1 x 1 PNG is shorter than the 3 x 3 one, so equality shows no tail of the old file is
    // left.
    ASSERT_TRUE(write_drag_file(smaller, dir_, 42).ok());
    EXPECT_EQ(read_file(*png_path), smaller);
}

TEST_F(DragFilesTest, RefusesUnreadablePicturesAndReportsFileErrors) {
    // A GIF signature and nine bytes that begin like a 40-byte DIB header are both refused with
    // the same message, and nothing lands in the folder.
    for (const Bytes& bytes : {Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, Bytes{40, 0, 0, 0, 0, 0, 0, 0, 0}}) {
        auto written = write_drag_file(bytes, dir_, 1);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), "unreadable image");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
    // A missing destination folder gives an error whose text is only checked to be non-empty.
    auto missing = write_drag_file(encode(1, 1, "png"), dir_ / "no" / "such", 1);
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error().empty());
}

TEST_F(DragFilesTest, CacheFolderIsMadeAndClearedOfRegularFilesOnly) {
    // The cache is a drag-cache folder under the given data folder, made if it is not there.
    auto cache = drag_cache_dir(dir_ / "data");
    ASSERT_TRUE(cache.ok());
    EXPECT_EQ(*cache, dir_ / "data" / "drag-cache");
    EXPECT_TRUE(std::filesystem::is_directory(*cache));
    touch(*cache / "pastorium-1.png");
    touch(*cache / "stray");
    std::filesystem::create_directories(*cache / "sub");
    touch(*cache / "sub" / "kept");
    touch(dir_ / "outside");
    std::filesystem::create_symlink(dir_ / "outside", *cache / "link-to-file");
    std::filesystem::create_symlink(dir_ / "gone", *cache / "broken-link");

    // The regular file, the stray and the link to a file go; only the link is removed, not its
    // target. The subfolder with its contents stays, and so does the broken link.
    clear_drag_cache(*cache);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(*cache)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"broken-link", "sub"}));
    EXPECT_TRUE(std::filesystem::exists(*cache / "sub" / "kept"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "outside"));  // the link went, not its target

    clear_drag_cache(dir_ / "never-made");  // no error to report, nothing happens
}

// The sweep goes on past every entry it cannot read, list or remove.
TEST_F(DragFilesTest, TheSweepGoesOnPastEntriesThatFail) {
    // The sweep is fed a listing in place of reading the folder. nullopt entries turn into errors,
    // "missing" names nothing present, "sub" is a folder and "link" points outside.
    touch(dir_ / "a");
    touch(dir_ / "b");
    touch(dir_ / "c");
    touch(dir_ / "outside");
    std::filesystem::create_directories(dir_ / "folder" / "sub");
    std::filesystem::path cache = dir_ / "folder";
    touch(cache / "x");
    touch(cache / "y");
    touch(cache / "z");
    std::filesystem::create_symlink(dir_ / "outside", cache / "link");
    const std::vector<std::optional<std::string>> listing = {"x", std::nullopt, "missing", "sub", std::nullopt,
                                                             "link", "y", std::nullopt, "z"};
    std::size_t next = 0;
    int fd = ::open(cache.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // The listing returns nullopt once used up and otherwise a name or an error. The sweep must
    // keep asking after each error.
    remove_regular_entries(fd, [&]() -> std::optional<Result<std::string>> {
        if (next == listing.size()) return std::nullopt;
        const auto& entry = listing[next++];
        if (!entry) return Result<std::string>(make_error("Input/output error"));
        return Result<std::string>(*entry);
    });
    ::close(fd);
    // All nine entries were consumed, so no failure stopped the sweep early. x, y, z and the link
    // went, while sub and the link's outside target stay.
    EXPECT_EQ(next, listing.size());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(cache)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"sub"});
    EXPECT_TRUE(std::filesystem::exists(dir_ / "outside"));
}

TEST_F(DragFilesTest, AFailedWriteLeavesNoPartialFile) {
    auto cache = drag_cache_dir(dir_ / "data");
    ASSERT_TRUE(cache.ok());
    // A folder in the file's place: the rename fails after the bytes were written.
    std::filesystem::create_directories(*cache / "pastorium-7.png" / "inside");
    auto written = write_drag_file(encode(2, 2, "png"), *cache, 7);
    ASSERT_FALSE(written.ok());
    EXPECT_FALSE(written.error().empty());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(*cache)) left.push_back(entry.path().filename());
    // Only the blocking folder is left, so the written bytes did not stay behind under another
    // name.
    EXPECT_EQ(left, std::vector<std::string>{"pastorium-7.png"});
    // A file already there is replaced whole.
    std::filesystem::remove_all(*cache / "pastorium-7.png");
    touch(*cache / "pastorium-7.png");
    Bytes png = encode(3, 3, "png");
    ASSERT_TRUE(write_drag_file(png, *cache, 7).ok());
    EXPECT_EQ(read_file(*cache / "pastorium-7.png"), png);
}

// A regular file named drag-cache is refused. A link in that place, even one to a missing target,
// is replaced by a real folder, and the target is not created.
TEST_F(DragFilesTest, OnlyALinkInTheCacheFoldersPlaceIsReplaced) {
    std::filesystem::create_directories(dir_ / "data");
    touch(dir_ / "data" / "drag-cache");
    auto refused = drag_cache_dir(dir_ / "data");
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(refused.error().empty());
    std::filesystem::remove(dir_ / "data" / "drag-cache");
    std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "data" / "drag-cache");
    auto replaced = drag_cache_dir(dir_ / "data");
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    // symlink_status looks at the entry itself, so this proves a real folder and not a link to
    // one.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(*replaced)));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere"));
}

// The broken link is dropped because what it points at is missing. Folders are kept, and the order
// is kept too.
TEST_F(DragFilesTest, KeepsOnlyPathsThatExist) {
    touch(dir_ / "a");
    std::filesystem::create_symlink(dir_ / "missing", dir_ / "broken");
    std::vector<std::string> paths = {dir_ / "a", dir_ / "missing", dir_ / "broken", dir_.string()};
    EXPECT_EQ(keep_existing_paths(paths), (std::vector<std::string>{dir_ / "a", dir_.string()}));
}

TEST_F(DragFilesTest, ReapersRemoveTheirFileAfterTheDelay) {
    touch(dir_ / "one");
    touch(dir_ / "two");
    // Calling the returned callback schedules both removals 50 ms ahead rather than removing at
    // once.
    auto finished = drag_finished_callback({dir_ / "one", dir_ / "two"}, std::chrono::milliseconds(50));
    finished();
    EXPECT_TRUE(std::filesystem::exists(dir_ / "one"));  // not yet
    EXPECT_TRUE(wait_until_gone({dir_ / "one", dir_ / "two"}));
    // An empty list and a path already gone must neither fail nor hang.
    drag_finished_callback({}, std::chrono::milliseconds(0))();  // nothing to remove
    drag_finished_callback({dir_ / "already-gone"}, std::chrono::milliseconds(0))();
}

// Every ended drag is served by the one reaper: the threads do not grow with the drags.
TEST_F(DragFilesTest, ManyEndedDragsShareOneReaperThread) {
    // There are 300 files, each ended with its own callback and a 300 ms delay. One extra thread
    // is allowed, for a reaper the first of them may start.
    std::filesystem::create_directories(dir_ / "cache");
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 300; ++i) {
        files.push_back(dir_ / "cache" / ("pastorium-" + std::to_string(i) + ".png"));
        touch(files.back());
    }
    std::size_t threads_before = thread_count();
    for (const auto& file : files) drag_finished_callback({file}, std::chrono::milliseconds(300))();
    EXPECT_LE(thread_count(), threads_before + 1);
    // This check relies on the loop finishing inside the 300 ms delay.
    EXPECT_TRUE(std::filesystem::exists(files.front()));  // not before its time
    EXPECT_TRUE(wait_until_gone(files));
    EXPECT_LE(thread_count(), threads_before + 1);
}

// A drag cache swapped for a link within the lifetime: the removal happens by
// name inside the folder opened without following links, so nothing outside goes.
TEST_F(DragFilesTest, ACacheSwappedForALinkKeepsTheLinkedFolderWhole) {
    // Both removals are scheduled before the cache is renamed away and a directory link to outside
    // is put in its place.
    auto cache = drag_cache_dir(dir_ / "data");
    ASSERT_TRUE(cache.ok());
    touch(*cache / "pastorium-1.png");
    std::filesystem::create_directories(dir_ / "outside");
    touch(dir_ / "outside" / "pastorium-1.png");
    touch(dir_ / "marker");
    drag_finished_callback({*cache / "pastorium-1.png"}, std::chrono::milliseconds(100))();
    drag_finished_callback({dir_ / "marker"}, std::chrono::milliseconds(100))();
    std::filesystem::rename(*cache, dir_ / "data" / "moved-away");
    std::filesystem::create_directory_symlink(dir_ / "outside", *cache);
    // Due in order: once the later marker is gone the drag file's turn has passed.
    ASSERT_TRUE(wait_until_gone({dir_ / "marker"}));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "outside" / "pastorium-1.png"));
}

}  // namespace
}  // namespace pastorium::transfer
