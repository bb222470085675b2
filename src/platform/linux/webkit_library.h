#pragma once
// WebKitGTK, loaded at run time by the program that shows the page: a later start
// in the session only hands its arguments over, and linking WebKitGTK (well over a
// hundred libraries, bound at load) would make it pay for loading them all first.
#include <functional>

#include "common/result.h"

namespace pastorium::platform::linux_shell {

// Loads libwebkit2gtk-4.1 and takes the functions the web view calls; on the main
// thread, after GTK has started and before the web view. Again after success, does
// nothing. Fails with "cannot load WebKitGTK: " and the loader's reason.
Result<void> load_webkit_library();

// The same on a thread of its own, so that the main thread goes on building and drawing the
// window meanwhile; `done` then runs on the main loop with the outcome, a failure to start that
// thread among them ("cannot load WebKitGTK: no thread to load it on: " and the system's reason).
// Called once, from the main thread, after GTK has started.
void load_webkit_library_in_background(std::function<void(Result<void>)> done);

}  // namespace pastorium::platform::linux_shell
