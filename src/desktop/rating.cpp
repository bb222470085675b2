/*
 * Keeps the rating prompt's counters in five preference rows and decides when to ask.
 * load_rating_state and save_rating_state convert between those rows and RatingState.
 * count_put_back and take_rating_moment each load, change and save under one hold of the database
 * lock, so concurrent callers cannot lose counts. rating_due is a pure test of the loaded state.
 */
#include "desktop/rating.h"

#include <atomic>
#include <charconv>

#include "common/clock.h"
#include "common/unicode.h"
#include "store/database.h"

namespace pastorium::desktop {
namespace {

// -1 unset, 0 false, 1 true.
std::atomic<int> store_build_answer{-1};

std::string join_times(const std::vector<std::int64_t>& times) {
    std::string joined;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (i) joined += ',';
        joined += std::to_string(times[i]);
    }
    return joined;
}

// For example, now 40,000,000 and asked_at 10,000,000 give 30,000,000 seconds, which is inside the
// 365-day window. A time ahead of now gives a negative difference and also counts as inside.
bool inside_window(std::int64_t now, std::int64_t asked_at) {
    std::int64_t elapsed = 0;
    // An overflow means a time far in the past (outside) or far in the future (inside).
    if (__builtin_sub_overflow(now, asked_at, &elapsed)) return asked_at > 0;
    return elapsed < kAskWindowSeconds;
}

}  // namespace

// Only a stored 1 answers true; the unset value -1 reads as false.
bool is_store_build() {
    int answer = store_build_answer.load(std::memory_order_acquire);
    return answer == 1;
}

void set_store_build_answer_for_tests(std::optional<bool> answer) {
    store_build_answer.store(answer ? (*answer ? 1 : 0) : -1, std::memory_order_release);
}

// from_chars takes a leading minus but not a plus, so one plus is stripped here. "+-5" is refused
// rather than read as -5. Empty text, values out of range and trailing characters give nothing.
std::optional<std::int64_t> parse_pref_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string read_pref(store::Connection& connection, std::string_view key) {
    auto stored = store::query_pref(connection, key);
    // A failed query and a missing row both read as the empty text, which read_pref_int turns into
    // 0.
    if (!stored || !*stored) return "";
    return std::move(**stored);
}

std::int64_t read_pref_int(store::Connection& connection, std::string_view key) {
    return parse_pref_number(read_pref(connection, key)).value_or(0);
}

RatingState load_rating_state(store::Connection& connection) {
    RatingState state;
    state.put_backs = read_pref_int(connection, kRatingPutBacksPref);
    state.days = read_pref_int(connection, kRatingDaysPref);
    state.last_day = read_pref_int(connection, kRatingLastDayPref);
    std::string asked = read_pref(connection, kRatingAskedPref);
    // Each comma-separated field is trimmed, and fields that do not parse are dropped. "100,
    // x,200" loads as 100 and 200, and an empty pref loads as no asks.
    std::string_view rest = asked;
    for (;;) {
        auto comma = rest.find(',');
        if (auto time = parse_pref_number(unicode::trim_white_space(rest.substr(0, comma))))
            state.asked.push_back(*time);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    state.asked_version = read_pref(connection, kRatingVersionPref);
    return state;
}

Result<void> save_rating_state(const RatingState& state, store::Connection& connection) {
    const std::pair<const char*, std::string> values[] = {
        {kRatingPutBacksPref, std::to_string(state.put_backs)},
        {kRatingDaysPref, std::to_string(state.days)},
        {kRatingLastDayPref, std::to_string(state.last_day)},
        {kRatingAskedPref, join_times(state.asked)},
        {kRatingVersionPref, state.asked_version},
    };
    // Stops at the first failed write and returns it; the later rows are not written.
    for (const auto& [key, value] : values)
        if (auto written = store::write_pref(connection, key, value); !written) return written;
    return success();
}

void count_put_back(Guarded<store::Connection>& db) {
    auto held = db.lock();
    if (held.poisoned()) return;
    RatingState state = load_rating_state(*held);
    std::int64_t now = clock::now();
    state.put_backs += 1;
    // Counts whole days: now 172800 falls on day 2. Further put-backs that same day leave `days`
    // alone, so it counts distinct days of use.
    std::int64_t today = now / kSecondsPerDay;
    if (today != state.last_day) {
        state.days += 1;
        state.last_day = today;
    }
    (void)save_rating_state(state, *held);
}

bool rating_due(const RatingState& state, std::int64_t now, bool store_build, std::string_view version) {
    if (!store_build) return false;
    if (state.put_backs < kAskAfterPutBacks) return false;
    if (state.days < kAskAfterDays) return false;
    // An ask already made for this version blocks any further ask until the version changes.
    if (state.asked_version == version) return false;
    std::size_t recent = 0;
    for (std::int64_t asked_at : state.asked)
        if (inside_window(now, asked_at)) ++recent;
    return recent < kMaxAsksInWindow;
}

Result<bool> take_rating_moment(Guarded<store::Connection>& db, std::string_view version) {
    auto held = db.lock();
    // Unlike count_put_back, this reports a poisoned lock.
    if (held.poisoned()) return make_error(kPoisonedLock);
    RatingState state = load_rating_state(*held);
    if (!rating_due(state, clock::now(), is_store_build(), version)) return false;
    // Resets the counters, so the next ask again needs 20 put-backs on 5 days, and keeps only the
    // three newest ask times.
    state.put_backs = 0;
    state.days = 0;
    state.last_day = 0;
    state.asked.push_back(clock::now());
    while (state.asked.size() > kMaxAsksInWindow) state.asked.erase(state.asked.begin());
    state.asked_version = std::string(version);
    if (auto saved = save_rating_state(state, *held); !saved) return std::move(saved).take_error();
    return true;
}

}  // namespace pastorium::desktop
