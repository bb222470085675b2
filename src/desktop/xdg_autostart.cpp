#include "desktop/xdg_autostart.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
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

namespace {

Error entry_error(const std::string& what, const fs::path& path) {
    return make_error("the autostart entry " + what + " (" + path.string() + ")");
}

bool is_absent(int error) { return error == ENOENT || error == ENOTDIR; }

// The entry's bytes, or none when there is no entry. Only a regular file (a
// link to one is followed) of at most kAutostartEntryLimit bytes is read, so a
// FIFO, a device or an endless file there never blocks or fills memory.
Result<std::optional<std::string>> read_entry(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (is_absent(errno)) return std::optional<std::string>();
        return file_error(errno, path);
    }
    // Checked before opening as well, so no device is ever opened.
    if (!S_ISREG(status.st_mode)) return entry_error("is not a regular file", path);
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (is_absent(errno)) return std::optional<std::string>();
        return file_error(errno, path);
    }
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* open) { ::close(*open); });
    // What was opened decides: the path may name something else by now.
    if (::fstat(fd, &status) != 0) return file_error(errno, path);
    if (!S_ISREG(status.st_mode)) return entry_error("is not a regular file", path);
    if (status.st_size > static_cast<off_t>(kAutostartEntryLimit))
        return entry_error("is larger than " + std::to_string(kAutostartEntryLimit / 1024) + " KiB", path);
    std::string bytes(kAutostartEntryLimit + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = retry_interrupted([&] { return ::read(fd, bytes.data() + filled, bytes.size() - filled); });
        if (got < 0) return file_error(errno, path);
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // A file that grew after fstat is held to the same limit.
    if (filled > kAutostartEntryLimit)
        return entry_error("is larger than " + std::to_string(kAutostartEntryLimit / 1024) + " KiB", path);
    bytes.resize(filled);
    return std::optional<std::string>(std::move(bytes));
}

}  // namespace

Result<bool> autostart_is_enabled(const AutostartPlugin& plugin) {
    auto path = autostart_entry_path(plugin);
    if (!path) return std::move(path).take_error();
    auto bytes = read_entry(*path);
    if (!bytes) return std::move(bytes).take_error();
    if (!*bytes) return false;
    std::unique_ptr<GKeyFile, void (*)(GKeyFile*)> entry(g_key_file_new(), g_key_file_unref);
    GError* error = nullptr;
    if (!g_key_file_load_from_data(entry.get(), (*bytes)->data(), (*bytes)->size(), G_KEY_FILE_NONE, &error)) {
        std::string message = error->message;
        g_error_free(error);
        return entry_error("cannot be read: " + message, *path);
    }
    // A missing or malformed Hidden key is no Hidden key, as desktops read it.
    gboolean hidden = g_key_file_get_boolean(entry.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN, &error);
    if (error) g_error_free(error);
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
