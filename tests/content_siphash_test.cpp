#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "content/siphash.h"

namespace pastorium::content {
namespace {

// A picture arrives in pieces only in the hasher's own loop, but the feed must
// not depend on how the message is cut.
TEST(SipHash13, StreamingEqualsOneShotAtEverySplit) {
    std::vector<std::uint8_t> message(67);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 1);
    SipHash13 whole;
    whole.update(message);
    std::uint64_t expected = whole.finish();
    for (std::size_t a = 0; a <= message.size(); a += 3) {
        for (std::size_t b = a; b <= message.size(); b += 5) {
            SipHash13 split;
            split.update(std::span(message).subspan(0, a));
            split.update(std::span(message).subspan(a, b - a));
            split.update(std::span(message).subspan(b));
            ASSERT_EQ(split.finish(), expected) << a << " " << b;
        }
    }
}

}  // namespace
}  // namespace pastorium::content
