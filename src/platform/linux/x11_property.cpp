/*
 * Reads window properties stored as 32-bit items through XGetWindowProperty, keeping a result only
 * when its type matches and its format is 32.
 */
#include "platform/linux/x11_property.h"

namespace pastorium::platform::linux_shell {

PropertyItems read_property_items(Display* display, ::Window window, Atom property, Atom type, long max_items) {
    PropertyItems read;
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length argument counts 32-bit units, so max_items bounds the items read.
    if (XGetWindowProperty(display, window, property, 0, max_items, False, type, &actual_type, &actual_format, &count,
                           &after, &data) == Success &&
        data && actual_type != None && (type == AnyPropertyType || actual_type == type) && actual_format == 32) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        read.type = actual_type;
        read.items.assign(items, items + count);
        // A nonzero `after` means bytes remained past max_items.
        read.whole = after == 0;
    }
    // Freed on every path, matching or not.
    if (data) XFree(data);
    return read;
}

std::vector<unsigned long> window_property_items(Display* display, ::Window window, Atom property, Atom type) {
    // At most 4096 items; any beyond that are dropped without notice.
    return read_property_items(display, window, property, type, 4096).items;
}

}  // namespace pastorium::platform::linux_shell
