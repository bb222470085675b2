/*
 * Checks the poison mark of Guarded. A failure while a holder from lock() is alive marks the value
 * for good, while releasing first, or taking the lock during an unrelated unwind, does not. Even
 * once marked, lock() still hands out the value and still keeps other threads out.
 */
#include <stdexcept>
#include <thread>

#include "app_fixture.h"

namespace pastorium::app_test {
namespace {

TEST(Guarded, FailureInsideLeavesAMarkThatStays) {
    Guarded<int> guarded(1);
    EXPECT_FALSE(guarded.is_poisoned());
    {
        auto held = guarded.lock();
        *held = 2;
    }
    EXPECT_FALSE(guarded.is_poisoned());
    poison(guarded);
    EXPECT_TRUE(guarded.is_poisoned());
    // Three more holders each add one to the 2 set earlier, giving the 5 checked below.
    for (int i = 0; i < 3; ++i) {
        auto held = guarded.lock();  // later holders still get the lock
        EXPECT_TRUE(held.poisoned());
        *held += 1;
    }
    EXPECT_EQ(*guarded.lock(), 5);
    EXPECT_TRUE(guarded.is_poisoned());
}

TEST(Guarded, OnlyAFailureWhileHoldingPoisons) {
    Guarded<int> released_first;
    try {
        auto held = released_first.lock();
        // Released before the throw, so no holder is alive during the unwind, and the value stays
        // unmarked.
        held.release();
        throw std::runtime_error("after the release");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(released_first.is_poisoned());

    // A holder taken while another failure is already unwinding, and left normally.
    Guarded<int> during_unwind;
    // Takes the lock inside a destructor that runs while an unrelated exception is unwinding, then
    // leaves normally. The check shows that this does not mark the value.
    struct TakesLockInDestructor {
        Guarded<int>& guarded;
        ~TakesLockInDestructor() {
            auto held = guarded.lock();
            *held = 9;
        }
    };
    try {
        TakesLockInDestructor taker{during_unwind};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(during_unwind.is_poisoned());
    EXPECT_EQ(*during_unwind.lock(), 9);

    Guarded<int> moved;
    try {
        auto first = moved.lock();
        // Only the moved-to holder is alive when the throw unwinds, and it still marks the value.
        auto second = std::move(first);
        throw std::runtime_error("with the moved holder");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(moved.is_poisoned());
}

TEST(Guarded, PoisonedLockStillExcludesOtherThreads) {
    Guarded<int> guarded(0);
    poison(guarded);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                auto held = guarded.lock();
                *held += 1;
            }
        });
    for (auto& thread : threads) thread.join();
    // Four threads each add 10000, so 40000 is reached only if no increment was lost while the
    // value was marked.
    EXPECT_EQ(*guarded.lock(), 40000);
}

}  // namespace
}  // namespace pastorium::app_test
