/*
 * Reads and switches start at login through one of two routes: inside a sandbox the login-item
 * bridge, otherwise the AutostartPlugin kept in the app's state. Both routes answer state codes
 * that index kLoginStates, which autostart_status_json turns into the page's answer. After a
 * switch, the state is read again rather than assumed from the request. sandbox_probe_line runs
 * both switches at start-up and reports every result on one line.
 */
#include "desktop/autostart.h"

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/i18n_error.h"
#include "desktop/xdg_autostart.h"
#include "login_item_bridge.h"

namespace pastorium::desktop {
namespace {

Result<std::shared_ptr<AutostartPlugin>> autostart_plugin(platform::AppHandle& app) {
    // When nothing has registered the plugin with the app, every plugin-route call fails with this
    // text.
    if (auto plugin = app.state<AutostartPlugin>()) return plugin;
    return make_error("the autostart service is not registered");
}

Result<int> service_status(platform::AppHandle& app) {
    auto plugin = autostart_plugin(app);
    if (!plugin) return std::move(plugin).take_error();
    auto enabled = autostart_is_enabled(**plugin);
    if (!enabled) return std::move(enabled).take_error();
    return *enabled ? kLoginOn : kLoginOff;
}

}  // namespace

bool login_bridge_route() {
    return std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr || std::getenv("FLATPAK_ID") != nullptr;
}

Result<int> map_login_item_status(std::int32_t bridge_code) {
    switch (bridge_code) {
    case PASTORIUM_LOGIN_ITEM_OFF:
        return kLoginOff;
    case PASTORIUM_LOGIN_ITEM_ON:
        return kLoginOn;
    case PASTORIUM_LOGIN_ITEM_REFUSED:
        return kLoginBlockedByUser;
    case PASTORIUM_LOGIN_ITEM_NOT_FOUND:
        return make_error(make_i18n_error("error.autostart.macNotFound"));
    default:
        // Any other bridge code becomes an error whose text carries that code.
        return make_error(make_i18n_error("error.autostart.macUnknown", {{"code", std::to_string(bridge_code)}}));
    }
}

Result<int> autostart_status(platform::AppHandle& app) {
    if (login_bridge_route()) {
        std::int32_t code = pastorium_login_item_status();
        // A read treats a missing login item as off, whereas a switch answering NOT_FOUND becomes
        // an error through map_login_item_status.
        if (code == PASTORIUM_LOGIN_ITEM_NOT_FOUND) return kLoginOff;
        return map_login_item_status(code);
    }
    return service_status(app);
}

Result<LoginState> set_autostart_enabled(platform::AppHandle& app, bool on) {
    if (login_bridge_route()) {
        // At login the portal runs the same command line as the autostart entry would, so it starts hidden too.
        std::vector<std::string> words;
        // Without a registered plugin the command holds only the closing null.
        if (auto plugin = autostart_plugin(app)) {
            words.push_back((*plugin)->program.string());
            words.insert(words.end(), (*plugin)->launch_args.begin(), (*plugin)->launch_args.end());
        }
        std::vector<const char*> command;
        // The pointers stay valid because words is not changed after this loop.
        for (const auto& word : words) command.push_back(word.c_str());
        command.push_back(nullptr);
        std::int32_t code = pastorium_login_item_set_command(on ? 1 : 0, command.data());
        if (code != PASTORIUM_LOGIN_ITEM_REFUSED) {
            auto state = map_login_item_status(code);
            if (!state) return std::move(state).take_error();
            return LoginState{*state, std::nullopt};
        }
        // A refusal changes nothing: the state is what a read gives now.
        auto found = autostart_status(app);
        if (!found) return std::move(found).take_error();
        return LoginState{*found, make_i18n_error(kLoginStates[kLoginBlockedByUser].blocked_note_key)};
    }
    auto plugin = autostart_plugin(app);
    if (!plugin) return std::move(plugin).take_error();
    auto switched = on ? autostart_enable(**plugin) : autostart_disable(**plugin);
    if (!switched) return std::move(switched).take_error();
    // Answers what the plugin reports after the switch, not what was asked for.
    auto found = service_status(app);
    if (!found) return std::move(found).take_error();
    return LoginState{*found, std::nullopt};
}

namespace {
const LoginStateForm& form_of(int code) {
    // Codes outside 0 to 3 read as off.
    return code >= 0 && code < static_cast<int>(kLoginStates.size()) ? kLoginStates[static_cast<std::size_t>(code)]
                                                                      : kLoginStates[kLoginOff];
}
}  // namespace

std::string autostart_status_json(const LoginState& state) {
    const LoginStateForm& form = form_of(state.code);
    nlohmann::ordered_json answer;
    answer["state"] = form.name;
    if (state.refusal)
        answer["note"] = *state.refusal;
    else if (form.blocked_note_key)
        answer["note"] = make_i18n_error(form.blocked_note_key);
    else
        answer["note"] = nullptr;
    // locked depends on the state alone. Code 0 with a refusal answers state "off", the refusal as
    // its note, and locked false.
    answer["locked"] = form.blocked_note_key != nullptr;
    // Compact output without forced ASCII escapes; invalid UTF-8 is replaced rather than thrown
    // on.
    return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string login_status_label(const Result<int>& result) {
    if (!result) return "error: " + result.error();
    return std::string(form_of(*result).name);
}

std::string sandbox_probe_line(platform::AppHandle& app, const PageReached& page_reached, ProbeTiming timing) {
    auto started = std::chrono::steady_clock::now();
    for (;;) {
        // Polls every tick until the page answers or the limit passes; with the defaults that is
        // about 60 waits of 250 ms.
        if (page_reached(app)) break;
        if (std::chrono::steady_clock::now() - started >= timing.limit) break;
        std::this_thread::sleep_for(timing.tick);
    }
    // Asked once more, so a page that arrives just as the limit runs out is still reported.
    bool reached = page_reached(app);

    std::string before = "skipped", on = "skipped", off = "skipped";
    const char* probe = std::getenv("PASTORIUM_SANDBOX_PROBE");
    // Only the exact value "page" skips the switches; an unset variable or any other value runs
    // them.
    if (!probe || std::string_view(probe) != "page") {
        auto found = autostart_status(app);
        before = login_status_label(found);
        // Both switches run in the order that ends in the state found; a state
        // that cannot be read cannot be put back, so nothing is switched then.
        auto label = [](const Result<LoginState>& switched) {
            return login_status_label(switched ? Result<int>(switched->code) : Result<int>(make_error(switched.error())));
        };
        if (found && *found == kLoginOn) {
            off = label(set_autostart_enabled(app, false));
            on = label(set_autostart_enabled(app, true));
        } else if (found) {
            on = label(set_autostart_enabled(app, true));
            off = label(set_autostart_enabled(app, false));
        }
    }
    bool sandboxed = login_bridge_route();
    // nlohmann::json keeps members in the byte order of their names.
    nlohmann::json report = {{"loginBefore", before}, {"loginOff", off},     {"loginOn", on},
                             {"loginRoute", sandboxed ? "smAppService" : "plugin"},
                             {"pageReached", reached}, {"sandboxed", sandboxed}};
    return "[sandbox-probe] " + report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace pastorium::desktop
