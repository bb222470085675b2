// pastorium-harness DATA_DIR: the real core on the in-memory shell, driven by
// JSON lines on standard input; answers and events go out as JSON lines on
// standard output. The protocol is described in docs/HARNESS.md.
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string>

#include "app/setup.h"
#include "commands/dispatcher.h"
#include "common/clock.h"
#include "platform/memory/memory_app.h"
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
    commands::CommandCall call;
    call.name = request.value["cmd"].is_string() ? request.value["cmd"].get<std::string>() : "";
    call.arguments = commands::member_arguments(request, "args");
    call.app = app;
    auto answered = std::make_shared<std::promise<commands::CommandAnswer>>();
    auto future = answered->get_future();
    call.respond = [answered](commands::CommandAnswer reply) { answered->set_value(std::move(reply)); };
    std::string name = call.name;
    if (!commands::dispatch_command(std::move(call)))
        return commands::answer_error(commands::command_not_found_text(name));
    return future.get();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pastorium-harness DATA_DIR\n");
        return 2;
    }
    auto app = std::make_shared<platform::MemoryApp>(argv[1]);
    app->set_event_listener([](const platform::EmittedEvent& event) {
        write_line("{\"event\":" + compact(Json(event.name)) + ",\"payload\":" + compact(Json(event.payload)) + "}");
    });

    auto services = app::default_start_services();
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
        } else if (message.contains("retention")) {
            store::retention_pass(*app);
            answer(id, true, "null");
        } else {
            answer(id, false, compact(Json("unknown request")));
        }
    }
    return 0;
}
