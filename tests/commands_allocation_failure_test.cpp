// Running out of memory while a call's arguments are read, or while its body
// runs, is an answer like the others, never the end of the process. Large
// allocations are made to fail on the test's own thread while it asks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>

#include "capture/capture_state.h"
#include "commands/dispatcher.h"
#include "commands/json_text.h"
#include "commands/page_call.h"
#include "platform/memory/memory_app.h"

namespace {
thread_local bool refuse_large_allocations = false;
constexpr std::size_t kLarge = 1 << 20;

void* allocate(std::size_t size) {
    if (refuse_large_allocations && size >= kLarge) throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms too, so every delete here frees what a new here allocated.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return refuse_large_allocations && size >= kLarge ? nullptr : std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace pastorium::commands {
namespace {

struct RefusingLargeAllocations {
    RefusingLargeAllocations() { refuse_large_allocations = true; }
    ~RefusingLargeAllocations() { refuse_large_allocations = false; }
};

const std::string kHugeArguments = R"({"kind":")" + std::string(2 * kLarge, 'x') + R"("})";

TEST(AllocationFailure, ReadingTheArgumentsAnswersAnError) {
    Result<ParsedArguments> parsed = make_error("not read");
    {
        RefusingLargeAllocations refusing;
        parsed = parse_arguments(kHugeArguments);
    }
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), kOutOfMemoryText);
    EXPECT_TRUE(refuses_the_call(parsed.error()));

    CommandAnswer answer;
    {
        RefusingLargeAllocations refusing;
        call_from_page("guard_keep_kind", kHugeArguments, nullptr, [&](CommandAnswer given) { answer = given; });
    }
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, "\"memory allocation failed\"");
}

TEST(AllocationFailure, TakingAnArgumentInTheBodyAnswersAnError) {
    auto parsed = parse_arguments(kHugeArguments);  // read while memory is plenty
    ASSERT_TRUE(parsed.ok());
    CommandCall call;
    call.name = "guard_keep_kind";
    call.arguments = std::move(parsed).value();
    // The state the command takes is found before its body runs.
    call.app = std::make_shared<platform::MemoryApp>(std::filesystem::temp_directory_path());
    call.app->states().manage(std::make_shared<capture::CaptureState>());
    CommandAnswer answer;
    call.respond = [&](CommandAnswer given) { answer = given; };
    {
        RefusingLargeAllocations refusing;
        EXPECT_TRUE(dispatch_command(std::move(call)));  // the body copies the text out
    }
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, "\"memory allocation failed\"");
}

}  // namespace
}  // namespace pastorium::commands
