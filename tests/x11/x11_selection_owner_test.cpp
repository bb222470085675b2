// The program's own CLIPBOARD owner on a real X server (run by tests/e2e/run
// through test_x11_backends.py): requests are answered however busy the main
// loop is kept at the priority of X events.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "platform/linux/x11_selection_owner.h"
#include "platform/linux/x11_selection_reader.h"

namespace pastorium::x11_test {
namespace {

using namespace std::chrono_literals;
using platform::linux_shell::ReadLimits;
using platform::linux_shell::ReplyKind;
using platform::linux_shell::SelectionReply;
using platform::linux_shell::X11SelectionOwner;
using platform::linux_shell::X11SelectionReader;

gboolean stay_ready(gpointer turns) {
    ++*static_cast<int*>(turns);
    return G_SOURCE_CONTINUE;
}

std::string pattern(std::size_t size) {
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i % 23));
    return text;
}

TEST(X11SelectionOwner, AnswersWhileTheLoopIsKeptBusyAtTheEventsPriority) {
    struct Case {
        const char* name;
        std::size_t size;
    };
    // The INCR reply's pieces each wait for the requestor's deletion, an X event.
    const Case cases[] = {{"a reply at once", 40}, {"a reply by INCR", 3'000'000}};
    X11SelectionOwner owner([] {});
    X11SelectionReader reader(ReadLimits{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = std::make_shared<const std::string>(pattern(c.size));
        ASSERT_TRUE(owner.take({{"UTF8_STRING", [text] { return SelectionReply{"UTF8_STRING", text}; }}}));
        // As ready as GDK's source is while a client keeps X events coming: the loop is never idle.
        int turns = 0;
        guint busy = g_idle_add_full(GDK_PRIORITY_EVENTS, stay_ready, &turns, nullptr);
        auto reply = std::async(std::launch::async,
                                [&] { return reader.read<std::string>("UTF8_STRING", ReplyKind{{"UTF8_STRING"}}); });
        while (reply.wait_for(0s) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
        g_source_remove(busy);
        auto got = reply.get();
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->bytes.size(), text->size());
        EXPECT_TRUE(got->bytes == *text);
        EXPECT_GT(turns, 0);
    }
}

}  // namespace
}  // namespace pastorium::x11_test
