// The receiving of another client's selection reply, without X: whole
// replies, INCR chunks and the empty one that ends them, owners that lie
// about sizes, trickle, change, vanish or write over a value not yet taken.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/linux/x11_selection_receipt.h"

namespace pastorium::platform::linux_shell {
namespace {

using namespace std::chrono_literals;
using Receipt = SelectionReceipt<std::string>;
using Clock = Receipt::Clock;
using State = Receipt::State;
using Failure = Receipt::Failure;

// Atoms as a server might number them.
constexpr std::uint32_t kUtf8 = 300, kString = 31, kIncr = 301, kInteger = 19;

// A fixed start an hour past the clock's epoch, so every time in these tests is an exact offset
// from it.
const Clock::time_point kStart = Clock::time_point{} + 1h;
// A 5 s stall limit and a 60 s total limit, as the deadline checks below bear out.
const ReadLimits kLimits{5s, 60s};

// A property's value kept alive while the receipt looks at it.
struct Value {
    std::uint32_t type;
    int format;
    std::string bytes;
    // The view points into bytes, so the Value must outlive the call that reads it. A temporary
    // such as text(...).property() lives to the end of its full expression, which is long enough
    // for answer or chunk.
    ReceivedProperty property() const {
        return {type, format, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}};
    }
};

Value text(std::string bytes, std::uint32_t type = kUtf8) { return {type, 8, std::move(bytes)}; }

// An INCR reply's value: the size hint as one 32-bit item, copied in host byte order.
Value incr_header(std::uint32_t hint) {
    std::string bytes(sizeof hint, '\0');
    std::memcpy(bytes.data(), &hint, sizeof hint);
    return {kIncr, 32, bytes};
}

// Type 0, format 0 and no bytes, which is what reading a property that is not there gives.
const Value kNoProperty{0, 0, ""};

// UTF8_STRING is expected type index 0 and STRING index 1, both in format 8; max_bytes caps the
// total received.
Receipt text_receipt(std::size_t max_bytes = 0) {
    return Receipt(ExpectedReply{{kUtf8, kString}, 8, max_bytes}, kIncr, kLimits, kStart);
}

TEST(SelectionReceipt, AWholeReplyOfAnExpectedKindIsTakenAsItCame) {
    Receipt receipt = text_receipt();
    receipt.answer(text("caf\xE9", kString).property(), kStart + 10ms);
    ASSERT_EQ(receipt.state(), State::received);
    // Index 1 is STRING, the second expected type, and the Latin-1 byte 0xE9 comes through
    // untouched.
    EXPECT_EQ(receipt.type_index(), 1u);
    EXPECT_EQ(receipt.take_bytes(), "caf\xE9");
}

TEST(SelectionReceipt, ARefusalOrAReplyOfAnotherKindEndsTheReadWithNothing) {
    struct Case {
        const char* name;
        std::optional<Value> answer;
        Failure failure;
        std::uint32_t type;
        int format;
    };
    const Case cases[] = {
        {"refused", std::nullopt, Failure::refused, 0, 0},
        {"another type", Value{kInteger, 8, "1234"}, Failure::wrong_kind, kInteger, 8},
        {"an expected type in another format", Value{kUtf8, 16, "abcd"}, Failure::wrong_kind, kUtf8, 16},
        {"no property at all", kNoProperty, Failure::wrong_kind, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receipt receipt = text_receipt();
        // nullopt stands for a refusal. Otherwise the case's value is answered, and its type and
        // format are kept for unexpected_type and unexpected_format.
        receipt.answer(c.answer ? std::optional(c.answer->property()) : std::nullopt, kStart);
        EXPECT_EQ(receipt.state(), State::failed);
        EXPECT_EQ(receipt.failure(), c.failure);
        EXPECT_EQ(receipt.unexpected_type(), c.type);
        EXPECT_EQ(receipt.unexpected_format(), c.format);
        EXPECT_EQ(receipt.bytes(), "");
    }
}

TEST(SelectionReceipt, IncrChunksAreTakenOnlyWhenTheEmptyChunkEndsThem) {
    Receipt receipt = text_receipt();
    // The hint of 11 matches "hello world". Each non-empty chunk keeps the state at
    // receiving_chunks, and only the empty one hands the joined bytes over.
    receipt.answer(incr_header(11).property(), kStart);
    EXPECT_EQ(receipt.state(), State::receiving_chunks);
    for (const char* piece : {"hello", " ", "world"}) {
        receipt.chunk(text(piece).property(), kStart);
        EXPECT_EQ(receipt.state(), State::receiving_chunks);
    }
    receipt.chunk(text("").property(), kStart);
    ASSERT_EQ(receipt.state(), State::received);
    EXPECT_EQ(receipt.take_bytes(), "hello world");
}

TEST(SelectionReceipt, ANoticeWhoseValueWasAlreadyTakenIsNotTheEnd) {
    // Two new values before one read: the first read took both, the second finds none.
    Receipt receipt = text_receipt();
    receipt.answer(incr_header(2).property(), kStart);
    receipt.chunk(text("t").property(), kStart);
    // This notice's property has no value, so it is passed over instead of being taken as the end.
    receipt.chunk(kNoProperty.property(), kStart);
    EXPECT_EQ(receipt.state(), State::receiving_chunks);
    receipt.chunk(text("x").property(), kStart);
    receipt.chunk(text("").property(), kStart);
    ASSERT_EQ(receipt.state(), State::received);
    EXPECT_EQ(receipt.take_bytes(), "tx");
}

TEST(SelectionReceipt, AnEmptyChunkBeforeAnyDataSaysNoType) {
    Receipt receipt = text_receipt();
    // A hint of 0 and an empty first chunk make the read fail as empty rather than be received
    // with nothing.
    receipt.answer(incr_header(0).property(), kStart);
    receipt.chunk(text("").property(), kStart);
    EXPECT_EQ(receipt.failure(), Failure::empty);
}

TEST(SelectionReceipt, AChunkOfAnotherKindEndsTheRead) {
    Receipt receipt = text_receipt();
    receipt.answer(incr_header(8).property(), kStart);
    // The kInteger chunk in format 32 fails the read and drops "good", and the empty chunk after
    // it cannot revive it.
    receipt.chunk(text("good").property(), kStart);
    receipt.chunk(Value{kInteger, 32, "bad!"}.property(), kStart);
    EXPECT_EQ(receipt.failure(), Failure::wrong_kind);
    receipt.chunk(text("").property(), kStart);
    EXPECT_EQ(receipt.state(), State::failed);
    EXPECT_EQ(receipt.bytes(), "");
}

TEST(SelectionReceipt, ChunksThatChangeTypeEndTheReadInsteadOfBeingJoined) {
    struct Case {
        const char* name;
        std::vector<Value> chunks;
        std::uint32_t first, then;
    };
    const Case cases[] = {
        // Latin-1 then UTF-8: joined, the second part would be read as Latin-1 too.
        {"STRING then UTF8_STRING", {text("caf\xE9", kString), text(" \xE2\x82\xAC", kUtf8)}, kString, kUtf8},
        {"UTF8_STRING then STRING", {text("a", kUtf8), text("b", kUtf8), text("\xE9", kString)}, kUtf8, kString},
    };
    // The first chunk fixes the type. A later chunk of the other expected type fails the read as
    // type_changed, reporting the first type and the one that differed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receipt receipt = text_receipt();
        receipt.answer(incr_header(16).property(), kStart);
        for (const Value& chunk : c.chunks) receipt.chunk(chunk.property(), kStart);
        receipt.chunk(text("").property(), kStart);
        EXPECT_EQ(receipt.state(), State::failed);
        EXPECT_EQ(receipt.failure(), Failure::type_changed);
        EXPECT_EQ(receipt.first_type(), c.first);
        EXPECT_EQ(receipt.unexpected_type(), c.then);
        EXPECT_EQ(receipt.bytes(), "");
    }
}

TEST(SelectionReceipt, ChunksAllOfTheSecondExpectedTypeAreTaken) {
    Receipt receipt = text_receipt();
    receipt.answer(incr_header(5).property(), kStart);
    receipt.chunk(text("caf", kString).property(), kStart);
    receipt.chunk(text("\xE9!", kString).property(), kStart);
    receipt.chunk(text("").property(), kStart);
    ASSERT_EQ(receipt.state(), State::received);
    EXPECT_EQ(receipt.type_index(), 1u);
    EXPECT_EQ(receipt.take_bytes(), "caf\xE9!");
}

// The hint alone never reserves more than kHintReserveBound, so a hint of 0xFFFFFFFF with only 13
// bytes sent costs no more. Growth stays within twice what came, and a hint equal to what came
// ends at exactly that capacity.
TEST(SelectionReceipt, ASizeHintReservesABoundedAmountAndOnlyCapsGrowth) {
    struct Case {
        const char* name;
        std::uint32_t hint;
        std::size_t sent;
    };
    const Case cases[] = {
        {"a hint far above what comes", 0xFFFFFFFFu, 13},
        {"a hint of nothing", 0, 3'000'000},
        {"a hint below what comes", 10, 100'000},
        {"an honest small hint", 13, 13},
        {"an honest large hint", 3'000'000, 3'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionReceipt<std::vector<std::uint8_t>> receipt(ExpectedReply{{kUtf8}, 8}, kIncr, kLimits, kStart);
        receipt.answer(incr_header(c.hint).property(), kStart);
        // Right after the header, before any chunk, the hint has reserved at most the bound.
        EXPECT_LE(receipt.bytes().capacity(), kHintReserveBound);
        const std::string piece(64 * 1024, 'x');
        // Bytes go in 64 KiB chunks with the last one the remainder, so 100000 goes as 65536 and
        // 34464.
        for (std::size_t sent = 0; sent < c.sent; sent += piece.size())
            receipt.chunk(text(piece.substr(0, std::min(piece.size(), c.sent - sent))).property(), kStart);
        // Never more than twice what really came, and an honest hint is met exactly.
        EXPECT_LE(receipt.bytes().capacity(), std::max(2 * c.sent, kHintReserveBound));
        if (c.hint == c.sent) {
            EXPECT_EQ(receipt.bytes().capacity(), c.sent);
        }
        receipt.chunk(text("").property(), kStart);
        ASSERT_EQ(receipt.state(), SelectionReceipt<std::vector<std::uint8_t>>::State::received);
        EXPECT_EQ(receipt.take_bytes().size(), c.sent);
    }
}

TEST(SelectionReceipt, AReplyLongerThanTheKindAllowsEndsTheRead) {
    // With a limit of 8, nine bytes sent whole fail at once. In chunks the count runs across them,
    // so 8 bytes are still fine and the ninth fails.
    Receipt whole = text_receipt(8);
    whole.answer(text("123456789").property(), kStart);
    EXPECT_EQ(whole.failure(), Failure::too_large);

    Receipt chunked = text_receipt(8);
    chunked.answer(incr_header(4).property(), kStart);
    chunked.chunk(text("1234").property(), kStart);
    chunked.chunk(text("5678").property(), kStart);
    EXPECT_EQ(chunked.state(), State::receiving_chunks);
    chunked.chunk(text("9").property(), kStart);
    EXPECT_EQ(chunked.failure(), Failure::too_large);
}

// The stall deadline moves with each chunk, but the total one stays at kStart + 60 s. That counts
// from the receipt's creation, not from the answer at 1 s, and each deadline is met when now
// reaches it.
TEST(SelectionReceipt, ATrickleKeepsTheStallLimitAwayButNotTheTotalOne) {
    Receipt receipt = text_receipt();
    receipt.answer(incr_header(0xFFFFFFFFu).property(), kStart + 1s);
    Clock::time_point now = kStart + 1s;
    // One byte a second: never 5 s without progress.
    for (int second = 2; second < 60; ++second) {
        now = kStart + std::chrono::seconds(second);
        receipt.check(now);
        ASSERT_EQ(receipt.state(), State::receiving_chunks) << second;
        receipt.chunk(text("t").property(), now);
        EXPECT_EQ(receipt.deadline(), std::min(now + 5s, kStart + 60s));
    }
    receipt.check(kStart + 60s - 1ms);
    EXPECT_EQ(receipt.state(), State::receiving_chunks);
    receipt.check(kStart + 60s);
    // Hitting the total limit fails the read as too_long and drops the bytes taken so far.
    EXPECT_EQ(receipt.failure(), Failure::too_long);
    EXPECT_EQ(receipt.bytes(), "");
    // What comes after the end changes nothing.
    receipt.chunk(text("").property(), kStart + 61s);
    EXPECT_EQ(receipt.state(), State::failed);
}

// With no answer, the stall counts from kStart, the receipt's creation, so it runs out at 5 s; an
// INCR header at 2 s moves it to 7 s.
TEST(SelectionReceipt, AnOwnerSilentForTheStallLimitIsGivenUp) {
    struct Case {
        const char* name;
        std::optional<Value> answer;  // none: the owner never answers
        Clock::duration last_progress;
    };
    const Case cases[] = {
        {"no answer", std::nullopt, 0s},
        {"an INCR header and then nothing", incr_header(100), 2s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receipt receipt = text_receipt();
        if (c.answer) receipt.answer(c.answer->property(), kStart + c.last_progress);
        EXPECT_EQ(receipt.deadline(), kStart + c.last_progress + 5s);
        receipt.check(kStart + c.last_progress + 5s - 1ms);
        // ended stays false until the deadline itself is reached.
        EXPECT_FALSE(receipt.ended());
        receipt.check(kStart + c.last_progress + 5s);
        EXPECT_EQ(receipt.failure(), Failure::stalled);
    }
}

// Each event is called through a member pointer, once on a receipt mid-transfer and once on one
// not yet answered. Either way the read fails with that event, drops what came and ignores later
// answers or chunks.
TEST(SelectionReceipt, AnOwnerThatChangesVanishesOrWritesOverAValueEndsTheReadWithNothing) {
    struct Case {
        const char* name;
        void (Receipt::*event)();
        Failure failure;
    };
    const Case cases[] = {
        {"another client took the selection", &Receipt::owner_changed, Failure::owner_changed},
        {"the owner went away", &Receipt::owner_gone, Failure::owner_gone},
        {"a new value came before the last was taken", &Receipt::overwritten, Failure::overwritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receipt chunked = text_receipt();
        chunked.answer(incr_header(100).property(), kStart);
        chunked.chunk(text("t").property(), kStart);
        (chunked.*c.event)();
        EXPECT_EQ(chunked.failure(), c.failure);
        EXPECT_EQ(chunked.bytes(), "");
        chunked.chunk(text("").property(), kStart);
        EXPECT_EQ(chunked.state(), State::failed);

        Receipt unanswered = text_receipt();
        (unanswered.*c.event)();
        EXPECT_EQ(unanswered.failure(), c.failure);
        unanswered.answer(text("late").property(), kStart);
        EXPECT_EQ(unanswered.state(), State::failed);
    }
}

// The reader's view of one take: its GetProperty request's sequence number and
// those of the property's new-value events that XCB had read by the time the
// reply came, in any order, the numbers as XCB widens them to 32 bits.
TEST(WrittenBeforeTaken, OnlyAValueWrittenBeforeTheTakeWasCarriedOutCounts) {
    struct Case {
        const char* name;
        std::uint32_t take;
        std::vector<std::uint32_t> events;
        bool written_over;
    };
    // Any event numbered before the take makes the answer true, and one numbered like the take
    // counts as after it. Comparison wraps at 32 bits: 2 follows 0xFFFFFFFE by four, so 0xFFFFFFFE
    // is before 2, and 3 is after 0xFFFFFFF0.
    const Case cases[] = {
        {"no new value", 500, {}, false},
        // The owner saw the deletion and wrote the next chunk; the event came in the reply's read.
        {"the next chunk, written after the take", 500, {500}, false},
        {"written after a later request of ours", 500, {503}, false},
        {"two honest chunks read together", 500, {500, 501}, false},
        {"written while our previous request was the last begun", 500, {499}, true},
        {"written long before", 500, {17}, true},
        {"one before among later ones", 500, {501, 499, 502}, true},
        {"after the take, the numbers having wrapped", 0xFFFFFFF0u, {0xFFFFFFF0u, 3}, false},
        {"before the take, the numbers having wrapped", 2, {0xFFFFFFFEu}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written_before_taken(c.take, c.events), c.written_over);
    }
}

}  // namespace
}  // namespace pastorium::platform::linux_shell
