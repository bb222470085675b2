#include "platform/page_protocol.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace pastorium::platform {
namespace {

constexpr std::size_t kEchoedNameCharacters = 64;

std::string rejection(const std::string& text) {
    return frame_reply(false, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The start-up benchmark's mark, on the clock Python's time.monotonic() reads.
void mark_first_call_for_bench() {
    if (!std::getenv("PASTORIUM_BENCH")) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "first command at %.3f\n", now.tv_sec * 1000.0 + now.tv_nsec / 1e6);
}

}  // namespace

bool on_page_origin(std::string_view uri) {
    return uri.size() > kPageOrigin.size() && uri.starts_with(kPageOrigin) && uri[kPageOrigin.size()] == '/';
}

std::string command_not_found_text(std::string_view name) {
    // Counted in characters, so the cut never splits one; a continuation byte
    // (10xxxxxx) belongs to the character before it.
    std::size_t characters = 0, cut = 0;
    for (; cut < name.size(); ++cut) {
        if ((static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) continue;
        if (characters == kEchoedNameCharacters) break;
        ++characters;
    }
    std::string shown(name.substr(0, cut));
    if (cut < name.size()) shown += "\u2026";
    return "Command " + shown + " not found";
}

std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        units += c >= 0xF0 ? 2 : 1;       // beyond the BMP: a surrogate pair
    }
    return units;
}

bool WebProcessEnds::may_reload(Clock::time_point now) {
    while (!ends_.empty() && now - ends_.front() >= kWithin) ends_.pop_front();
    ends_.push_back(now);
    return ends_.size() < kMaxEnds;
}

std::string frame_reply(bool ok, std::string_view json) {
    std::string framed(ok ? "{\"ok\":" : "{\"err\":");
    framed.append(json);
    framed += '}';
    return framed;
}

std::string reply_script(std::string_view call_id, std::string_view framed) {
    // A call of a global function with one JSON value is a form JavaScriptCore reads with its
    // JSON parser instead of compiling it, and keeps nothing of afterwards.
    std::string script = "window.__pastorium_reply({\"id\":";
    script.reserve(script.size() + call_id.size() + framed.size() + 8);
    script += nlohmann::json(call_id).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    script += ',';
    script.append(framed.substr(1));
    script += ");";
    return script;
}

namespace {

// How WebKit carries a script: one byte a character while every character fits in one, else two
// bytes a UTF-16 unit.
struct ScriptSize {
    std::size_t units = 0;
    bool wide = false;
    std::size_t bytes() const { return wide ? 2 * units : units; }
};

std::size_t character_length(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end - at;
}

// What one character adds to a part, written inside a JSON string.
ScriptSize part_size(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (lead < 0x80) return {lead == '"' || lead == '\\' ? 2u : lead < 0x20 ? 6u : 1u, false};
    if (lead < 0xC4) return {1, false};  // up to U+00FF
    return {lead >= 0xF0 ? 2u : 1u, true};
}

ScriptSize script_size(std::string_view script) {
    return {utf16_length(script), std::any_of(script.begin(), script.end(), [](char c) {
                return static_cast<unsigned char>(c) >= 0xC4;
            })};
}

}  // namespace

std::vector<std::string> reply_scripts(std::string_view call_id, std::string_view framed) {
    std::string whole = reply_script(call_id, framed);
    if (whole.size() > kMostPartedReply || script_size(whole).bytes() <= kReplyScriptBudget) return {std::move(whole)};
    const std::string id = nlohmann::json(call_id).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    // The id is written in ASCII, so a part's own words take one unit a character.
    const std::string opening = "window.__pastorium_reply_part({\"id\":" + id + ",\"part\":";
    const std::size_t frame_units = opening.size() + std::string_view("\"\",\"end\":true});").size();
    std::vector<std::string> scripts;
    for (std::size_t start = 0; start < framed.size();) {
        ScriptSize size{frame_units, false};
        std::size_t end = start;
        while (end < framed.size()) {
            const std::size_t length = character_length(framed, end);
            const ScriptSize added = part_size(framed.substr(end, length));
            const ScriptSize grown{size.units + added.units, size.wide || added.wide};
            if (end > start && grown.bytes() > kReplyScriptBudget) break;
            size = grown;
            end += length;
        }
        std::string script = opening;
        script += nlohmann::json(framed.substr(start, end - start))
                      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        script += end >= framed.size() ? ",\"end\":true});" : "});";
        scripts.push_back(std::move(script));
        start = end;
    }
    return scripts;
}

std::string event_script(const std::string& event, const nlohmann::json& payload) {
    auto literal = [](const nlohmann::json& value) {
        return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    };
    return "window.__pastorium_event && window.__pastorium_event(" + literal(event) + ", " + literal(payload) + ");";
}

PageProtocol::PageProtocol(PageCallHandler handler, RunScript run_script)
    : handler_(std::move(handler)), run_script_(std::move(run_script)) {}

void PageProtocol::receive(const PageMessage& message, AppHandlePtr app, FramedReply reply) {
    if (!message.call_id) return;
    if (calls_held_) {
        held_calls_.push_back({message, std::move(app), std::move(reply)});
        return;
    }
    // The navigation policy keeps every frame of the view on the program's
    // origin; this is the check that a call really comes from there.
    if (message.window_label != kMainWindowLabel || !on_page_origin(message.page_uri)) {
        reply(rejection("command calls are only accepted from the program's own page"));
        return;
    }
    if (!message.is_object) {
        reply(rejection("a command call must be an object {cmd, args}"));
        return;
    }
    if (!message.name) {
        reply(rejection("a command call must name its command in cmd"));
        return;
    }
    if (message.name_code_units && utf16_length(*message.name) != *message.name_code_units) {
        reply(rejection(std::string(kNameNotUnicodeText)));
        return;
    }
    if (message.arguments_code_units && utf16_length(message.arguments_json) != *message.arguments_code_units) {
        reply(rejection(std::string(kArgumentsNotUnicodeText)));
        return;
    }
    page_called();
    if (!handler_) {
        reply(rejection(command_not_found_text(*message.name)));
        return;
    }
    auto answered = std::make_shared<std::atomic<bool>>(false);
    handler_(*message.name, message.arguments_json, std::move(app),
             [answered, reply = std::move(reply)](bool ok, std::string json) {
                 if (answered->exchange(true)) return;
                 reply(frame_reply(ok, json));
             });
}

void PageProtocol::send_event(std::string script) {
    if (page_gone_) return;
    if (!page_listening_) {
        if (held_events_.size() < kMaxHeldEvents) held_events_.push_back(std::move(script));
        return;
    }
    run_script_(script);
}

void PageProtocol::page_loading() {
    page_listening_ = false;
    page_gone_ = false;
}

void PageProtocol::page_stopped() {
    page_listening_ = false;
    page_gone_ = true;
    held_events_.clear();
}

void PageProtocol::hold_calls() { calls_held_ = true; }

void PageProtocol::release_calls() {
    calls_held_ = false;
    auto held = std::move(held_calls_);
    held_calls_.clear();
    for (auto& call : held) receive(call.message, std::move(call.app), std::move(call.reply));
}

void PageProtocol::page_called() {
    if (page_listening_) return;
    page_listening_ = true;
    if (!called_before_) mark_first_call_for_bench();
    called_before_ = true;
    auto held = std::move(held_events_);
    held_events_.clear();
    for (auto& script : held) send_event(std::move(script));
}

}  // namespace pastorium::platform
