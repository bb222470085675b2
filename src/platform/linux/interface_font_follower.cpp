/*
 * Debounces interface font changes: changed() arms one timeout on the given context and later
 * calls fold into it, and when it fires look_up() works out the root font classes and passes them
 * to send only if they differ from those last sent; the destructor drops an armed timeout.
 */
#include "platform/linux/interface_font_follower.h"

#include <utility>

namespace pastorium::platform::linux_shell {

InterfaceFontFollower::InterfaceFontFollower(std::function<std::string()> font_name,
                                             std::function<void(const RootFontClasses&)> send,
                                             std::chrono::milliseconds settle, GMainContext* context)
    : font_name_(std::move(font_name)), send_(std::move(send)), settle_(settle), context_(context) {}

InterfaceFontFollower::~InterfaceFontFollower() {
    if (pending_) {
        g_source_destroy(pending_);
        g_source_unref(pending_);
    }
}

void InterfaceFontFollower::changed() {
    // A look-up already armed covers this change too, since it reads the font name only when it
    // fires.
    if (pending_) return;
    pending_ = g_timeout_source_new(static_cast<guint>(settle_.count()));
    g_source_set_callback(
        pending_,
        +[](gpointer data) -> gboolean {
            static_cast<InterfaceFontFollower*>(data)->look_up();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(pending_, context_);
}

void InterfaceFontFollower::look_up() {
    // The callback returns G_SOURCE_REMOVE, so GLib destroys the source; this drops the reference
    // g_timeout_source_new gave, and clearing pending_ lets changed() arm anew.
    g_source_unref(pending_);
    pending_ = nullptr;
    RootFontClasses classes;
    // After the first look-up only the interface font is checked again; the Windows fonts flag is
    // carried over.
    if (sent_)
        classes = {.without_windows_fonts = sent_->without_windows_fonts,
                   .without_interface_font = !interface_font_installed(font_name_())};
    else
        classes = root_font_classes(font_name_());
    // Comparing with an empty optional is always unequal, so the first classes are always sent.
    if (classes == sent_) return;
    sent_ = classes;
    send_(classes);
}

}  // namespace pastorium::platform::linux_shell
