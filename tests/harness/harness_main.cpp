// pastorium-harness DATA_DIR [--poll-ms N] [--settle-ms N] [--sample-pause-ms N]
//   [--update-endpoint URL] [--update-ca FILE] [--update-public-key BASE64] [--installed-program PATH]
//   [--store-build true|false]:
// the real core on the in-memory shell and pasteboard, driven by JSON lines on
// standard input; answers and events go out as JSON lines on standard output.
// The protocol is described in docs/HARNESS.md.
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <map>
#include <string>

#include <glib.h>

#include "app/capture_services.h"
#include "app/plugins.h"
#include "app/status_bar_services.h"
#include "app/setup.h"
#include "app/window_services.h"
#include "capture/watcher.h"
#include "commands/page_call.h"
#include "common/clock.h"
#include "common/unicode.h"
#include "desktop/rating.h"
#include "desktop/updater.h"
#include "platform/memory/memory_app.h"
#include "platform/memory/memory_platform.h"
#include "transfer/pictures.h"
#include "store/rules.h"

namespace {

using namespace pastorium;
using commands::Json;

std::mutex output_mutex;

void write_line(const std::string& line) {
    std::lock_guard lock(output_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void answer(const Json& id, bool ok, const std::string& value_json) {
    write_line("{\"id\":" + compact(id) + (ok ? ",\"ok\":" : ",\"err\":") + value_json + "}");
}

commands::CommandAnswer run_command(const platform::AppHandlePtr& app, const commands::ParsedArguments& request) {
    std::string name = request.value["cmd"].is_string() ? request.value["cmd"].get<std::string>() : "";
    auto answered = std::make_shared<std::promise<commands::CommandAnswer>>();
    auto future = answered->get_future();
    commands::call_from_page(name, commands::member_arguments(request, "args"), app,
                             [answered](commands::CommandAnswer reply) { answered->set_value(std::move(reply)); });
    return future.get();
}

// Standard Base64 with its "=" padding, nothing else: GLib's decoder skips
// what it does not know, so the text is checked first.
Result<std::vector<std::uint8_t>> decode_base64(const std::string& text) {
    auto is_alphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    if (text.size() % 4 != 0) return make_error("invalid base64");
    for (std::size_t i = 0; i + padding < text.size(); ++i)
        if (!is_alphabet(text[i])) return make_error("invalid base64");
    if (text.empty()) return std::vector<std::uint8_t>{};
    gsize length = 0;
    guchar* decoded = g_base64_decode(text.c_str(), &length);
    std::vector<std::uint8_t> bytes(decoded, decoded + length);
    g_free(decoded);
    return bytes;
}

// Pids the harness gives the applications a test names, so each name is one application.
std::map<std::string, std::int32_t> app_pids;

// Another application's copy: the offered types in order, each with its text or
// its bytes (or nothing), then the front application.
Result<void> replace_pasteboard(const platform::MemoryPlatform& platform, const Json& request) {
    if (!request.is_object()) return make_error("pasteboard must be an object");
    std::vector<std::pair<std::string, std::optional<std::vector<std::uint8_t>>>> offer;
    auto find = [&](const std::string& type) -> std::optional<std::vector<std::uint8_t>>* {
        for (auto& entry : offer)
            if (entry.first == type) return &entry.second;
        offer.emplace_back(type, std::nullopt);
        return &offer.back().second;
    };
    if (request.contains("types")) {
        if (!request["types"].is_array()) return make_error("types must be an array of strings");
        for (const auto& type : request["types"]) {
            if (!type.is_string()) return make_error("types must be an array of strings");
            find(type.get<std::string>());
        }
    }
    if (request.contains("strings")) {
        if (!request["strings"].is_object()) return make_error("strings must be an object of strings");
        for (const auto& [type, text] : request["strings"].items()) {
            if (!text.is_string()) return make_error("strings must be an object of strings");
            auto value = text.get<std::string>();
            *find(type) = std::vector<std::uint8_t>(value.begin(), value.end());
        }
    }
    if (request.contains("data")) {
        if (!request["data"].is_object()) return make_error("data must be an object of base64 strings");
        for (const auto& [type, text] : request["data"].items()) {
            if (!text.is_string()) return make_error("data must be an object of base64 strings");
            auto bytes = decode_base64(text.get<std::string>());
            if (!bytes) return std::move(bytes).take_error();
            *find(type) = std::move(bytes).value();
        }
    }
    if (request.contains("front")) {
        const Json& front = request["front"];
        if (front.is_null()) {
            platform.workspace->clear_front();
        } else if (front.is_string()) {
            auto name = front.get<std::string>();
            auto [it, added] = app_pids.emplace(name, static_cast<std::int32_t>(1000 + app_pids.size()));
            if (added) platform.workspace->launch(it->second, name);
            platform.workspace->bring_to_front(it->second);
        } else {
            return make_error("front must be a string or null");
        }
    }
    // A line with only "front" switches applications and leaves the pasteboard alone.
    if (request.contains("types") || request.contains("strings") || request.contains("data"))
        platform.pasteboard->replace_offer(std::move(offer));
    return success();
}

Json read_pasteboard(platform::MemoryPasteboard& pasteboard) {
    Json types = Json::array(), strings = Json::object(), data = Json::object();
    for (const auto& type : pasteboard.types()) types.push_back(type);
    for (const auto& entry : pasteboard.contents()) {
        std::string text(entry.data.begin(), entry.data.end());
        if (!unicode::utf8_problem(text)) strings[entry.type] = text;
        data[entry.type] = transfer::base64_encode(entry.data);
    }
    return Json{{"types", types}, {"strings", strings}, {"data", data}};
}

std::optional<std::string> option_text(int argc, char** argv, const std::string& flag) {
    for (int i = 2; i + 1 < argc; i += 2)
        if (argv[i] == flag) return std::string(argv[i + 1]);
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> option_ms(int argc, char** argv, const std::string& flag) {
    auto text = option_text(argc, argv, flag);
    if (!text) return std::nullopt;
    return std::chrono::milliseconds(std::stoll(*text));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: pastorium-harness DATA_DIR [--poll-ms N] [--settle-ms N] [--sample-pause-ms N] "
                             "[--update-endpoint URL] [--update-ca FILE] [--update-public-key BASE64] [--installed-program PATH] "
                             "[--store-build true|false]\n");
        return 2;
    }
    capture::CaptureOptions options;
    options.poll_interval = option_ms(argc, argv, "--poll-ms").value_or(options.poll_interval);
    options.settle = option_ms(argc, argv, "--settle-ms").value_or(options.settle);

    auto app = std::make_shared<platform::MemoryApp>(argv[1]);
    // The services run registers, in its order; tests may point the updater at
    // their own server, certificate and program, and answer the store question.
    auto start = app::program_start(argc, argv);
    app::register_updater(app->states(), start);
    if (auto updater = app->state<desktop::UpdaterPlugin>()) {
        if (auto endpoint = option_text(argc, argv, "--update-endpoint")) updater->endpoint = *endpoint;
        if (auto ca = option_text(argc, argv, "--update-ca")) updater->ca_file = *ca;
        if (auto key = option_text(argc, argv, "--update-public-key")) updater->public_key = *key;
        if (auto program = option_text(argc, argv, "--installed-program")) updater->installed_program = *program;
    }
    app::register_autostart(app->states(), start);
    if (auto store = option_text(argc, argv, "--store-build")) desktop::set_store_build_answer_for_tests(*store == "true");
    auto platform = platform::register_memory_platform(*app);
    app->set_event_listener([](const platform::EmittedEvent& event) {
        write_line("{\"event\":" + compact(Json(event.name)) + ",\"payload\":" + compact(Json(event.payload)) + "}");
    });

    auto services = app::default_start_services();
    services.timings.sample_pause = option_ms(argc, argv, "--sample-pause-ms").value_or(services.timings.sample_pause);
    app::status_bar_start_services(services);
    app::capture_start_services(services, options);
    app::window_start_services(services);
    services.retention_loop = nullptr;  // passes run on request, so tests decide when time moves
    if (auto started = app::setup_app(app, services); !started) {
        std::fprintf(stderr, "%s\n", app::setup_failure_text(started.error()).c_str());
        return 1;
    }

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto request = commands::parse_arguments(line);
        if (!request || !request->value.is_object()) {
            answer(nullptr, false, compact(Json(request ? "a request must be a JSON object" : request.error())));
            continue;
        }
        const Json& message = request->value;
        Json id = message.contains("id") ? message["id"] : Json(nullptr);
        if (message.contains("cmd")) {
            auto reply = run_command(app, *request);
            answer(id, reply.ok, reply.json);
        } else if (message.contains("clock")) {
            const Json& time = message["clock"];
            if (time.is_null()) {
                clock::set_fixed(std::nullopt);
            } else if (auto seconds = commands::read_i64(time); seconds) {
                clock::set_fixed(*seconds);
            } else {
                answer(id, false, compact(Json(seconds.error())));
                continue;
            }
            answer(id, true, "null");
        } else if (message.contains("pasteboard")) {
            if (auto replaced = replace_pasteboard(platform, message["pasteboard"]); !replaced) {
                answer(id, false, compact(Json(replaced.error())));
                continue;
            }
            answer(id, true, "null");
        } else if (message.contains("settle")) {
            if (!capture::wait_until_settled(*app, std::chrono::seconds(30))) {
                answer(id, false, compact(Json("capture did not settle")));
                continue;
            }
            answer(id, true, "null");
        } else if (message.contains("read_pasteboard")) {
            answer(id, true, compact(read_pasteboard(*platform.pasteboard)));
        } else if (message.contains("retention")) {
            store::retention_pass(*app);
            answer(id, true, "null");
        } else {
            answer(id, false, compact(Json("unknown request")));
        }
    }
    return 0;
}
