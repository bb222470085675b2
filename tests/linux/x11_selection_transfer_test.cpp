// The rules of sending the program's own clipboard replies: piece sizes, the
// order of INCR pieces per requestor, when a requestor is dropped, which
// pairs of a MULTIPLE request are answered and how, and what waits to be served.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/linux/x11_selection_transfer.h"

namespace pastorium::platform::linux_shell {
namespace {

using namespace std::chrono_literals;
using Clock = IncrTransfers::Clock;
using Kind = IncrWrite::Kind;

TEST(SelectionChunks, APieceFitsOneRequestOfTheServerAndHoldsAtMost1MiB) {
    // ChangeProperty's own header, 28 bytes with BIG-REQUESTS' longer length.
    constexpr std::size_t kHeader = 28;
    constexpr std::size_t kCap = 1024 * 1024;
    struct Case {
        const char* name;
        long extended;
        long plain;
        std::size_t limit_bytes;  // the largest request the server takes
    };
    const Case cases[] = {
        {"the usual limit without BIG-REQUESTS", 0, 65535, 65535 * 4},
        {"BIG-REQUESTS", 4194303, 65535, 4194303 * 4},
        {"a small extended limit", 20000, 65535, 20000 * 4},
        {"a smaller server", 0, 4096, 4096 * 4},
        // The core protocol promises 4096 units, whatever a broken server says.
        {"a server below the protocol's floor", 0, 100, 4096 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t piece = selection_chunk_bytes(c.extended, c.plain);
        EXPECT_LE(piece + kHeader, c.limit_bytes);
        EXPECT_LE(piece, kCap);
        // Not needlessly small: a server that takes more gets the whole cap, a smaller one nearly its limit.
        EXPECT_GE(piece, std::min(kCap, c.limit_bytes - 128));
    }
}

std::shared_ptr<const std::string> bytes_of(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

std::string letters(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i % 26));
    return text;
}

// The one write a deletion gets when the window has no other transfer.
IncrWrite only_write(std::vector<IncrWrite> writes) {
    EXPECT_EQ(writes.size(), 1u);
    return writes.empty() ? IncrWrite{} : writes.front();
}

// Deletes until the end comes; answers what the requestor put together.
std::string read_all(IncrTransfers& transfers, IncrKey key, Clock::time_point now, int* pieces = nullptr) {
    std::string got;
    for (int i = 0; i < 1000; ++i) {
        IncrWrite write = only_write(transfers.deleted(key, now));
        EXPECT_TRUE(write.key == key);
        if (write.kind == Kind::end) return got;
        got.append(write.bytes);
        if (pieces) ++*pieces;
    }
    ADD_FAILURE() << "the transfer never ended";
    return got;
}

TEST(IncrTransfers, SendEveryByteOnceInPiecesThenOneEmptyEnd) {
    struct Case {
        std::size_t size;
        std::size_t chunk;
        int pieces;
    };
    const Case cases[] = {{10, 4, 3}, {8, 4, 2}, {1, 4, 1}, {0, 4, 0}, {100000, 65436, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes in pieces of " << c.chunk);
        std::string payload = letters(c.size);
        IncrTransfers transfers(c.chunk, c.chunk, 5s);
        auto now = Clock::now();
        EXPECT_TRUE(transfers.start({7, 70}, 31, bytes_of(payload), now).empty());
        int pieces = 0;
        EXPECT_EQ(read_all(transfers, {7, 70}, now, &pieces), payload);
        EXPECT_EQ(pieces, c.pieces);
        // After the end the transfer is gone: a further deletion gets nothing.
        EXPECT_TRUE(transfers.deleted({7, 70}, now).empty());
        EXPECT_EQ(transfers.size(), 0u);
        EXPECT_FALSE(transfers.watches(7));
    }
}

TEST(IncrTransfers, EachPieceAndTheEndCarryTheRepliesType) {
    IncrTransfers transfers(2, 2, 5s);
    auto now = Clock::now();
    transfers.start({1, 10}, 99, bytes_of("abc"), now);
    for (Kind kind : {Kind::piece, Kind::piece, Kind::end}) {
        IncrWrite write = only_write(transfers.deleted({1, 10}, now));
        EXPECT_EQ(write.kind, kind);
        EXPECT_EQ(write.type, 99u);
    }
}

TEST(IncrTransfers, WindowsAdvanceApartAndShareTheBytes) {
    IncrTransfers transfers(3, 3, 5s);
    auto now = Clock::now();
    auto shared = bytes_of("0123456789");
    transfers.start({1, 10}, 5, shared, now);
    transfers.start({2, 10}, 5, shared, now);
    EXPECT_EQ(only_write(transfers.deleted({1, 10}, now)).bytes, "012");
    EXPECT_EQ(only_write(transfers.deleted({1, 10}, now)).bytes, "345");
    EXPECT_EQ(read_all(transfers, {2, 10}, now), "0123456789");
    EXPECT_EQ(only_write(transfers.deleted({1, 10}, now)).bytes, "678");
    // Unknown windows or properties are someone else's: nothing to send.
    EXPECT_TRUE(transfers.deleted({3, 10}, now).empty());
    EXPECT_TRUE(transfers.deleted({1, 11}, now).empty());
    // The bytes are shared, never copied per requestor.
    EXPECT_EQ(shared.use_count(), 2);
}

TEST(IncrTransfers, PiecesAreSmallerWhileOtherTransfersAreUnderWay) {
    IncrTransfers transfers(4, 2, 5s);
    auto now = Clock::now();
    transfers.start({1, 10}, 5, bytes_of("aaaaaaaaaa"), now);
    // Alone, a transfer goes in whole pieces.
    EXPECT_EQ(only_write(transfers.deleted({1, 10}, now)).bytes, "aaaa");
    transfers.start({2, 10}, 5, bytes_of("bbbbbb"), now);
    EXPECT_EQ(only_write(transfers.deleted({1, 10}, now)).bytes, "aa");
    EXPECT_EQ(only_write(transfers.deleted({2, 10}, now)).bytes, "bb");
    EXPECT_EQ(only_write(transfers.deleted({2, 10}, now)).bytes, "bb");
    EXPECT_EQ(only_write(transfers.deleted({2, 10}, now)).bytes, "bb");
    EXPECT_EQ(only_write(transfers.deleted({2, 10}, now)).kind, Kind::end);
    // Alone again: whole pieces, and every byte came once.
    EXPECT_EQ(only_write(transfers.deleted({1, 10}, now)).bytes, "aaaa");
    EXPECT_EQ(only_write(transfers.deleted({1, 10}, now)).kind, Kind::end);
}

// A requestor that deletes every header of a MULTIPLE answer at once, then
// each piece as it comes, as an event-driven client does; it checks that its
// window never holds two of our pieces.
std::map<unsigned long, std::string> read_in_parallel(IncrTransfers& transfers, unsigned long window,
                                                      const std::vector<unsigned long>& properties) {
    auto now = Clock::now();
    std::map<unsigned long, std::string> got;
    std::vector<IncrWrite> pending;
    for (unsigned long property : properties)
        for (const IncrWrite& write : transfers.deleted({window, property}, now)) pending.push_back(write);
    for (int round = 0; round < 1000 && !pending.empty(); ++round) {
        auto pieces = std::count_if(pending.begin(), pending.end(), [](auto& w) { return w.kind == Kind::piece; });
        EXPECT_LE(pieces, 1) << "two pieces on the window at once";
        std::vector<IncrWrite> next;
        for (const IncrWrite& write : pending) {
            EXPECT_EQ(write.key.window, window);
            if (write.kind == Kind::end) continue;
            got[write.key.property].append(write.bytes);
            for (const IncrWrite& more : transfers.deleted(write.key, now)) next.push_back(more);
        }
        pending = std::move(next);
    }
    EXPECT_TRUE(pending.empty()) << "the transfers never ended";
    return got;
}

TEST(IncrTransfers, AWindowHoldsOnePieceAtATimeAndItsTransfersTakeTurns) {
    IncrTransfers transfers(4, 4, 5s);
    auto now = Clock::now();
    transfers.start({1, 10}, 5, bytes_of("aaaaaaaaaa"), now);
    transfers.start({1, 11}, 5, bytes_of("bbbbbb"), now);
    transfers.start({1, 12}, 5, bytes_of(""), now);
    transfers.start({2, 10}, 5, bytes_of("cccccccc"), now);

    // The first deletion gets its piece; the others on the same window wait their turn.
    EXPECT_EQ(only_write(transfers.deleted({1, 10}, now)).bytes, "aaaa");
    EXPECT_TRUE(transfers.deleted({1, 11}, now).empty());
    EXPECT_TRUE(transfers.deleted({1, 12}, now).empty());
    // Another window is not held up.
    EXPECT_EQ(only_write(transfers.deleted({2, 10}, now)).bytes, "cccc");

    // Reading the piece passes the turn on, in order: the next waiting transfer's piece,
    // an empty transfer's end (which holds nothing) together with the piece after it.
    IncrWrite b = only_write(transfers.deleted({1, 10}, now));
    EXPECT_EQ(b.key.property, 11u);
    EXPECT_EQ(b.bytes, "bbbb");
    std::vector<IncrWrite> after_b = transfers.deleted({1, 11}, now);
    ASSERT_EQ(after_b.size(), 2u);
    EXPECT_EQ(after_b[0].key.property, 12u);
    EXPECT_EQ(after_b[0].kind, Kind::end);
    EXPECT_EQ(after_b[1].key.property, 10u);
    EXPECT_EQ(after_b[1].bytes, "aaaa");
}

TEST(IncrTransfers, ManyTransfersOnOneWindowAllArriveWhole) {
    IncrTransfers transfers(7, 7, 5s);
    auto now = Clock::now();
    std::vector<unsigned long> properties;
    for (unsigned long property = 100; property < 140; ++property) {
        transfers.start({1, property}, 5, bytes_of(letters(property % 23 * 5)), now);
        properties.push_back(property);
    }
    auto got = read_in_parallel(transfers, 1, properties);
    for (unsigned long property : properties) EXPECT_EQ(got[property], letters(property % 23 * 5)) << property;
    EXPECT_EQ(transfers.size(), 0u);
}

TEST(IncrTransfers, ASecondRequestOnTheSamePropertyStartsOverAndPassesTheTurnOn) {
    IncrTransfers transfers(2, 2, 5s);
    auto now = Clock::now();
    transfers.start({1, 10}, 5, bytes_of("abcdef"), now);
    transfers.start({1, 11}, 5, bytes_of("xy"), now);
    EXPECT_EQ(only_write(transfers.deleted({1, 10}, now)).bytes, "ab");
    EXPECT_TRUE(transfers.deleted({1, 11}, now).empty());
    // The new header replaced the piece on the server: the waiting transfer goes on.
    IncrWrite passed = only_write(transfers.start({1, 10}, 6, bytes_of("xyz"), now));
    EXPECT_EQ(passed.key.property, 11u);
    EXPECT_EQ(passed.bytes, "xy");
    EXPECT_EQ(transfers.size(), 2u);
    EXPECT_EQ(only_write(transfers.deleted({1, 11}, now)).kind, Kind::end);
    EXPECT_EQ(read_all(transfers, {1, 10}, now), "xyz");
}

TEST(IncrTransfers, AGoneWindowOrAnUnwrittenHeaderDropsTransfersAndTheirBytes) {
    IncrTransfers transfers(2, 2, 5s);
    auto now = Clock::now();
    auto big = bytes_of(std::string(1000, 'x'));
    transfers.start({1, 10}, 5, big, now);
    transfers.start({1, 11}, 5, big, now);
    transfers.start({2, 10}, 5, big, now);
    transfers.start({2, 11}, 5, big, now);
    transfers.deleted({1, 10}, now);
    transfers.deleted({1, 11}, now);
    transfers.drop_window(1);
    EXPECT_FALSE(transfers.watches(1));
    EXPECT_TRUE(transfers.watches(2));
    EXPECT_TRUE(transfers.deleted({1, 10}, now).empty());
    EXPECT_EQ(big.use_count(), 3);
    transfers.cancel({2, 11});
    EXPECT_TRUE(transfers.deleted({2, 11}, now).empty());
    EXPECT_EQ(big.use_count(), 2);
    transfers.drop_window(2);
    EXPECT_EQ(big.use_count(), 1);
    EXPECT_EQ(transfers.size(), 0u);
    // A window dropped while a transfer waited leaves nothing behind for a new one.
    transfers.start({1, 10}, 5, bytes_of("ab"), now);
    EXPECT_EQ(only_write(transfers.deleted({1, 10}, now)).bytes, "ab");
}

TEST(IncrTransfers, ATransferWithoutProgressForTheStallLimitIsDropped) {
    IncrTransfers transfers(2, 2, 5s);
    auto start = Clock::now();
    transfers.start({1, 10}, 5, bytes_of("abcdefgh"), start);  // reads on
    transfers.start({2, 10}, 5, bytes_of("abcdefgh"), start);  // never reads
    transfers.start({3, 10}, 5, bytes_of("abcdefgh"), start);  // one stalled property of two
    transfers.start({3, 11}, 5, bytes_of("abcdefgh"), start);
    EXPECT_TRUE(transfers.drop_stalled(start + 4s).idle_windows.empty());
    transfers.deleted({1, 10}, start + 4s);
    transfers.deleted({3, 11}, start + 4s);
    // Window 3 keeps a live transfer, so only 2 is left with none.
    EXPECT_EQ(transfers.drop_stalled(start + 5s).idle_windows, std::vector<unsigned long>{2});
    EXPECT_TRUE(transfers.deleted({3, 10}, start + 5s).empty());
    EXPECT_EQ(only_write(transfers.deleted({3, 11}, start + 5s)).bytes, "cd");
    // Progress counts from the last piece sent.
    EXPECT_TRUE(transfers.drop_stalled(start + 8s).idle_windows.empty());
    EXPECT_EQ(transfers.drop_stalled(start + 9s).idle_windows, std::vector<unsigned long>{1});
    EXPECT_EQ(transfers.drop_stalled(start + 10s).idle_windows, std::vector<unsigned long>{3});
    EXPECT_EQ(transfers.size(), 0u);
}

TEST(IncrTransfers, AWaitingTransferIsNotStalledAndGetsTheTurnOfAStalledOne) {
    IncrTransfers transfers(2, 2, 5s);
    auto start = Clock::now();
    transfers.start({1, 10}, 5, bytes_of("abcd"), start);
    transfers.start({1, 11}, 5, bytes_of("wxyz"), start);
    transfers.deleted({1, 10}, start);  // its piece is never read
    transfers.deleted({1, 11}, start);  // waits for the turn
    IncrTransfers::Stalled stalled = transfers.drop_stalled(start + 5s);
    EXPECT_TRUE(stalled.idle_windows.empty());
    ASSERT_EQ(stalled.writes.size(), 1u);
    EXPECT_EQ(stalled.writes[0].key.property, 11u);
    EXPECT_EQ(stalled.writes[0].bytes, "wx");
    EXPECT_TRUE(transfers.deleted({1, 10}, start + 5s).empty());
    EXPECT_EQ(only_write(transfers.deleted({1, 11}, start + 5s)).bytes, "yz");
}

// MULTIPLE: targets 1..5 are served with these sizes; 9 is MULTIPLE itself.
std::optional<std::size_t> served_size(unsigned long target) {
    switch (target) {
        case 1: return 100;
        case 2: return 200;
        case 3: return 100;
        case 4: return 1000;
        case 5: return 0;
        default: return std::nullopt;
    }
}

TEST(MultipleRequests, EachPairIsAnsweredOnceAtOnceOrByIncrOrRefused) {
    using enum PairAnswer;
    constexpr unsigned long kRequestProperty = 77;
    constexpr std::size_t kPiece = 250;
    struct Case {
        const char* name;
        std::vector<MultiplePair> pairs;
        std::vector<PairAnswer> answers;
    };
    const Case cases[] = {
        {"what fits one piece goes at once, the rest by INCR, a large reply always by INCR",
         {{1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 15}},
         {at_once, by_incr, at_once, by_incr, at_once}},
        {"a target not served and MULTIPLE itself are refused", {{8, 11}, {9, 12}, {1, 13}}, {refused, refused, at_once}},
        {"no property, the request's own, or one already answered into",
         {{1, 0}, {2, kRequestProperty}, {3, 13}, {4, 13}, {1, 14}},
         {refused, refused, at_once, refused, at_once}},
        {"a target asked again is refused, whatever the property",
         {{1, 11}, {1, 12}, {2, 13}, {1, 14}, {2, 15}},
         {at_once, refused, by_incr, refused, refused}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plan_multiple(c.pairs, kRequestProperty, served_size, kPiece), c.answers);
    }
}

TEST(MultipleRequests, AFloodOfPairsAnswersAtMostTheFirstPairsEachTargetOnce) {
    std::vector<MultiplePair> flood;
    for (unsigned long i = 0; i < 4000; ++i) flood.push_back({1 + i % 5 + (i % 7 == 0 ? 100 : 0), 1000 + i});
    auto answers = plan_multiple(flood, 77, served_size, 250);
    ASSERT_EQ(answers.size(), flood.size());
    std::size_t answered = 0;
    std::size_t at_once_bytes = 0;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (answers[i] == PairAnswer::refused) continue;
        ++answered;
        EXPECT_LT(i, kMultiplePairs);
        if (answers[i] == PairAnswer::at_once) at_once_bytes += *served_size(flood[i].target);
    }
    EXPECT_EQ(answered, 5u);  // the five served targets, once each
    EXPECT_LE(at_once_bytes, 250u);
    // Past the first pairs nothing is answered, even a target not asked before.
    std::vector<MultiplePair> late(kMultiplePairs, MultiplePair{8, 500});
    late.push_back({1, 501});
    EXPECT_EQ(plan_multiple(late, 77, served_size, 250).back(), PairAnswer::refused);
}

struct QueuedRequest {
    unsigned long requestor = 0;
    int id = 0;
};
using Queue = ServingQueue<QueuedRequest>;

// What the queue hands out, in order: "r<id>" for a request, "d<window>/<property>" for a deletion.
std::vector<std::string> drain(Queue& queue) {
    std::vector<std::string> served;
    while (auto item = queue.pop()) {
        if (const auto* request = std::get_if<QueuedRequest>(&*item)) {
            served.push_back("r" + std::to_string(request->id));
        } else {
            const auto& key = std::get<IncrKey>(*item);
            served.push_back("d" + std::to_string(key.window) + "/" + std::to_string(key.property));
        }
    }
    return served;
}

TEST(ServingQueue, ADeletionIsQueuedOnlyForATransferUnderWayAndOnceUntilServed) {
    IncrTransfers transfers(4, 4, 5s);
    auto now = Clock::now();
    transfers.start({7, 70}, 31, bytes_of("abcdefgh"), now);
    Queue queue(16);
    struct Case {
        const char* name;
        IncrKey key;
        bool queued;
    };
    const Case cases[] = {
        {"the transfer's property", {7, 70}, true},
        {"the same again before it was served", {7, 70}, false},
        {"another property of the transfer's window", {7, 71}, false},
        {"the property on a window with no transfer", {8, 70}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queue.push_deletion(c.key, transfers), c.queued);
    }
    EXPECT_EQ(drain(queue), std::vector<std::string>{"d7/70"});
    // Once served, the next deletion is the requestor taking the piece written since.
    EXPECT_TRUE(queue.push_deletion({7, 70}, transfers));
    EXPECT_EQ(drain(queue), std::vector<std::string>{"d7/70"});
}

TEST(ServingQueue, AClientChangingAndDeletingPropertiesWithoutEndQueuesAtMostOneDeletionPerTransfer) {
    IncrTransfers transfers(4, 4, 5s);
    auto now = Clock::now();
    transfers.start({7, 70}, 31, bytes_of("abcdefgh"), now);
    transfers.start({9, 90}, 31, bytes_of("abcdefgh"), now);
    Queue queue(16);
    queue.push_request({5, 1});
    for (unsigned long i = 0; i < 100000; ++i) {
        queue.push_deletion({i % 12, i % 100}, transfers);  // the owner's window, other clients' windows
        queue.push_deletion({7, 70}, transfers);
        queue.push_deletion({9, 90 + i % 2}, transfers);
    }
    queue.push_request({5, 2});
    EXPECT_EQ(queue.deletions(), 2u);
    // In the order they came: nothing that came first waits behind the flood.
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"r1", "d7/70", "d9/90", "r2"}));
}

