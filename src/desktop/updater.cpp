/*
 * Parses semantic versions and the release manifest, turns the plugin's settings into an Updater,
 * and with it fetches the manifest, decides whether the offered release is newer than the running
 * one, downloads the package beside the installed program, verifies it and commits it over the
 * program, then execs the program again. UpdateCheckFlight lets concurrent callers share one
 * check: the first joiner runs it and calls land, which hands the outcome to every listener.
 */
#include "desktop/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/atomic_file.h"
#include "common/file_calls.h"

namespace pastorium::desktop {
namespace fs = std::filesystem;
namespace {

// Digits only and non-empty; "007" counts, and callers refuse its leading zero themselves.
bool is_numeric(std::string_view identifier) {
    return !identifier.empty() && identifier.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifier(std::string_view identifier) {
    return !identifier.empty() &&
           identifier.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") ==
               std::string_view::npos;
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and "" gives one empty piece, which the
// identifier checks then refuse.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not replaced again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A missing member and a null one fail alike; `where` names the platform, as in " for
// linux-x86_64".
Result<std::string> member_text(const nlohmann::json& object, const char* name, const char* where) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return make_error(std::string("the update manifest has no `") + name + "`" + where);
    if (!it->is_string()) return make_error(std::string("the update manifest's `") + name + "` is not text" + where);
    return it->get<std::string>();
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    auto bad = [&] { return make_error("not a semantic version: \"" + std::string(text) + "\""); };
    // Build data after the first '+' is checked and then dropped; the pre-release runs from the
    // first '-' of the rest, so "1.2.3-rc.1+b5" gives 1, 2, 3 and ["rc", "1"], and "1.0.0-x-y"
    // gives ["x-y"].
    std::string_view core = text.substr(0, text.find('+'));
    if (core.size() != text.size())
        for (auto part : split(text.substr(core.size() + 1), '.'))
            if (!is_identifier(part)) return bad();
    SemanticVersion version;
    auto dash = core.find('-');
    if (dash != std::string_view::npos) {
        for (auto part : split(core.substr(dash + 1), '.')) {
            // A numeric identifier may not start with zero: "rc.01" is refused, "rc.0" is kept.
            if (!is_identifier(part) || (is_numeric(part) && part.size() > 1 && part[0] == '0')) return bad();
            version.pre_release.emplace_back(part);
        }
        core = core.substr(0, dash);
    }
    auto numbers = split(core, '.');
    if (numbers.size() != 3) return bad();
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        auto part = numbers[i];
        if (!is_numeric(part) || (part.size() > 1 && part[0] == '0')) return bad();
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), *fields[i]);
        if (error != std::errc() || end != part.data() + part.size()) return bad();
    }
    return version;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    // Answers -1, 0 or 1; the first of major, minor and patch that differs decides.
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    // A release outranks its pre-releases.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
    for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
        const auto &x = a.pre_release[i], &y = b.pre_release[i];
        bool x_numeric = is_numeric(x), y_numeric = is_numeric(y);
        if (x_numeric && y_numeric) {
            // Numbers are ordered by length, then by text, which is exact because leading zeros
            // were refused: "9" < "10" since 1 digit < 2.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (x != y) return x < y ? -1 : 1;
        } else if (x_numeric != y_numeric) {
            // A numeric identifier ranks below an alphanumeric one; two alphanumeric ones compare
            // byte by byte.
            return x_numeric ? -1 : 1;
        } else if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // With all shared identifiers equal the longer list ranks higher: "1.0.0-alpha" <
    // "1.0.0-alpha.1".
    if (a.pre_release.size() == b.pre_release.size()) return 0;
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

Result<Release> parse_manifest(std::string_view json, std::string_view platform_key) {
    auto manifest = nlohmann::json::parse(json, nullptr, false);
    if (manifest.is_discarded()) return make_error("the update manifest is not valid JSON");
    if (!manifest.is_object()) return make_error("the update manifest is not a JSON object");
    Release release;
    auto version = member_text(manifest, "version", "");
    if (!version) return std::move(version).take_error();
    if (auto parsed = parse_semantic_version(*version); !parsed)
        return make_error("the update manifest's version is " + parsed.error());
    release.version = *version;
    if (auto notes = manifest.find("notes"); notes != manifest.end() && !notes->is_null()) {
        if (!notes->is_string()) return make_error("the update manifest's `notes` is not text");
        release.notes = notes->get<std::string>();
    }
    if (auto date = manifest.find("pub_date"); date != manifest.end() && !date->is_null() && !date->is_string())
        return make_error("the update manifest's `pub_date` is not text");

    // The top level is the package unless `platforms` holds an entry for this key; a `platforms`
    // object without one falls back to the top level.
    const nlohmann::json* package = &manifest;
    std::string where;
    if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
        if (!platforms->is_object()) return make_error("the update manifest's `platforms` is not an object");
        if (auto entry = platforms->find(std::string(platform_key)); entry != platforms->end()) {
            if (!entry->is_object())
                return make_error("the update manifest's entry for " + std::string(platform_key) + " is not an object");
            package = &*entry;
            where = " for " + std::string(platform_key);
        }
    }
    // With neither url nor signature at the top level the platform has no package; with only one
    // of them, member_text names the other.
    if (package == &manifest && !manifest.contains("url") && !manifest.contains("signature"))
        return make_error("the update manifest has no package for " + std::string(platform_key));
    auto url = member_text(*package, "url", where.c_str());
    if (!url) return std::move(url).take_error();
    auto signature = member_text(*package, "signature", where.c_str());
    if (!signature) return std::move(signature).take_error();
    release.url = *url;
    release.signature = *signature;
    return release;
}

