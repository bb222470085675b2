#include "commands/runtime.h"

namespace pastorium::commands {

// Never destroyed: detached work may still be running when the process ends.
asio::thread_pool& async_runtime() {
    static auto* pool = new asio::thread_pool(2);
    return *pool;
}

asio::thread_pool& blocking_pool() {
    static auto* pool = new asio::thread_pool(4);
    return *pool;
}

}  // namespace pastorium::commands
