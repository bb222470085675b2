#pragma once
// The store rating prompt: put-backs and days of use counted in the
// preferences, and the decision whether this is the moment to ask.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/guarded.h"
#include "common/result.h"
#include "store/sqlite.h"

namespace pastorium::desktop {

inline constexpr const char* kRatingPutBacksPref = "rating.put_backs";
inline constexpr const char* kRatingDaysPref = "rating.days";
inline constexpr const char* kRatingLastDayPref = "rating.last_day";
inline constexpr const char* kRatingAskedPref = "rating.asked";
inline constexpr const char* kRatingVersionPref = "rating.version";

inline constexpr std::int64_t kAskAfterPutBacks = 20;
inline constexpr std::int64_t kAskAfterDays = 5;
inline constexpr std::int64_t kAskWindowSeconds = 31'536'000;
inline constexpr std::size_t kMaxAsksInWindow = 3;
inline constexpr std::int64_t kSecondsPerDay = 86'400;

struct RatingState {
    std::int64_t put_backs = 0;
    std::int64_t days = 0;
    std::int64_t last_day = 0;
    std::vector<std::int64_t> asked;  // oldest first
    std::string asked_version;
};

// Whether this build was installed from a store. Linux has none, so false,
// unless a test has set the answer.
bool is_store_build();
void set_store_build_answer_for_tests(std::optional<bool> answer);

// A signed decimal with an optional sign and nothing else, or nothing.
std::optional<std::int64_t> parse_pref_number(std::string_view text);

// The caller holds the connection's lock. Absent or unreadable values read as
// the empty text, or 0.
std::string read_pref(store::Connection& connection, std::string_view key);
std::int64_t read_pref_int(store::Connection& connection, std::string_view key);
RatingState load_rating_state(store::Connection& connection);
Result<void> save_rating_state(const RatingState& state, store::Connection& connection);

// Counts one successful put-back; never fails (a poisoned lock or a failed
// save leaves the counters as they were).
void count_put_back(Guarded<store::Connection>& db);

// Whether the stored counters call for an ask at `now`.
bool rating_due(const RatingState& state, std::int64_t now, bool store_build, std::string_view version);

// Decides under the lock and, when it is the moment, records the ask.
// Answers whether to ask, or the poisoned-lock or database text.
Result<bool> take_rating_moment(Guarded<store::Connection>& db, std::string_view version);

}  // namespace pastorium::desktop
