/*
 * Decodes one command call's arguments and serialises its answers. Each typed getter of
 * ArgumentReader looks its key up through value, then hands the member to a decoder through
 * read_with. Both failures pass through wrap, so every message names the key and the command. The
 * answer helpers turn a success value, or an error text as a JSON string, into the compact JSON
 * the responder gets.
 */
#include "commands/call.h"

namespace pastorium::commands {

Error ArgumentReader::wrap(const char* key, const std::string& message) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" + call_.name + "`: " + message);
}

Result<const Json*> ArgumentReader::value(const char* key) const {
    // A bytes payload has no keys, so every keyed read fails here.
    if (call_.bytes_payload)
        return wrap(key, "command " + call_.name + " expected a value for key " + key +
                             " but the IPC call used a bytes payload");
    const Json& arguments = call_.arguments.value;
    // Arguments that are not a JSON object are reported as a missing key.
    if (arguments.is_object()) {
        auto it = arguments.find(key);
        if (it != arguments.end()) return &*it;
    }
    return wrap(key, "command " + call_.name + " missing required key " + key);
}

namespace {
// A lookup failure from value is returned unchanged because it is already wrapped; only a
// decoder's message is wrapped here.
template <class T, class Read>
Result<T> read_with(const ArgumentReader& reader, const char* key, Read read) {
    ASSIGN_OR_RETURN(found, reader.value(key));
    auto decoded = read(**found);
    if (!decoded) return reader.wrap(key, decoded.error());
    return std::move(decoded).value();
}
}  // namespace

Result<std::string> ArgumentReader::text(const char* key) const {
    return read_with<std::string>(*this, key, read_string);
}

Result<std::optional<std::string>> ArgumentReader::optional_text(const char* key) const {
    const Json& arguments = call_.arguments.value;
    // A missing or null key, or arguments that are not an object, give an empty optional. With a
    // bytes payload the read falls through to text, which fails. A present non-string value is
    // still an error.
    if (!call_.bytes_payload) {
        if (!arguments.is_object()) return std::optional<std::string>();
        auto it = arguments.find(key);
        if (it == arguments.end() || it->is_null()) return std::optional<std::string>();
    }
    ASSIGN_OR_RETURN(read, text(key));
    return std::optional<std::string>(std::move(read).value());
}

Result<std::int64_t> ArgumentReader::integer(const char* key) const {
    return read_with<std::int64_t>(*this, key, read_i64);
}

Result<std::uint64_t> ArgumentReader::count(const char* key) const {
    return read_with<std::uint64_t>(*this, key, read_usize);
}

Result<bool> ArgumentReader::boolean(const char* key) const { return read_with<bool>(*this, key, read_bool); }

CommandAnswer answer_ok(const Json& value) {
    // Indent -1 gives compact output, and invalid UTF-8 is replaced rather than making dump throw.
    return {true, value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

CommandAnswer answer_ok_raw(std::string compact_json) { return {true, std::move(compact_json)}; }

CommandAnswer answer_result(const Result<void>& result) {
    if (!result) return answer_error(result.error());
    // A void success answers JSON null.
    return answer_ok(nullptr);
}

// The json is left empty; later marks that the body answers through its kept responder.
CommandAnswer answer_later() { return {false, "", true}; }

CommandAnswer answer_error(const std::string& text) {
    // The text is dumped as a JSON string, so quotes and control characters arrive escaped.
    return {false, Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace pastorium::commands
