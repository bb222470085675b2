#pragma once
// What the privacy guard counts into and consults: the tallies of skipped and
// refused copies for this run, the kinds the user keeps until quit, and the
// never-capture list kept in the preferences.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/guarded.h"
#include "guard/detectors.h"
#include "store/sqlite.h"

namespace pastorium::guard {

// An application's name as counted: trimmed, none when missing or empty.
using SourceName = std::optional<std::string>;

using PrivacySkipTally = std::map<SourceName, std::uint32_t>;
using GuardRefusalTally = std::map<std::pair<SourceName, GuardKind>, std::uint32_t>;
using KeptGuardKinds = std::vector<GuardKind>;

inline constexpr std::string_view kNeverCapturePref = "never_capture";
inline constexpr std::string_view kGuardIbanPref = "guard_iban";

SourceName source_name(const std::optional<std::string>& raw_name);

// Counts wrap to 0 past 4,294,967,295. A poisoned lock leaves the tally as it is.
void count_privacy_skip(Guarded<PrivacySkipTally>& tally, const SourceName& source);
void count_guard_refusal(Guarded<GuardRefusalTally>& tally, const SourceName& source, GuardKind kind);
// The sum of all refusal counts, wrapping; 0 when the lock is poisoned.
std::uint32_t guard_refusal_total(Guarded<GuardRefusalTally>& tally);

// The rows as compact JSON arrays in the page's order; "[]" when the lock is poisoned.
std::string privacy_skip_rows_json(Guarded<PrivacySkipTally>& tally);
std::string guard_refusal_rows_json(Guarded<GuardRefusalTally>& tally);

// Adds the kind once; a poisoned lock adds nothing.
void keep_guard_kind(Guarded<KeptGuardKinds>& kept, GuardKind kind);
// A poisoned lock counts as not kept.
bool is_kept(Guarded<KeptGuardKinds>& kept, GuardKind kind);

// The caller holds the connection's lock. Never fails: an absent, unreadable or
// malformed preference reads as the empty list.
std::vector<std::string> load_never_capture(store::Connection& connection);
// Only the exact text "1" is on; anything else, and an error, is off.
bool load_guard_iban(store::Connection& connection);

// Whether the front application (trimmed) is listed, ignoring ASCII case.
bool is_never_capture(const std::vector<std::string>& list, const std::optional<std::string>& front_app_name);

// Removes every entry equal to `trimmed_name` ignoring ASCII case; when `never`
// is set, appends it and sorts stably by the full lower-case forms.
std::vector<std::string> edit_never_capture(std::vector<std::string> list, const std::string& trimmed_name, bool never);

std::string never_capture_json(const std::vector<std::string>& list);

}  // namespace pastorium::guard
