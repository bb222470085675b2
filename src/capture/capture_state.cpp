/*
 * NoticeChannel counts notices from the watch loop to the worker under one mutex, and
 * WatchProgress counts ticks and finished passes so a waiter can tell when changes are handled.
 * Closing the channel, which the CaptureState destructor does, wakes every waiter and makes send
 * and receive return false from then on.
 */
#include "capture/capture_state.h"

#include <cstdio>
#include <utility>

namespace pastorium::capture {

bool NoticeChannel::send() {
    {
        std::lock_guard lock(mutex_);
        // A notice sent after close is neither counted nor woken for.
        if (closed_) return false;
        ++pending_;
    }
    wake_.notify_all();
    return true;
}

bool NoticeChannel::receive() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return closed_ || pending_ > 0; });
    // Closing wins over waiting notices: any still pending are left untaken.
    if (closed_) return false;
    --pending_;
    return true;
}

std::uint64_t NoticeChannel::drain() {
    std::lock_guard lock(mutex_);
    // With 3 notices pending this answers 3 and leaves 0.
    return std::exchange(pending_, 0);
}

bool NoticeChannel::sleep_for(std::chrono::milliseconds period) {
    std::unique_lock lock(mutex_);
    // Resumes for the time left when woken by a notice.
    return !wake_.wait_for(lock, period, [&] { return closed_; });
}

void NoticeChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
}

void WatchProgress::record_tick(std::int64_t change_count, bool sent_notice) {
    {
        std::lock_guard lock(mutex_);
        seen_change_count_ = change_count;
        ++ticks_;
        if (sent_notice) ++notices_sent_;
    }
    changed_.notify_all();
}

void WatchProgress::record_pass(std::uint64_t notices_taken) {
    {
        std::lock_guard lock(mutex_);
        notices_handled_ += notices_taken;
    }
    changed_.notify_all();
}

bool WatchProgress::wait_until_handled(std::int64_t change_count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The tick running now may have read before the call; the one after it has not.
    std::uint64_t first_tick = ticks_ + 2;
    return changed_.wait_for(lock, timeout, [&] {
        // seen_change_count_ is empty until the first tick, so no wait can succeed before one.
        return ticks_ >= first_tick && seen_change_count_ && *seen_change_count_ >= change_count && notices_handled_ >= notices_sent_;
    });
}

void CaptureState::report_dropped_copy(std::string_view reason) const {
    std::string line = "capture: " + std::string(reason) + "\n";
    if (options.write_diagnostic) {
        options.write_diagnostic(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

CaptureState::CaptureState(CaptureOptions capture_options) : options(capture_options) {}

// The threads hold the record weakly; closing the channel lets them end with it.
CaptureState::~CaptureState() { notices->close(); }

}  // namespace pastorium::capture
