/*
 * Answers the history commands by reading each command's arguments and passing them to store
 * functions that take the guarded database themselves. Listing and search share one item
 * serializer, counts becomes a two-element array, and settings are decoded together with the
 * record of which of their members were repeated in the argument text.
 */
#include "commands/history_bodies.h"

#include "commands/settings_argument.h"
#include "store/database.h"
#include "store/items.h"
#include "store/search.h"

namespace pastorium::commands::history_bodies {
namespace {

// Used by both list_items and search_items: an error answers its text, otherwise the summaries are
// sent as raw JSON.
CommandAnswer answer_items(const Result<std::vector<store::ItemSummary>>& items) {
    if (!items) return answer_error(items.error());
    return answer_ok_raw(store::serialize_item_list(*items));
}

}  // namespace

CommandAnswer list_items(const CommandContext& context) {
    TAKE_OR_ANSWER(category, context.args.text("category"));
    // Limit and offset are read as integers here, while search_items reads its limit with count.
    TAKE_OR_ANSWER(limit, context.args.integer("limit"));
    TAKE_OR_ANSWER(offset, context.args.integer("offset"));
    return answer_items(store::list_items(context.state->db, *category, *limit, *offset));
}

CommandAnswer search_items(const CommandContext& context) {
    // The category is optional here but required in list_items.
    TAKE_OR_ANSWER(category, context.args.optional_text("category"));
    TAKE_OR_ANSWER(query, context.args.text("query"));
    TAKE_OR_ANSWER(limit, context.args.count("limit"));
    return answer_items(store::search_items(context.state->db, *category, *query, *limit));
}

CommandAnswer counts(const CommandContext& context) {
    TAKE_OR_ANSWER(category, context.args.text("category"));
    auto result = store::counts(context.state->db, *category);
    if (!result) return answer_error(result.error());
    // A two-element array, e.g. [3, 120] when count is 3 and bytes is 120.
    return answer_ok(Json::array({result->count, result->bytes}));
}

CommandAnswer get_text(const CommandContext& context) {
    TAKE_OR_ANSWER(id, context.args.integer("id"));
    return answer_result(store::get_text(context.state->db, *id));
}

CommandAnswer set_pinned(const CommandContext& context) {
    TAKE_OR_ANSWER(id, context.args.integer("id"));
    TAKE_OR_ANSWER(pinned, context.args.boolean("pinned"));
    return answer_result(store::set_pinned(context.state->db, *id, *pinned));
}

CommandAnswer delete_item(const CommandContext& context) {
    TAKE_OR_ANSWER(id, context.args.integer("id"));
    return answer_result(store::delete_item(context.state->db, *id));
}

CommandAnswer clear_category(const CommandContext& context) {
    TAKE_OR_ANSWER(category, context.args.text("category"));
    return answer_result(store::clear_category(context.state->db, *category));
}

CommandAnswer get_settings(const CommandContext& context) {
    auto rows = store::get_settings(context.state->db);
    if (!rows) return answer_error(rows.error());
    Json array = Json::array();
    // One serialized object per category row, in the order the store returns them.
    for (const auto& row : *rows) array.push_back(store::serialize_category_settings(row));
    return answer_ok(array);
}

CommandAnswer set_settings(const CommandContext& context) {
    TAKE_OR_ANSWER(value, context.args.value("settings"));
    // The repeated names come from the parser's record for the whole argument object; when nothing
    // was repeated inside "settings", an empty set is passed.
    const auto& repeated = context.call.arguments.repeated.members;
    auto names = repeated.find("settings");
    auto settings = decode_category_settings(**value, names == repeated.end() ? std::set<std::string>{} : names->second.names);
    // Decode errors are wrapped with the "settings" argument name before being answered.
    if (!settings) return answer_error(context.args.wrap("settings", settings.error()).text);
    return answer_result(store::set_settings(context.state->db, *settings));
}

}  // namespace pastorium::commands::history_bodies
