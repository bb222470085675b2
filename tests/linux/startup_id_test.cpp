// Which startup ids and activation tokens from the session bus are handed on to GDK.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/startup_id.h"

namespace pastorium::platform::linux_shell {
namespace {

// An id passes only if it is non-empty, at most kStartupIdLimit bytes long and made wholly of
// printable ASCII. A newline, an inner NUL, DEL (0x7f), any byte of 0x80 or above, or one byte
// over the limit rejects it; 20 << 20 is 20 MiB.
TEST(StartupId, OnlyShortPrintableTextIsHandedOn) {
    struct Case {
        const char* name;
        std::string id;
        bool usable;
    };
    const Case cases[] = {
        {"a launcher's id", "xdg-launch-1234-host-_TIME56789", true},
        {"an activation token", "pastorium-token-7", true},
        {"a portal's uuid token", "6f1d2c3e-8a9b-4c5d-9e0f-112233445566", true},
        {"the longest taken", std::string(kStartupIdLimit, 'a'), true},
        {"one byte longer", std::string(kStartupIdLimit + 1, 'a'), false},
        {"twenty megabytes", std::string(20 << 20, 'a'), false},
        {"empty", "", false},
        {"a control character", "launch\n-id", false},
        {"a NUL inside", std::string("id\0tail", 7), false},
        {"a byte of UTF-8", "caf\xc3\xa9", false},
        {"DEL", "id\x7f", false},
    };
    // The case name is printed only when its expectation fails.
    for (const auto& c : cases) EXPECT_EQ(usable_startup_id(c.id), c.usable) << c.name;
}

}  // namespace
}  // namespace pastorium::platform::linux_shell