std::string machine_arch() {
    utsname machine{};
    if (::uname(&machine) != 0) return "unknown";
    return machine.machine;
}

Result<Updater> build_updater(const UpdaterPlugin& plugin, std::string_view running_version) {
    Updater updater;
    std::string arch = machine_arch();
    // An x86_64 machine gives platform_key "linux-x86_64" and turns ".../{{target}}/{{arch}}" into
    // ".../linux/x86_64".
    updater.platform_key = std::string(kUpdateTarget) + "-" + arch;
    updater.manifest_url =
        replace_all(replace_all(plugin.endpoint, "{{target}}", kUpdateTarget), "{{arch}}", arch);
    // The URL is checked for https before the key and the running version are parsed, so a bad
    // endpoint is reported first.
    if (auto https = require_https(updater.manifest_url); !https) return std::move(https).take_error();
    auto key = parse_minisign_key(plugin.public_key);
    if (!key) return std::move(key).take_error();
    updater.key = *key;
    updater.https.ca_file = plugin.ca_file;
    updater.installed_program = plugin.installed_program;
    updater.restart_args = plugin.restart_args;
    auto running = parse_semantic_version(running_version);
    if (!running) return std::move(running).take_error();
    updater.running = *running;
    return updater;
}

bool UpdateCheckFlight::join(Listener listener) {
    // push_back changes nothing when it fails, so a poisoned mark leaves the list whole.
    auto waiting = waiting_.lock();
    waiting->listeners.push_back(std::move(listener));
    // exchange returns the previous mark: only the first joiner sees false and gets true back, so
    // it must run the check and call land.
    return !std::exchange(waiting->running, true);
}

void UpdateCheckFlight::land(const Outcome& outcome) {
    std::vector<Listener> listeners;
    {
        auto waiting = waiting_.lock();
        // Swapped out and reset under the lock, so a join made while listeners run starts a new
        // check, and a listener can join without deadlock.
        listeners.swap(waiting->listeners);
        waiting->running = false;
    }
    for (const auto& listener : listeners) listener(outcome);
}

Result<std::optional<Release>> check_for_update(const Updater& updater) {
    auto text = https_get_text(updater.manifest_url, updater.https, kManifestLimit);
    if (!text) return std::move(text).take_error();
    auto release = parse_manifest(*text, updater.platform_key);
    if (!release) return std::move(release).take_error();
    // Cannot fail here: parse_manifest already checked this text.
    auto offered = parse_semantic_version(release->version);
    // Equal or older gives none: running 1.2.3 and offered "1.2.3+b7" compare equal, since build
    // data is dropped.
    if (compare_versions(*offered, updater.running) <= 0) return std::optional<Release>();
    return std::optional<Release>(std::move(release).value());
}

Result<void> download_and_install(const Updater& updater, const Release& release) {
    // Both checked before anything is written.
    auto signature = parse_minisign_signature(release.signature);
    if (!signature) return std::move(signature).take_error();
    if (auto https = require_https(release.url); !https) return https;

    const fs::path& installed = updater.installed_program;
    struct stat current{};
    // The installed program's mode is read now so the replacement keeps its permission bits,
    // setuid, setgid and sticky included (07777).
    if (file_calls().stat(installed.c_str(), &current) != 0) return file_error(errno, installed);
    fs::path folder = installed.parent_path();
    auto temporary = TemporaryFile::beside(installed);
    if (!temporary) return make_error("cannot replace the program in " + folder.string() + ": " + temporary.error());

    // The third setting becomes 1800 s (30 minutes) for the package; the others are copied from
    // the updater's.
    auto downloaded = https_download(release.url, HttpsSettings{updater.https.ca_file, updater.https.connect_timeout,
                                                                std::chrono::seconds(1800), updater.https.stall_timeout},
                                     temporary->fd(), kPackageLimit);
    if (!downloaded) return std::move(downloaded).take_error();
    // The signature is checked on the downloaded file through its descriptor; only after it passes
    // does the commit touch the installed program.
    if (auto verified = verify_minisign_file(updater.key, *signature, temporary->fd()); !verified)
        return std::move(verified).take_error();
    if (auto committed = temporary->commit(installed, current.st_mode & 07777); !committed)
        return make_error("cannot replace the program: " + committed.error());
    return success();
}

Error restart_program(const Updater& updater) {
    std::vector<std::string> words = {updater.installed_program.string()};
    words.insert(words.end(), updater.restart_args.begin(), updater.restart_args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // execv replaces the process without flushing stdio buffers, so every output stream is flushed
    // first.
    std::fflush(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails; errno is still the one it set.
    return make_error("the update is installed but the program could not restart: " +
                      file_error(errno, updater.installed_program).text);
}

std::string release_json(const Release& release) {
    // ordered_json keeps version before notes; missing notes become null.
    nlohmann::ordered_json answer;
    answer["version"] = release.version;
    answer["notes"] = release.notes ? nlohmann::ordered_json(*release.notes) : nlohmann::ordered_json(nullptr);
    // Compact output; invalid UTF-8 is replaced with U+FFFD instead of throwing.
    return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace pastorium::desktop
