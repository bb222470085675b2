#pragma once
// The async runtime that runs asynchronous commands, and its pool for blocking
// work. Both live for the whole process.
#include <asio/thread_pool.hpp>

namespace pastorium::commands {

asio::thread_pool& async_runtime();
asio::thread_pool& blocking_pool();

}  // namespace pastorium::commands