TEST(ServingQueue, RequestsAreQueuedUpToTheBoundAndOnesThatWaitedGoFirst) {
    Queue queue(3);
    for (int id = 1; id <= 3; ++id) EXPECT_TRUE(queue.push_request({5, id}));
    EXPECT_FALSE(queue.push_request({5, 4}));
    EXPECT_EQ(queue.requests(), 3u);
    ASSERT_TRUE(queue.pop());
    EXPECT_TRUE(queue.push_request({5, 5}));
    // Taken in before they waited: in front, in their own order, whatever the bound.
    queue.push_front_requests({{6, 10}, {6, 11}});
    EXPECT_EQ(queue.requests(), 5u);
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"r10", "r11", "r2", "r3", "r5"}));
    EXPECT_EQ(queue.requests(), 0u);
    EXPECT_TRUE(queue.push_request({5, 6}));
}

TEST(ServingQueue, AGoneWindowsRequestsAndDeletionsLeaveTheQueue) {
    IncrTransfers transfers(4, 4, 5s);
    auto now = Clock::now();
    transfers.start({7, 70}, 31, bytes_of("abcdefgh"), now);
    transfers.start({8, 80}, 31, bytes_of("abcdefgh"), now);
    Queue queue(2);
    queue.push_request({7, 1});
    queue.push_deletion({7, 70}, transfers);
    queue.push_request({8, 2});
    queue.push_deletion({8, 80}, transfers);
    queue.drop_window(7);
    EXPECT_EQ(queue.requests(), 1u);
    EXPECT_EQ(queue.deletions(), 1u);
    // Its room is given back, and a new client given its id starts afresh.
    EXPECT_TRUE(queue.push_request({7, 3}));
    EXPECT_TRUE(queue.push_deletion({7, 70}, transfers));
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"r2", "d8/80", "r3", "d7/70"}));
}

}  // namespace
}  // namespace pastorium::platform::linux_shell
