#include "commands/history_bodies.h"

#include "commands/settings_argument.h"
#include "store/database.h"
#include "store/items.h"
#include "store/search.h"

namespace pastorium::commands::history_bodies {
namespace {

using store::AppState;

CommandAnswer answer_items(const Result<std::vector<store::ItemSummary>>& items) {
    if (!items) return answer_error(items.error());
    return answer_ok_raw(store::serialize_item_list(*items));
}

}  // namespace

CommandAnswer list_items(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(category, args.text("category"));
    TAKE_OR_ANSWER(limit, args.integer("limit"));
    TAKE_OR_ANSWER(offset, args.integer("offset"));
    return answer_items(store::list_items((*state)->db, *category, *limit, *offset));
}

CommandAnswer search_items(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(category, args.optional_text("category"));
    TAKE_OR_ANSWER(query, args.text("query"));
    TAKE_OR_ANSWER(limit, args.count("limit"));
    return answer_items(store::search_items((*state)->db, *category, *query, *limit));
}

CommandAnswer counts(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(category, args.text("category"));
    auto result = store::counts((*state)->db, *category);
    if (!result) return answer_error(result.error());
    return answer_ok(Json::array({result->count, result->bytes}));
}

CommandAnswer get_text(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(id, args.integer("id"));
    return answer_result(store::get_text((*state)->db, *id));
}

CommandAnswer set_pinned(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(id, args.integer("id"));
    TAKE_OR_ANSWER(pinned, args.boolean("pinned"));
    return answer_result(store::set_pinned((*state)->db, *id, *pinned));
}

CommandAnswer delete_item(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(id, args.integer("id"));
    return answer_result(store::delete_item((*state)->db, *id));
}

CommandAnswer clear_category(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(category, args.text("category"));
    return answer_result(store::clear_category((*state)->db, *category));
}

CommandAnswer get_settings(const CommandCall& call) {
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    auto rows = store::get_settings((*state)->db);
    if (!rows) return answer_error(rows.error());
    Json array = Json::array();
    for (const auto& row : *rows) array.push_back(store::serialize_category_settings(row));
    return answer_ok(array);
}

CommandAnswer set_settings(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(value, args.value("settings"));
    auto repeated = call.arguments.repeated.members.find("settings");
    auto settings = decode_category_settings(
        **value, repeated == call.arguments.repeated.members.end() ? std::set<std::string>{} : repeated->second.names);
    if (!settings) return answer_error(args.wrap("settings", settings.error()).text);
    return answer_result(store::set_settings((*state)->db, *settings));
}

}  // namespace pastorium::commands::history_bodies
