#include "platform/linux/x11_property.h"

namespace pastorium::platform::linux_shell {

std::vector<unsigned long> window_property_items(Display* display, ::Window window, Atom property, Atom type) {
    std::vector<unsigned long> values;
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual_type, &actual_format, &count,
                           &after, &data) == Success &&
        data && actual_type == type && actual_format == 32) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data) XFree(data);
    return values;
}

}  // namespace pastorium::platform::linux_shell
