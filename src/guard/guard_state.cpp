#include "guard/guard_state.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/unicode.h"
#include "store/database.h"

namespace pastorium::guard {
namespace {

using Json = nlohmann::json;

Json source_json(const SourceName& source) { return source ? Json(*source) : Json(nullptr); }

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Known sources first, then larger counts, then names bytewise.
int compare_rows(const SourceName& a_source, std::uint32_t a_count, const SourceName& b_source,
                 std::uint32_t b_count) {
    if (a_source.has_value() != b_source.has_value()) return a_source.has_value() ? -1 : 1;
    if (a_count != b_count) return a_count > b_count ? -1 : 1;
    if (a_source && *a_source != *b_source) return *a_source < *b_source ? -1 : 1;
    return 0;
}

}  // namespace

SourceName source_name(const std::optional<std::string>& raw_name) {
    if (!raw_name) return std::nullopt;
    auto trimmed = unicode::trim_white_space(*raw_name);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

void count_privacy_skip(Guarded<PrivacySkipTally>& tally, const SourceName& source) {
    auto held = tally.lock();
    if (held.poisoned()) return;
    (*held)[source] += 1;  // unsigned: wraps to 0
}

void count_guard_refusal(Guarded<GuardRefusalTally>& tally, const SourceName& source, GuardKind kind) {
    auto held = tally.lock();
    if (held.poisoned()) return;
    (*held)[{source, kind}] += 1;
}

std::uint32_t guard_refusal_total(Guarded<GuardRefusalTally>& tally) {
    auto held = tally.lock();
    if (held.poisoned()) return 0;
    std::uint32_t total = 0;
    for (const auto& [key, count] : *held) total += count;
    return total;
}

std::string privacy_skip_rows_json(Guarded<PrivacySkipTally>& tally) {
    std::vector<std::pair<SourceName, std::uint32_t>> rows;
    {
        auto held = tally.lock();
        if (held.poisoned()) return "[]";
        rows.assign(held->begin(), held->end());
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return compare_rows(a.first, a.second, b.first, b.second) < 0;
    });
    Json out = Json::array();
    for (const auto& [source, count] : rows) out.push_back(Json::array({source_json(source), count}));
    return compact(out);
}

std::string guard_refusal_rows_json(Guarded<GuardRefusalTally>& tally) {
    struct Row {
        SourceName source;
        GuardKind kind;
        std::uint32_t count;
    };
    std::vector<Row> rows;
    {
        auto held = tally.lock();
        if (held.poisoned()) return "[]";
        for (const auto& [key, count] : *held) rows.push_back({key.first, key.second, count});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        int order = compare_rows(a.source, a.count, b.source, b.count);
        if (order != 0) return order < 0;
        return static_cast<int>(a.kind) < static_cast<int>(b.kind);
    });
    Json out = Json::array();
    for (const Row& row : rows)
        out.push_back(Json::array({source_json(row.source), std::string(guard_kind_text(row.kind)), row.count}));
    return compact(out);
}

void keep_guard_kind(Guarded<KeptGuardKinds>& kept, GuardKind kind) {
    auto held = kept.lock();
    if (held.poisoned()) return;
    if (std::find(held->begin(), held->end(), kind) == held->end()) held->push_back(kind);
}

bool is_kept(Guarded<KeptGuardKinds>& kept, GuardKind kind) {
    auto held = kept.lock();
    if (held.poisoned()) return false;
    return std::find(held->begin(), held->end(), kind) != held->end();
}

std::vector<std::string> load_never_capture(store::Connection& connection) {
    auto stored = store::query_pref(connection, kNeverCapturePref);
    if (!stored || !*stored) return {};
    Json value = Json::parse(**stored, nullptr, false);
    if (value.is_discarded() || !value.is_array()) return {};
    std::vector<std::string> names;
    for (const auto& element : value) {
        if (!element.is_string()) return {};
        names.push_back(element.get<std::string>());
    }
    return names;
}

bool load_guard_iban(store::Connection& connection) {
    auto stored = store::query_pref(connection, kGuardIbanPref);
    return stored && *stored && **stored == "1";
}

bool is_never_capture(const std::vector<std::string>& list, const std::optional<std::string>& front_app_name) {
    if (!front_app_name) return false;
    auto trimmed = unicode::trim_white_space(*front_app_name);
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& entry) { return unicode::equals_ignore_ascii_case(entry, trimmed); });
}

std::vector<std::string> edit_never_capture(std::vector<std::string> list, const std::string& trimmed_name, bool never) {
    std::erase_if(list, [&](const std::string& entry) { return unicode::equals_ignore_ascii_case(entry, trimmed_name); });
    if (!never) return list;
    list.push_back(trimmed_name);
    if (list.size() < 2) return list;
    std::vector<std::pair<std::string, std::string>> keyed;
    for (auto& name : list) keyed.emplace_back(unicode::lower_full(name), std::move(name));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    list.clear();
    for (auto& [key, name] : keyed) list.push_back(std::move(name));
    return list;
}

std::string never_capture_json(const std::vector<std::string>& list) {
    return compact(Json(list));
}

}  // namespace pastorium::guard
