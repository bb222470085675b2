#include "desktop/autostart.h"

#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/i18n_error.h"
#include "desktop/xdg_autostart.h"
#include "login_item_bridge.h"

namespace pastorium::desktop {
namespace {

Result<std::shared_ptr<AutostartPlugin>> autostart_plugin(platform::AppHandle& app) {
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
    case 0:
        return kLoginOff;
    case 1:
        return kLoginOn;
    case 2:
        return kLoginBlockedByUser;
    case 3:
        return make_error(make_i18n_error("error.autostart.macNotFound"));
    case -1:
        return make_error(make_i18n_error("error.autostart.macTooOld"));
    default:
        return make_error(make_i18n_error("error.autostart.macUnknown", {{"code", std::to_string(bridge_code)}}));
    }
}

Result<int> autostart_status(platform::AppHandle& app) {
    if (login_bridge_route()) {
        std::int32_t code = pastorium_login_item_status();
        if (code == 3) return kLoginOff;
        return map_login_item_status(code);
    }
    return service_status(app);
}

Result<int> set_autostart_enabled(platform::AppHandle& app, bool on) {
    if (login_bridge_route()) return map_login_item_status(pastorium_login_item_set(on ? 1 : 0));
    auto plugin = autostart_plugin(app);
    if (!plugin) return std::move(plugin).take_error();
    auto switched = on ? autostart_enable(**plugin) : autostart_disable(**plugin);
    if (!switched) return std::move(switched).take_error();
    return service_status(app);
}

std::string autostart_status_json(int code) {
    nlohmann::ordered_json answer;
    switch (code) {
    case kLoginOn:
        answer["state"] = "on";
        break;
    case kLoginBlockedByUser:
        answer["state"] = "blockedByUser";
        break;
    case kLoginBlockedByPolicy:
        answer["state"] = "blockedByPolicy";
        break;
    default:
        answer["state"] = "off";
    }
    if (code == kLoginBlockedByUser)
        answer["note"] = make_i18n_error("error.autostart.blockedByUser.mac");
    else if (code == kLoginBlockedByPolicy)
        answer["note"] = make_i18n_error("error.autostart.blockedByPolicy");
    else
        answer["note"] = nullptr;
    answer["locked"] = code == kLoginBlockedByUser || code == kLoginBlockedByPolicy;
    return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string login_status_label(const Result<int>& result) {
    if (!result) return "error: " + result.error();
    switch (*result) {
    case kLoginOn:
        return "on";
    case kLoginBlockedByUser:
        return "blockedByUser";
    case kLoginBlockedByPolicy:
        return "blockedByPolicy";
    default:
        return "off";
    }
}

std::string sandbox_probe_line(platform::AppHandle& app, const std::atomic<bool>& page_reached, ProbeTiming timing) {
    auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (page_reached.load()) break;
        if (std::chrono::steady_clock::now() - started >= timing.limit) break;
        std::this_thread::sleep_for(timing.tick);
    }
    bool reached = page_reached.load();

    std::string before = "skipped", on = "skipped", off = "skipped";
    const char* probe = std::getenv("PASTORIUM_SANDBOX_PROBE");
    if (!probe || std::string_view(probe) != "page") {
        auto found = autostart_status(app);
        before = login_status_label(found);
        // Both switches run in the order that ends in the state found; a state
        // that cannot be read cannot be put back, so nothing is switched then.
        if (found && *found == kLoginOn) {
            off = login_status_label(set_autostart_enabled(app, false));
            on = login_status_label(set_autostart_enabled(app, true));
        } else if (found) {
            on = login_status_label(set_autostart_enabled(app, true));
            off = login_status_label(set_autostart_enabled(app, false));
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
