#pragma once
// The program's own updater: the release manifest at the one endpoint, the
// minisign check of the package, its atomic installation over the running
// program, and the restart into it.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/guarded.h"
#include "common/result.h"
#include "desktop/https_client.h"
#include "desktop/minisign.h"
#include "platform/app_handle.h"

namespace pastorium::desktop {

struct Release;

// At most one update check runs at a time: a call made while one runs is
// answered with that check's outcome, so a host that never answers holds one
// thread, not one per call.
class UpdateCheckFlight {
public:
    using Outcome = Result<std::optional<Release>>;
    using Listener = std::function<void(const Outcome&)>;

    // Adds the listener; true when no check was running, so the caller starts one.
    bool join(Listener listener);
    // Ends the check: every listener that joined is handed the outcome, outside the lock.
    void land(const Outcome& outcome);

private:
    struct Waiting {
        bool running = false;
        std::vector<Listener> listeners;
    };
    Guarded<Waiting> waiting_;
};

// Registered by run as the "updater" service; found by type.
struct UpdaterPlugin {
    // The base64 text of the minisign public-key file, trimmed.
    std::string public_key;
    // The endpoint with its {{target}} and {{arch}} placeholders.
    std::string endpoint;
    // Only tests hand over a CA file of their own; run never sets it.
    std::optional<std::filesystem::path> ca_file;
    // The program that an update replaces, and the arguments it restarts with.
    std::filesystem::path installed_program;
    std::vector<std::string> restart_args;
    // The one check in flight, shared by every update_check call.
    std::shared_ptr<UpdateCheckFlight> checks = std::make_shared<UpdateCheckFlight>();
};

inline constexpr const char* kUpdateTarget = "linux";
inline constexpr std::size_t kManifestLimit = 1u << 20;
inline constexpr std::size_t kPackageLimit = 512u << 20;

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release;
};
Result<SemanticVersion> parse_semantic_version(std::string_view text);
// Negative, zero or positive, by the precedence rules (build data ignored).
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::string url;
    std::string signature;
};

// The manifest's release for `platform_key` ("linux-x86_64"), or why it is unusable.
Result<Release> parse_manifest(std::string_view json, std::string_view platform_key);

// The processor architecture as the endpoint names it ("x86_64", "aarch64").
std::string machine_arch();

struct Updater {
    MinisignKey key;
    std::string manifest_url;
    std::string platform_key;
    HttpsSettings https;
    std::filesystem::path installed_program;
    std::vector<std::string> restart_args;
    SemanticVersion running;
};

Result<Updater> build_updater(const UpdaterPlugin& plugin, std::string_view running_version);

// The newer release, or none.
Result<std::optional<Release>> check_for_update(const Updater& updater);

// Downloads beside the installed program, verifies, and renames over it in one step.
Result<void> download_and_install(const Updater& updater, const Release& release);

// Executes the installed program with the same arguments; answers only on failure.
Error restart_program(const Updater& updater);

// {"version":...,"notes":...}
std::string release_json(const Release& release);

}  // namespace pastorium::desktop
