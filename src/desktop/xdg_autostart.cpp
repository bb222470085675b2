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
#include "common/file_calls.h"
#include "common/product.h"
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
    return "[Desktop Entry]\nType=Application\nName=" + std::string(product::kName) + "\nExec=" + exec + "\n";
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
    const FileCalls& calls = file_calls();
    struct stat status {};
    if (calls.stat(path.c_str(), &status) != 0) {
        if (is_absent(errno)) return std::optional<std::string>();
        return file_error(errno, path);
    }
    // Checked before opening as well, so no device is ever opened.
    if (!S_ISREG(status.st_mode)) return entry_error("is not a regular file", path);
    int fd = retry_interrupted(
        [&] { return calls.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0); });
    if (fd < 0) {
        if (is_absent(errno)) return std::optional<std::string>();
        return file_error(errno, path);
    }
    // Nothing was written, so a failing close loses nothing.
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* open) { file_calls().close(*open); });
    // What was opened decides: the path may name something else by now.
    if (calls.fstat(fd, &status) != 0) return file_error(errno, path);
    if (!S_ISREG(status.st_mode)) return entry_error("is not a regular file", path);
    if (status.st_size > static_cast<off_t>(kAutostartEntryLimit))
        return entry_error("is larger than " + std::to_string(kAutostartEntryLimit / 1024) + " KiB", path);
    std::string bytes(kAutostartEntryLimit + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = retry_interrupted([&] { return calls.read(fd, bytes.data() + filled, bytes.size() - filled); });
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

using KeyFile = std::unique_ptr<GKeyFile, void (*)(GKeyFile*)>;

// A missing or malformed boolean is `absent`, as desktops read it.
bool entry_boolean(GKeyFile* entry, const char* key, bool absent) {
    GError* error = nullptr;
    gboolean value = g_key_file_get_boolean(entry, G_KEY_FILE_DESKTOP_GROUP, key, &error);
    if (!error) return value;
    g_error_free(error);
    return absent;
}

std::optional<std::string> entry_string(GKeyFile* entry, const char* key) {
    gchar* value = g_key_file_get_string(entry, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
    if (!value) return std::nullopt;
    std::string text = value;
    g_free(value);
    return text;
}

// The program a name stands for: an absolute path as it is, a bare name
// looked up in PATH. A relative path names nothing.
std::optional<fs::path> program_named(const std::string& name) {
    if (name.starts_with('/')) return fs::path(name);
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    gchar* found = g_find_program_in_path(name.c_str());
    if (!found) return std::nullopt;
    fs::path path = found;
    g_free(found);
    return path;
}

// The same path, or two names of one file (a link, "..", another mount of it).
bool same_file(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    struct stat first {}, second {};
    return file_calls().stat(a.c_str(), &first) == 0 && file_calls().stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The program that Exec starts, with its field codes' %% decoded; none when
// Exec cannot be split or its program is itself a field code.
std::optional<std::string> exec_program(const std::string& exec) {
    gint count = 0;
    gchar** words = nullptr;
    if (!g_shell_parse_argv(exec.c_str(), &count, &words, nullptr)) return std::nullopt;
    std::string first = words[0];
    g_strfreev(words);
    std::string program;
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i] != '%') {
            program += first[i];
        } else if (i + 1 < first.size() && first[i + 1] == '%') {
            program += '%';
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return program;
}

// The entry starts this program at login: its Exec names the program, and it
// is neither hidden, nor switched off for GNOME, nor waiting for a TryExec
// program that is not installed.
bool starts_program_at_login(GKeyFile* entry, const fs::path& program) {
    if (entry_boolean(entry, G_KEY_FILE_DESKTOP_KEY_HIDDEN, false)) return false;
    if (!entry_boolean(entry, "X-GNOME-Autostart-enabled", true)) return false;
    if (auto try_exec = entry_string(entry, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC); try_exec && !try_exec->empty()) {
        gchar* found = g_find_program_in_path(try_exec->c_str());
        if (!found) return false;
        g_free(found);
    }
    auto exec = entry_string(entry, G_KEY_FILE_DESKTOP_KEY_EXEC);
    if (!exec) return false;
    auto name = exec_program(*exec);
    if (!name) return false;
    auto started = program_named(*name);
    return started && same_file(*started, program);
}

}  // namespace

Result<bool> autostart_is_enabled(const AutostartPlugin& plugin) {
    auto path = autostart_entry_path(plugin);
    if (!path) return std::move(path).take_error();
    auto bytes = read_entry(*path);
    if (!bytes) return std::move(bytes).take_error();
    if (!*bytes) return false;
    KeyFile entry(g_key_file_new(), g_key_file_unref);
    GError* error = nullptr;
    if (!g_key_file_load_from_data(entry.get(), (*bytes)->data(), (*bytes)->size(), G_KEY_FILE_NONE, &error)) {
        std::string message = error->message;
        g_error_free(error);
        return entry_error("cannot be read: " + message, *path);
    }
    return starts_program_at_login(entry.get(), plugin.program);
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
    if (file_calls().unlink(path->c_str()) != 0 && !is_absent(errno)) return file_error(errno, *path);
    return success();
}

}  // namespace pastorium::desktop
