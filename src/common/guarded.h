#pragma once
// A mutex that remembers failure: when a holder unwinds with an exception while
// holding it, the lock is released and marked poisoned for the rest of the run.
// Later holders still get the lock and decide what the mark means for them.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace pastorium {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
public:
    class Held {
    public:
        Held(Held&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              exceptions_at_entry_(other.exceptions_at_entry_) {}
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        Held& operator=(Held&&) = delete;

        ~Held() {
            if (owner_ && std::uncaught_exceptions() > exceptions_at_entry_)
                owner_->poisoned_.store(true, std::memory_order_release);
        }

        // True when an earlier holder failed inside; the value may be half-changed.
        bool poisoned() const { return owner_->poisoned_.load(std::memory_order_acquire); }

        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

        // Gives the lock back while waiting for `wake` or the deadline, as
        // std::condition_variable does; held again on return.
        template <class Deadline>
        void wait_until(std::condition_variable& wake, const Deadline& deadline) {
            wake.wait_until(lock_, deadline);
        }
        void wait(std::condition_variable& wake) { wake.wait(lock_); }

        // Lets the holder give the lock back before its scope ends.
        void release() {
            lock_.unlock();
            owner_ = nullptr;
        }

    private:
        friend class Guarded;
        explicit Held(Guarded& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}

        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    Held lock() { return Held(*this); }
    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace pastorium
