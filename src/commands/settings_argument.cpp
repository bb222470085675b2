#include "commands/settings_argument.h"

#include <array>

namespace pastorium::commands {
namespace {

constexpr const char* kExpected = "struct CategorySettings";
constexpr std::array<const char*, 5> kFields = {"category", "max_items", "max_mb", "persist", "keep_secs"};

Result<std::optional<std::int64_t>> read_limit(const Json& value) {
    if (value.is_null()) return std::optional<std::int64_t>();
    ASSIGN_OR_RETURN(number, read_i64(value));
    return std::optional<std::int64_t>(*number);
}

// Stores one field's value; answers an error in the reader's wording.
Result<void> read_field(std::size_t field, const Json& value, store::CategorySettings& settings) {
    switch (field) {
        case 0: {
            ASSIGN_OR_RETURN(category, read_string(value));
            settings.category = std::move(category).value();
            return success();
        }
        case 3: {
            ASSIGN_OR_RETURN(persist, read_bool(value));
            settings.persist = *persist;
            return success();
        }
        default: {
            ASSIGN_OR_RETURN(limit, read_limit(value));
            (field == 1 ? settings.max_items : field == 2 ? settings.max_mb : settings.keep_secs) = *limit;
            return success();
        }
    }
}

}  // namespace

Result<store::CategorySettings> decode_category_settings(const Json& value,
                                                         const std::set<std::string>& repeated_members) {
    store::CategorySettings settings;
    if (value.is_array()) {
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (i >= value.size())
                return make_error("invalid length " + std::to_string(value.size()) + ", expected " + kExpected +
                                  " with 5 elements");
            RETURN_IF_ERROR(read_field(i, value[i], settings));
        }
        if (value.size() > kFields.size())
            return make_error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        return settings;
    }
    if (!value.is_object()) return make_error(invalid_type(value, kExpected));

    std::array<bool, 5> seen{};
    for (const auto& [name, member] : value.items()) {
        std::size_t field = 0;
        while (field < kFields.size() && name != kFields[field]) ++field;
        if (field == kFields.size()) continue;
        // Only the last of repeated members is kept, so the repeat is reported
        // before that value is read.
        if (repeated_members.count(name)) return make_error("duplicate field `" + name + "`");
        RETURN_IF_ERROR(read_field(field, member, settings));
        seen[field] = true;
    }
    if (!seen[0]) return make_error("missing field `category`");
    if (!seen[3]) return make_error("missing field `persist`");
    return settings;
}

}  // namespace pastorium::commands
