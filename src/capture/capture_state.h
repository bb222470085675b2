#pragma once
// The values that capture shares with the commands and the desktop side for
// one run of the program. One record, kept in the shell's state registry, so
// every shell (and every test's shell) has its own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/guarded.h"
#include "guard/guard_state.h"

namespace pastorium::capture {

// The periods of the watch and of what follows a change. Tests shorten them.
struct CaptureOptions {
    std::chrono::milliseconds poll_interval{250};
    std::chrono::milliseconds settle{80};
    // Off: the record is registered but no thread watches; tests then run passes themselves.
    bool start_threads = true;
    // Where the line for a dropped copy goes; standard error when empty.
    std::function<void(std::string_view)> write_diagnostic;
};

// nullopt: nothing recorded; an inner nullopt: recorded, the application had no name.
using SourceSlot = std::optional<std::optional<std::string>>;

// The one-way notice line from the watch loop to the worker. Unbounded: a
// notice is only a count. Closing it ends both threads.
class NoticeChannel {
public:
    // False once the channel is closed.
    bool send();
    // Blocks for one notice; false once the channel is closed.
    bool receive();
    // Takes every waiting notice without blocking; answers how many.
    std::uint64_t drain();
    // Waits out the period; false when the channel closed meanwhile.
    bool sleep_for(std::chrono::milliseconds period);
    void close();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t pending_ = 0;
    bool closed_ = false;
};

// How far the watch loop and the worker have got, so a test can wait until
// every change made so far has been handled.
class WatchProgress {
public:
    void record_tick(std::int64_t change_count, bool sent_notice);
    void record_pass(std::uint64_t notices_taken);
    // True once a whole tick has run after the call, it has seen `change_count`
    // (or a later one), and every notice sent has been handled by a finished
    // pass; false after the timeout.
    bool wait_until_handled(std::int64_t change_count, std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::int64_t> seen_change_count_;
    std::uint64_t ticks_ = 0;
    std::uint64_t notices_sent_ = 0;
    std::uint64_t notices_handled_ = 0;
};

struct CaptureState {
    explicit CaptureState(CaptureOptions capture_options = {});
    ~CaptureState();
    CaptureState(const CaptureState&) = delete;
    CaptureState& operator=(const CaptureState&) = delete;

    const CaptureOptions options;

    // Written by the watch loop, taken by the worker once a pass.
    Guarded<SourceSlot> source_app_slot;
    std::atomic<std::uint32_t> privacy_skip_count{0};
    // The content_hash of the program's own last pasteboard write; 0 for none.
    std::atomic<std::uint64_t> self_write_hash{0};
    // The last other application that came to the front; 0 for none.
    std::atomic<std::int32_t> previous_app_pid{0};
    // 0 capturing; the largest value paused until resumed; else the pause's end.
    std::atomic<std::int64_t> pause_deadline{0};

    Guarded<guard::PrivacySkipTally> privacy_skip_tally;
    Guarded<guard::GuardRefusalTally> guard_refusal_tally;
    Guarded<guard::KeptGuardKinds> kept_guard_kinds;

    std::shared_ptr<NoticeChannel> notices = std::make_shared<NoticeChannel>();
    // Writes "capture: " and the reason a copy was dropped, one line.
    void report_dropped_copy(std::string_view reason) const;
    WatchProgress progress;
};

}  // namespace pastorium::capture
