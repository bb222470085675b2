/*
 * Decodes one category's rule settings from a JSON argument in either of two shapes. An array
 * gives the fields by position, in kRuleFields order. An object gives them by name, skips names it
 * does not know and refuses names listed as repeated. read_field dispatches on each field's member
 * pointer to store a text, an optional limit or a flag, and is_required tells which fields an
 * object may leave out.
 */
#include "commands/settings_argument.h"

#include <algorithm>
#include <array>

#include "common/overloaded.h"

namespace pastorium::commands {
namespace {

// The expected type's name, used in the length and type error texts.
constexpr const char* kExpected = "struct CategorySettings";
using store::kRuleFields;

// Stores one field's value; answers an error in the reader's wording.
Result<void> read_field(const store::RuleField& field, const Json& value, store::CategorySettings& settings) {
    return std::visit(Overloaded{[&](std::string store::CategorySettings::*text) -> Result<void> {
                                     ASSIGN_OR_RETURN(read, read_string(value));
                                     settings.*text = std::move(read).value();
                                     return success();
                                 },
                                 [&](std::optional<std::int64_t> store::CategorySettings::*limit) -> Result<void> {
                                     // A JSON null clears the limit instead of being read as an
                                     // integer.
                                     if (value.is_null()) {
                                         settings.*limit = std::nullopt;
                                         return success();
                                     }
                                     ASSIGN_OR_RETURN(read, read_i64(value));
                                     settings.*limit = *read;
                                     return success();
                                 },
                                 [&](bool store::CategorySettings::*flag) -> Result<void> {
                                     ASSIGN_OR_RETURN(read, read_bool(value));
                                     settings.*flag = *read;
                                     return success();
                                 }},
                      field.member);
}

// Limits may be left out; the category and the survive switch may not.
bool is_required(const store::RuleField& field) {
    // Fields whose member is an optional limit may be left out; every text and flag field is
    // required.
    return !std::holds_alternative<std::optional<std::int64_t> store::CategorySettings::*>(field.member);
}

}  // namespace

Result<store::CategorySettings> decode_category_settings(const Json& value,
                                                         const std::set<std::string>& repeated_members) {
    store::CategorySettings settings;
    if (value.is_array()) {
        for (std::size_t i = 0; i < kRuleFields.size(); ++i) {
            // With too few elements, the fields before the gap are read first. So three values for
            // five fields fail at index 3 with "invalid length 3, ... with 5 elements", unless an
            // earlier value was already refused.
            if (i >= value.size())
                return make_error("invalid length " + std::to_string(value.size()) + ", expected " + kExpected +
                                  " with " + std::to_string(kRuleFields.size()) + " elements");
            RETURN_IF_ERROR(read_field(kRuleFields[i], value[i], settings));
        }
        // Extra elements are checked only after every field is read, so six well-formed values
        // fail here with "invalid length 6".
        if (value.size() > kRuleFields.size())
            return make_error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        return settings;
    }
    // Any shape other than array or object is answered with the reader's type error.
    if (!value.is_object()) return make_error(invalid_type(value, kExpected));

    std::array<bool, kRuleFields.size()> seen{};
    for (const auto& [name, member] : value.items()) {
        const std::string& key = name;  // clang before 16 cannot capture a structured binding
        auto field = std::find_if(kRuleFields.begin(), kRuleFields.end(),
                                  [&](const store::RuleField& candidate) { return key == candidate.name; });
        // Unknown members are skipped, so they are never checked for repeats either.
        if (field == kRuleFields.end()) continue;
        // Only the last of repeated members is kept, so the repeat is reported
        // before that value is read.
        if (repeated_members.count(name)) return make_error("duplicate field `" + name + "`");
        RETURN_IF_ERROR(read_field(*field, member, settings));
        // Marks the field by its index in kRuleFields for the required check below.
        seen[static_cast<std::size_t>(field - kRuleFields.begin())] = true;
    }
    // Only required fields are checked here; a limit that was left out keeps whatever a default
    // CategorySettings holds.
    for (std::size_t i = 0; i < kRuleFields.size(); ++i) {
        if (!seen[i] && is_required(kRuleFields[i]))
            return make_error(std::string("missing field `") + kRuleFields[i].name + "`");
    }
    return settings;
}

}  // namespace pastorium::commands
