// The INCR sending of the program's own clipboard replies: piece sizes, the
// order of pieces per requestor, and when a requestor is dropped.
#include <gtest/gtest.h>

#include "platform/linux/x11_selection_transfer.h"

namespace pastorium::platform::linux_shell {
namespace {

using namespace std::chrono_literals;
using Clock = IncrTransfers::Clock;
using Kind = IncrStep::Kind;

// Each case expects four bytes per unit of the limit, less 100. The extended limit is used when it
// is non-zero and the plain one otherwise. The result is capped at 256 KiB, and a plain limit
// under 4096 counts as 4096. So 20000 gives 79900 and 100 gives 4096 * 4 - 100 = 16284. 4194303
// would give 16777112, far over 262144, so the cap answers.
TEST(SelectionChunks, FollowTheServersRequestLimitUpTo256KiB) {
    struct Case {
        const char* name;
        long extended;
        long plain;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"the usual limit without BIG-REQUESTS", 0, 65535, 65535 * 4 - 100},
        {"BIG-REQUESTS is kept to the cap", 4194303, 65535, 256 * 1024},
        {"the extended limit wins when given", 20000, 65535, 20000 * 4 - 100},
        {"a smaller server", 0, 4096, 4096 * 4 - 100},
        {"a server below the protocol's floor counts as the floor", 0, 100, 4096 * 4 - 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selection_chunk_bytes(c.extended, c.plain), c.bytes);
    }
}

// Wraps the payload in a shared pointer to const bytes, so one buffer can go to several transfers
// and its owners can be counted with use_count.
std::shared_ptr<const std::string> bytes_of(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

// Deletes until the end comes; answers what the requestor put together.
std::string read_all(IncrTransfers& transfers, IncrKey key, Clock::time_point now, int* pieces = nullptr) {
    std::string got;
    // At most 1000 steps, so a transfer that keeps returning chunks fails the test instead of
    // looping forever.
    for (int i = 0; i < 1000; ++i) {
        IncrStep step = transfers.next(key, now);
        if (step.kind == Kind::end) return got;
        // A step of any other kind, such as nothing for an unknown key, is a failure and stops
        // reading with what came so far.
        EXPECT_EQ(step.kind, Kind::chunk);
        if (step.kind != Kind::chunk) return got;
        got.append(step.bytes);
        if (pieces) ++*pieces;
    }
    ADD_FAILURE() << "the transfer never ended";
    return got;
}

// The piece count is the size divided by the chunk, rounded up. 10 bytes in pieces of 4 go as 4, 4
// and 2, three pieces, and 100000 in 65436 go as 65436 and 34564. 0 bytes send no piece, only the
// end.
TEST(IncrTransfers, SendEveryByteOnceInPiecesThenOneEmptyEnd) {
    struct Case {
        std::size_t size;
        std::size_t chunk;
        int pieces;
    };
    const Case cases[] = {{10, 4, 3}, {8, 4, 2}, {1, 4, 1}, {0, 4, 0}, {100000, 65436, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes in pieces of " << c.chunk);
        std::string payload;
        for (std::size_t i = 0; i < c.size; ++i) payload.push_back(static_cast<char>('a' + i % 26));
        IncrTransfers transfers(c.chunk, 5s);
        auto now = Clock::now();
        // The key pairs a window with a property, here window 7 and property 70; 31 is the type
        // that each step carries back.
        transfers.start({7, 70}, 31, bytes_of(payload), now);
        int pieces = 0;
        EXPECT_EQ(read_all(transfers, {7, 70}, now, &pieces), payload);
        EXPECT_EQ(pieces, c.pieces);
        // After the end the transfer is gone: a further deletion gets nothing.
        EXPECT_EQ(transfers.next({7, 70}, now).kind, Kind::nothing);
        EXPECT_EQ(transfers.size(), 0u);
        EXPECT_FALSE(transfers.watches(7));
    }
}

// Three bytes in pieces of two go as "ab" and "c", then the end; the type given to start comes
// back on each step, the end included.
TEST(IncrTransfers, EachPieceCarriesTheRepliesType) {
    IncrTransfers transfers(2, 5s);
    auto now = Clock::now();
    transfers.start({1, 10}, 99, bytes_of("abc"), now);
    EXPECT_EQ(transfers.next({1, 10}, now).type, 99u);
    EXPECT_EQ(transfers.next({1, 10}, now).type, 99u);
    IncrStep end = transfers.next({1, 10}, now);
    EXPECT_EQ(end.kind, Kind::end);
    EXPECT_EQ(end.type, 99u);
}

TEST(IncrTransfers, RequestorsAndTheirPropertiesAdvanceApart) {
    IncrTransfers transfers(3, 5s);
    auto now = Clock::now();
    // One buffer serves three transfers. After {1, 11} has ended, its owners are this local, {1,
    // 10} and {2, 10}, hence the count of three at the end.
    auto shared = bytes_of("0123456789");
    transfers.start({1, 10}, 5, shared, now);
    transfers.start({1, 11}, 5, shared, now);
    transfers.start({2, 10}, 5, shared, now);
    EXPECT_EQ(transfers.next({1, 10}, now).bytes, "012");
    EXPECT_EQ(transfers.next({1, 10}, now).bytes, "345");
    EXPECT_EQ(transfers.next({2, 10}, now).bytes, "012");
    EXPECT_EQ(read_all(transfers, {1, 11}, now), "0123456789");
    // {1, 10} resumes at byte 6 after its two earlier pieces, untouched by the other keys' reads.
    EXPECT_EQ(transfers.next({1, 10}, now).bytes, "678");
    // Unknown windows or properties are someone else's: nothing to send.
    EXPECT_EQ(transfers.next({3, 10}, now).kind, Kind::nothing);
    EXPECT_EQ(transfers.next({2, 11}, now).kind, Kind::nothing);
    // The bytes are shared, never copied per requestor.
    EXPECT_EQ(shared.use_count(), 3);
}

// Starting again on a live key replaces the transfer rather than adding one, and the new type and
// bytes are read from their first byte.
TEST(IncrTransfers, ASecondRequestOnTheSamePropertyStartsOver) {
    IncrTransfers transfers(2, 5s);
    auto now = Clock::now();
    transfers.start({1, 10}, 5, bytes_of("abcdef"), now);
    EXPECT_EQ(transfers.next({1, 10}, now).bytes, "ab");
    transfers.start({1, 10}, 6, bytes_of("xyz"), now);
    EXPECT_EQ(transfers.size(), 1u);
    EXPECT_EQ(read_all(transfers, {1, 10}, now), "xyz");
}

TEST(IncrTransfers, AGoneWindowDropsAllItsTransfersAndTheirBytes) {
    IncrTransfers transfers(2, 5s);
    auto now = Clock::now();
    auto big = bytes_of(std::string(1000, 'x'));
    transfers.start({1, 10}, 5, big, now);
    transfers.start({1, 11}, 5, big, now);
    transfers.start({2, 10}, 5, big, now);
    transfers.next({1, 10}, now);
    // big has four owners before this: the local and three transfers. Dropping window 1 releases
    // two of them, and dropping window 2 releases the last.
    transfers.drop_window(1);
    EXPECT_FALSE(transfers.watches(1));
    EXPECT_TRUE(transfers.watches(2));
    EXPECT_EQ(transfers.next({1, 10}, now).kind, Kind::nothing);
    EXPECT_EQ(big.use_count(), 2);
    transfers.drop_window(2);
    EXPECT_EQ(big.use_count(), 1);
    EXPECT_EQ(transfers.size(), 0u);
}

// With a 5 s limit, a transfer is dropped once 5 s or more have passed since its start or its last
// piece. drop_stalled returns only the windows left with no transfer.
TEST(IncrTransfers, ATransferWithoutProgressForTheStallLimitIsDropped) {
    IncrTransfers transfers(2, 5s);
    auto start = Clock::now();
    transfers.start({1, 10}, 5, bytes_of("abcdefgh"), start);  // reads on
    transfers.start({2, 10}, 5, bytes_of("abcdefgh"), start);  // never reads
    transfers.start({3, 10}, 5, bytes_of("abcdefgh"), start);  // one stalled property of two
    transfers.start({3, 11}, 5, bytes_of("abcdefgh"), start);
    EXPECT_TRUE(transfers.drop_stalled(start + 4s).empty());
    transfers.next({1, 10}, start + 4s);
    transfers.next({3, 11}, start + 4s);
    // Window 3 keeps a live transfer, so only 2 is left with none.
    EXPECT_EQ(transfers.drop_stalled(start + 5s), std::vector<unsigned long>{2});
    // {3, 10} had sent no piece since its start, so it went at 5 s. {3, 11} sends its second piece
    // "cd" here, which moves its clock to 5 s.
    EXPECT_EQ(transfers.next({3, 10}, start + 5s).kind, Kind::nothing);
    EXPECT_EQ(transfers.next({3, 11}, start + 5s).bytes, "cd");
    // Progress counts from the last piece sent.
    EXPECT_TRUE(transfers.drop_stalled(start + 8s).empty());
    // {1, 10} last sent at 4 s, so it goes at 9 s; {3, 11}, renewed at 5 s, follows at 10 s.
    EXPECT_EQ(transfers.drop_stalled(start + 9s), std::vector<unsigned long>{1});
    EXPECT_EQ(transfers.drop_stalled(start + 10s), std::vector<unsigned long>{3});
    EXPECT_EQ(transfers.size(), 0u);
}

}  // namespace
}  // namespace pastorium::platform::linux_shell
