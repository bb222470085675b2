#pragma once
// Reading a window property of 32-bit items (windows, cardinals, atom pairs) from X.
#include <X11/Xlib.h>

#include <vector>

namespace pastorium::platform::linux_shell {

// The property's items (X hands 32-bit items over as longs); empty when the
// property is missing, of another type or not of 32-bit items. The caller
// traps X errors.
std::vector<unsigned long> window_property_items(Display* display, ::Window window, Atom property, Atom type);

// A property of 32-bit items read up to `max_items`, of `type` or of any type
// (AnyPropertyType). Its type is None when it is missing, of another type or
// not of 32-bit items; `whole` says nothing was left unread. The caller traps
// X errors.
struct PropertyItems {
    Atom type = None;
    std::vector<unsigned long> items;
    bool whole = false;
};
PropertyItems read_property_items(Display* display, ::Window window, Atom property, Atom type, long max_items);

}  // namespace pastorium::platform::linux_shell
