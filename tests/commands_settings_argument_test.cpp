// The rule that set_settings takes, as an object or as an array in the fields' order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"

namespace pastorium::app_test {
namespace {

// Each case wraps a settings text in the settings argument. An accepted one answers null, and a
// refused one answers the invalid_args detail and leaves get_settings exactly as it was before the
// call.
TEST_F(Dispatch, SettingsArgumentDecoding) {
    struct Case {
        std::string settings;
        std::string detail;  // empty: accepted
    };
    // Unknown fields are ignored, and so are repeats inside them, but a known field given twice is
    // refused even when both values are equal. The array form needs all five fields in order:
    // category, max_items, max_mb, persist, keep_secs. Four elements give "invalid length 4", and
    // a sixth element gives "expected fewer elements". An empty object names category first, and
    // keep_secs at 2^64−1 is out of range for i64.
    const std::vector<Case> cases = {
        {R"({"keep_secs":null,"persist":true,"max_mb":null,"max_items":7,"category":"text"})", ""},
        {R"({"category":"text","persist":false})", ""},
        {R"({"category":"text","persist":true,"colour":"red","max_items":7,"extra":{"a":[1]}})", ""},
        {R"({"category":"text","persist":true,"colour":1,"colour":2})", ""},
        {R"({"category":"text","persist":true,"extra":{"persist":1,"persist":2}})", ""},
        {R"(["text",7,null,true,null])", ""},
        {R"({"persist":true})", "missing field `category`"},
        {R"({"category":"text"})", "missing field `persist`"},
        {R"({})", "missing field `category`"},
        {R"({"category":"text","persist":true,"persist":true})", "duplicate field `persist`"},
        {R"({"category":"text","persist":true,"max_items":1,"max_items":"x"})", "duplicate field `max_items`"},
        {R"({"category":"text","category":5,"persist":true})", "duplicate field `category`"},
        {R"(["text",7,null,true])", "invalid length 4, expected struct CategorySettings with 5 elements"},
        {R"([])", "invalid length 0, expected struct CategorySettings with 5 elements"},
        {R"(["text",7,null,true,null,1])", "invalid length 6, expected fewer elements in array"},
        {R"("x")", "invalid type: string \"x\", expected struct CategorySettings"},
        {R"(5)", "invalid type: integer `5`, expected struct CategorySettings"},
        {R"(null)", "invalid type: null, expected struct CategorySettings"},
        {R"(true)", "invalid type: boolean `true`, expected struct CategorySettings"},
        {R"({"category":"text","persist":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"category":5,"persist":true})", "invalid type: integer `5`, expected a string"},
        {R"({"category":"text","persist":true,"max_items":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {R"({"category":"text","persist":true,"max_mb":"256"})", "invalid type: string \"256\", expected i64"},
        {R"({"category":"text","persist":true,"keep_secs":18446744073709551615})",
         "invalid value: integer `18446744073709551615`, expected i64"},
        {R"(["text","200",null,true,null])", "invalid type: string \"200\", expected i64"},
        {R"(["text",200,null,1,null])", "invalid type: integer `1`, expected a boolean"},
    };
    for (const auto& c : cases) {
        // This snapshot is what a refused call must leave behind.
        auto before = ok("get_settings");
        auto answer = call("set_settings", "{\"settings\":" + c.settings + "}");
        if (c.detail.empty()) {
            EXPECT_TRUE(answer.ok) << c.settings << " -> " << answer.json;
            EXPECT_EQ(answer.json, "null") << c.settings;
        } else {
            EXPECT_FALSE(answer.ok) << c.settings;
            EXPECT_EQ(parse_json(answer.json), invalid_args("settings", "set_settings", c.detail)) << c.settings;
            EXPECT_EQ(ok("get_settings"), before) << c.settings;
        }
    }
    // With no settings key at all the message comes from the command's argument check, not from
    // the settings reader.
    EXPECT_EQ(rejected("set_settings", "{}"),
              invalid_args("settings", "set_settings", "command set_settings missing required key settings"));

    // `settings` given twice: the last is kept, and only what it holds is judged.
    const std::string valid = R"({"category":"text","persist":true})";
    // This text repeats persist and is refused on its own; only its position decides whether it is
    // read at all.
    const std::string repeating = R"({"category":"text","persist":true,"persist":false})";
    // When settings appears twice, only the last value is judged. Here the last one is valid, so
    // the call succeeds, and in the reverse order the same two texts are refused.
    EXPECT_EQ(ok("set_settings", "{\"settings\":" + repeating + ",\"settings\":" + valid + "}"), Json());
    EXPECT_EQ(rejected("set_settings", "{\"settings\":" + valid + ",\"settings\":" + repeating + "}"),
              invalid_args("settings", "set_settings", "duplicate field `persist`"));
}

// The array ["file",7,3,false,90] must store exactly what the object with keys in scrambled order
// stored. get_settings always lists the fields in the order category, max_items, max_mb, persist,
// keep_secs, whatever order they were given in.
TEST_F(Dispatch, SettingsObjectAndArrayStoreTheSameRule) {
    ok("set_settings", R"({"settings":{"keep_secs":90,"persist":false,"max_mb":3,"max_items":7,"category":"file"}})");
    auto from_object = ok("get_settings")[0];
    EXPECT_EQ(from_object.dump(), R"({"category":"file","max_items":7,"max_mb":3,"persist":false,"keep_secs":90})");
    // Nulls in the array form are stored as nulls, so the limits set just before are cleared
    // rather than kept.
    ok("set_settings", R"({"settings":["file",null,null,true,null]})");
    EXPECT_EQ(ok("get_settings")[0].dump(),
              R"({"category":"file","max_items":null,"max_mb":null,"persist":true,"keep_secs":null})");
    ok("set_settings", R"({"settings":["file",7,3,false,90]})");
    EXPECT_EQ(ok("get_settings")[0], from_object);
}

}  // namespace
}  // namespace pastorium::app_test
