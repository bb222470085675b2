// Feeds arbitrary bytes as a command call to the dispatcher: the bytes up to
// the first newline are the command name, the rest the JSON argument text.
// The core runs on a temporary folder with the in-memory shell and platform
// and a few stored copies of every kind. Every call must be answered exactly
// once, with compact JSON, and a rejection must be a JSON string.
#include <stdlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/capture_services.h"
#include "app/setup.h"
#include "commands/dispatcher.h"
#include "platform/memory/memory_app.h"
#include "platform/memory/memory_platform.h"
#include "store/database.h"

namespace {

using namespace pastorium;

void seed(store::Connection& db) {
    const char* rows[][2] = {{"text", "hello"},
                             {"link", "https://example.com"},
                             {"file", "[\"/tmp\",\"/nonexistent\"]"},
                             {"file", "not json"},
                             {"image", "\x89PNG\r\n\x1a\n broken png"},
                             {"image", "GIF89a......"},
                             {"text", "\xff\xfe invalid"}};
    for (auto& row : rows) {
        auto insert = store::Statement::prepare(
            db, "INSERT INTO items (category, data, preview, bytes, hash, pinned, created) VALUES (?1, ?2, '', 0, 0, 0, 1)");
        if (!insert || !insert->bind_text(1, row[0]) || !insert->bind_blob(2, row[1]) || !insert->execute()) abort();
    }
}

std::shared_ptr<platform::MemoryApp> start_core() {
    char pattern[] = "/tmp/pastorium-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    auto app = std::make_shared<platform::MemoryApp>(std::filesystem::path(pattern) / "data");
    platform::register_memory_platform(*app);
    capture::CaptureOptions options;
    options.start_threads = false;
    app::StartServices services;
    services.timings.sample_pause = std::chrono::milliseconds(0);
    services.timings.drag_file_lifetime = std::chrono::milliseconds(0);
    services.write_diagnostic = [](std::string_view) {};
    app::capture_start_services(services, options);
    if (!app::setup_app(app, services)) abort();
    auto held = app->state<store::AppState>()->db.lock();
    seed(*held);
    return app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto app = start_core();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto newline = input.find('\n');
    std::string name(input.substr(0, newline));
    std::string_view arguments = newline == std::string_view::npos ? std::string_view("{}") : input.substr(newline + 1);

    commands::CommandCall call;
    call.name = name;
    if (auto parsed = commands::parse_arguments(arguments)) call.arguments = std::move(parsed).value();
    call.app = app;
    auto answers = std::make_shared<std::atomic<int>>(0);
    auto answered = std::make_shared<std::promise<commands::CommandAnswer>>();
    auto future = answered->get_future();
    call.respond = [answers, answered](commands::CommandAnswer answer) {
        if (answers->fetch_add(1) != 0) __builtin_trap();  // answered twice
        answered->set_value(std::move(answer));
    };
    bool known = false;
    for (const auto& entry : commands::command_table()) known = known || name == entry.name;
    if (commands::dispatch_command(std::move(call)) != known) __builtin_trap();
    if (!known) return 0;
    auto answer = future.get();
    auto json = nlohmann::json::parse(answer.json, nullptr, false);
    if (json.is_discarded()) __builtin_trap();
    if (!answer.ok && !json.is_string()) __builtin_trap();
    return 0;
}
