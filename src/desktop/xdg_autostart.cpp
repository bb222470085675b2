#include "desktop/xdg_autostart.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "common/atomic_file.h"
#include "common/unicode.h"

namespace pastorium::desktop {
namespace fs = std::filesystem;

Result<fs::path> autostart_entry_path(const AutostartPlugin& plugin) {
    fs::path config_home;
    if (const char* configured = std::getenv("XDG_CONFIG_HOME"); configured && configured[0] == '/') {
        config_home = configured;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return make_error("unknown configuration directory: neither XDG_CONFIG_HOME nor HOME is set");
        config_home = fs::path(home) / ".config";
    }
    return config_home / "autostart" / plugin.entry_file_name;
}

std::string quote_exec_argument(std::string_view argument) {
    // Inside double quotes ", `, $ and \ take a backslash; the value's own
    // escaping then doubles every backslash; % is the field-code mark.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
            quoted += c;
        } else if (c == '\\') {
            quoted += "\\\\\\\\";
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

Result<std::string> autostart_entry_text(const AutostartPlugin& plugin) {
    std::string exec;
    std::vector<std::string> words = {plugin.program.string()};
    words.insert(words.end(), plugin.launch_args.begin(), plugin.launch_args.end());
    for (const auto& word : words) {
        bool control = false;
        for (unsigned char c : word) control = control || c < 0x20 || c == 0x7F;
        if (control || unicode::utf8_problem(word))
            return make_error("the program's path cannot be written into an autostart entry: " + plugin.program.string());
        if (!exec.empty()) exec += ' ';
        exec += quote_exec_argument(word);
    }
    return "[Desktop Entry]\nType=Application\nName=Pastorium\nExec=" + exec + "\n";
}

Result<bool> autostart_is_enabled(const AutostartPlugin& plugin) {
    auto path = autostart_entry_path(plugin);
    if (!path) return std::move(path).take_error();
    std::ifstream entry(*path);
    if (!entry) {
        if (errno == ENOENT) return false;
        return file_error(errno, *path);
    }
    bool in_main_group = false;
    bool hidden = false;
    for (std::string line; std::getline(entry, line);) {
        if (line.starts_with("[")) {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (!in_main_group || equals == std::string::npos) continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (key == "Hidden") hidden = value == "true";
    }
    if (entry.bad()) return file_error(errno, *path);
    return !hidden;
}

Result<void> autostart_enable(const AutostartPlugin& plugin) {
    auto path = autostart_entry_path(plugin);
    if (!path) return std::move(path).take_error();
    auto text = autostart_entry_text(plugin);
    if (!text) return std::move(text).take_error();
    std::error_code created;
    fs::create_directories(path->parent_path(), created);
    if (created) return file_error(created.value(), path->parent_path());
    return write_file_atomically(*path, *text, 0644);
}

Result<void> autostart_disable(const AutostartPlugin& plugin) {
    auto path = autostart_entry_path(plugin);
    if (!path) return std::move(path).take_error();
    std::error_code removed;
    fs::remove(*path, removed);
    if (removed) return file_error(removed.value(), *path);
    return success();
}

}  // namespace pastorium::desktop
