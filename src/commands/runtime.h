#pragma once
// The async runtime that runs asynchronous commands, and its pool for blocking
// work. Both live for the whole process.
#include <exception>
#include <future>
#include <memory>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "common/result.h"

namespace pastorium::commands {

asio::thread_pool& async_runtime();
asio::thread_pool& blocking_pool();

// Runs the work on the blocking pool and waits for it; a failure of the work
// itself answers its message.
template <class Work>
auto run_blocking(Work work) -> Result<decltype(work())> {
    using Value = decltype(work());
    auto task = std::make_shared<std::packaged_task<Value()>>(std::move(work));
    auto done = task->get_future();
    asio::post(blocking_pool(), [task] { (*task)(); });
    try {
        return done.get();
    } catch (const std::exception& failure) {
        return make_error(failure.what());
    }
}

}  // namespace pastorium::commands
