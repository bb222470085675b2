/*
 * Grabs global shortcut keys on the X root window and dispatches their presses and releases.
 * register_shortcut turns the key name into a keycode, grabs it once for each lock combination and
 * records a Grab. A GDK filter on the root window hands key events to handle_key, which calls the
 * first Grab whose keycode and modifiers match.
 */
#include "platform/linux/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace pastorium::platform::linux_shell {
namespace {

// Num Lock is Mod2 on every common layout; Caps Lock is Lock. A grab is made
// for each combination of the two so the shortcut works whatever their state.
constexpr unsigned kNumLock = Mod2Mask;
constexpr unsigned kIgnoredLocks[] = {0, LockMask, kNumLock, LockMask | kNumLock};

// Maps the modifier bits to X masks, taking Alt as Mod1 and Super as Mod4.
unsigned x_modifiers(std::uint8_t modifiers) {
    unsigned mask = 0;
    if (modifiers & kModifierControl) mask |= ControlMask;
    if (modifiers & kModifierAlt) mask |= Mod1Mask;
    if (modifiers & kModifierShift) mask |= ShiftMask;
    if (modifiers & kModifierSuper) mask |= Mod4Mask;
    return mask;
}

GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* event = static_cast<XEvent*>(native);
    // Other root-window events pass on; a key event is removed only when a Grab claims it.
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    auto* self = static_cast<X11Shortcuts*>(data);
    bool ours = self->handle_key(event->type == KeyPress, event->xkey.keycode, event->xkey.state);
    return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

Display* x_display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

}  // namespace

X11Shortcuts::X11Shortcuts() {
    gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, this);
    // Auto-repeat would otherwise send a release before every repeated press.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(x_display(), True, &supported);
}

X11Shortcuts::~X11Shortcuts() {
    // Grabs are released before the filter is taken away.
    unregister_all();
    gdk_window_remove_filter(gdk_get_default_root_window(), on_root_event, this);
}

Result<void> X11Shortcuts::register_shortcut(const ShortcutKeys& keys, std::function<void(ShortcutState)> handler) {
    Display* display = x_display();
    KeySym keysym = XStringToKeysym(keys.keysym.c_str());
    // A name with no keysym and a keysym that no key produces both end as keycode 0 and are
    // refused.
    KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode == 0)
        return make_error("Unable to register hotkey: no key on this keyboard gives " + shortcut_text(keys));
    Window root = DefaultRootWindow(display);
    unsigned mask = x_modifiers(keys.modifiers);

    GdkDisplay* gdk_display = gdk_display_get_default();
    // Errors from all four grabs are trapped together and reported once by the pop.
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned locks : kIgnoredLocks) XGrabKey(display, keycode, mask | locks, root, False, GrabModeAsync, GrabModeAsync);
    int error = gdk_x11_display_error_trap_pop(gdk_display);
    if (error != 0) {
        // Some of the four grabs may have succeeded before one failed, so all four are released
        // and errors from the others are discarded.
        gdk_x11_display_error_trap_push(gdk_display);
        for (unsigned locks : kIgnoredLocks) XUngrabKey(display, keycode, mask | locks, root);
        gdk_x11_display_error_trap_pop_ignored(gdk_display);
        if (error == BadAccess)
            return make_error("Unable to register hotkey: " + shortcut_text(keys) +
                              " is already grabbed by another X client");
        char reason[256] = {};
        XGetErrorText(display, error, reason, sizeof reason);
        return make_error("Unable to register hotkey: " + shortcut_text(keys) + ": " + reason);
    }
    grabs_.push_back(Grab{keys, keycode, mask, std::move(handler)});
    return success();
}

void X11Shortcuts::unregister_all() {
    Display* display = x_display();
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    for (const auto& grab : grabs_)
        for (unsigned locks : kIgnoredLocks)
            XUngrabKey(display, grab.keycode, grab.x_modifiers | locks, DefaultRootWindow(display));
    // Ungrab errors are discarded and the list is cleared whatever happened.
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    grabs_.clear();
}

bool X11Shortcuts::handle_key(bool pressed, unsigned keycode, unsigned state) {
    // Only the four modifiers a Grab can hold are compared, so Lock and Num Lock do not matter:
    // Ctrl with Num Lock gives ControlMask and matches a Ctrl grab, while Ctrl+Shift does not.
    unsigned relevant = state & (ControlMask | Mod1Mask | ShiftMask | Mod4Mask);
    for (const auto& grab : grabs_) {
        if (grab.keycode != keycode || grab.x_modifiers != relevant) continue;
        // A copy: the handler may register a new shortcut and replace this list.
        auto handler = grab.handler;
        handler(pressed ? ShortcutState::pressed : ShortcutState::released);
        return true;
    }
    return false;
}

}  // namespace pastorium::platform::linux_shell
