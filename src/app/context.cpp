/*
 * Assembles the application context from compile-time configuration and offers a variant that
 * builds it on a new thread with an 8 MiB stack, joined before returning.
 */
#include "app/context.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace pastorium::app {
namespace {
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

void* build_context(void* out) {
    *static_cast<AppContext*>(out) = generated_context();
    return nullptr;
}
}  // namespace

AppContext generated_context() {
    return AppContext{&config::kPackage, &config::kMainWindow, config::kContentSecurityPolicy,
                      config::kBundleIdentifier};
}

// The thread writes straight into the local context through a pointer; joining before the return
// keeps it alive for that write.
AppContext generated_context_on_large_stack() {
    AppContext context;
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = pthread_attr_init(&attributes) == 0 &&
                   pthread_attr_setstacksize(&attributes, kContextStackBytes) == 0 &&
                   pthread_create(&thread, &attributes, build_context, &context) == 0;
    // The attributes are destroyed whether or not creation succeeded, so each failure path still
    // frees them before aborting.
    pthread_attr_destroy(&attributes);
    if (!started) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
    pthread_join(thread, nullptr);
    return context;
}

}  // namespace pastorium::app
