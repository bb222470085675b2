#pragma once
// Reading a window property of 32-bit items (windows, cardinals) from X.
#include <X11/Xlib.h>

#include <vector>

namespace pastorium::platform::linux_shell {

// The property's items (X hands 32-bit items over as longs); empty when the
// property is missing, of another type or not of 32-bit items. The caller
// traps X errors.
std::vector<unsigned long> window_property_items(Display* display, ::Window window, Atom property, Atom type);

}  // namespace pastorium::platform::linux_shell
