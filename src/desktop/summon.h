#pragma once
// The summon shortcut: its saved text and its registration with the desktop's
// key grabs. The page's message keys for failures are the commands' business.
#include <functional>
#include <optional>
#include <string>

#include "platform/app_handle.h"
#include "platform/global_shortcut.h"
#include "store/database.h"

namespace pastorium::desktop {

// The page's copy (web/src/shared_with_native.json) is held to this one by a test.
inline constexpr const char* kDefaultSummonShortcut = "Control+Backquote";
inline constexpr const char* kSummonShortcutPref = "summon_shortcut";

// The saved text; the default without a history, when none is saved, the read
// fails or the lock is poisoned.
std::string load_summon_shortcut(store::AppState* state);

// The keys registered last with success; read and written on the main thread only.
struct SummonKeys {
    std::optional<platform::ShortcutKeys> keys;
};

// Drops every shortcut the program holds, then registers these keys to toggle
// the window, both on the main thread; when the keys are refused the previous
// ones are registered again. The error is the grab's own text. `done` is called
// once with the outcome, before this returns.
// Where the desktop binds shortcuts itself (platform::DesktopShortcuts) it is
// asked on the main thread instead and keeps its previous binding on a refusal;
// `done` is called on the main thread when the desktop answers (it may ask the
// user first), within the desktop's own limit, and nothing waits meanwhile.
// Keys asked for while the desktop has not answered earlier ones replace those.
// Every change of the desktop's words for the keys (summon_desktop_trigger) is
// then sent to the page as "summon-trigger".
void register_summon_keys(const platform::AppHandlePtr& app, const platform::ShortcutKeys& keys,
                          std::function<void(Result<void>)> done);

// The same, waiting for the outcome: the caller, never the main thread, waits
// for the desktop at most a few seconds past the desktop's own limit.
Result<void> register_summon_keys(const platform::AppHandlePtr& app, const platform::ShortcutKeys& keys);

// The desktop's own words for the keys that summon the window, when the desktop
// bound other keys than the saved shortcut's; none otherwise, and on the X grab.
std::optional<std::string> summon_desktop_trigger(platform::AppHandle& app);

// A press toggles the window; a release does nothing.
void summon_shortcut_handler(platform::AppHandle& app, platform::ShortcutState state);

}  // namespace pastorium::desktop
