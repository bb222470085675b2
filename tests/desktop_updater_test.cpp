// Updates: versions, the manifest, minisign signatures, and the two commands
// against a local HTTPS host with a throw-away CA and signing keys made here.
// Whatever fails, the installed program stays byte for byte as it was.
#include <sys/stat.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "app_fixture.h"
#include "common/version.h"
#include "desktop/updater.h"
#include "harness_process.h"

namespace pastorium::app_test {
namespace {

using test_support::ChildProcess;
using test_support::run_shell;

// One pair of version strings in which `lower` must order strictly before `higher`.
struct VersionCase {
    std::string lower, higher;
};

// Each pair is compared in both directions, so a comparator that always returned the same sign
// would fail. The pairs follow semantic-version precedence: numeric parts compare as numbers
// ("0.3.9" < "0.3.10"), a prerelease sorts below its release ("1.0.0-rc.1" < "1.0.0"), and a
// numeric identifier sorts below an alphanumeric one ("alpha.1" < "alpha.beta").
TEST(UpdateVersions, OrderBySemanticVersionPrecedence) {
    const VersionCase cases[] = {
        {"0.3.6", "0.3.7"},         {"0.3.6", "0.4.0"},         {"0.3.6", "1.0.0"},
        {"0.3.9", "0.3.10"},        {"1.0.0-alpha", "1.0.0"},   {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"}, {"1.0.0-beta.2", "1.0.0-beta.11"}, {"1.0.0-rc.1", "1.0.0"},
        {"0.3.6-rc.1", "0.3.6"},
    };
    for (const auto& c : cases) {
        auto lower = desktop::parse_semantic_version(c.lower), higher = desktop::parse_semantic_version(c.higher);
        // ASSERT rather than EXPECT, because the two lines below dereference both results and must
        // not run on a parse failure.
        ASSERT_TRUE(lower.ok() && higher.ok()) << c.lower << " " << c.higher;
        EXPECT_LT(desktop::compare_versions(*lower, *higher), 0) << c.lower << " < " << c.higher;
        EXPECT_GT(desktop::compare_versions(*higher, *lower), 0) << c.higher << " > " << c.lower;
    }
    // Build metadata after '+' takes no part in precedence, so "0.3.6+build.5" compares equal to
    // "0.3.6".
    EXPECT_EQ(desktop::compare_versions(*desktop::parse_semantic_version("0.3.6+build.5"),
                                        *desktop::parse_semantic_version("0.3.6")),
              0);
    // Rejected forms include a missing or extra part, a 'v' prefix, leading zeros in a core or
    // numeric prerelease part ("01.3.6", "-01"), an empty prerelease or build after its separator,
    // a non-numeric part and leading whitespace.
    for (const char* bad : {"", "0.3", "0.3.6.1", "v0.3.6", "01.3.6", "0.3.6-", "0.3.6-01", "0.3.6+", "0.3.x", " 0.3.6"})
        EXPECT_FALSE(desktop::parse_semantic_version(bad).ok()) << "'" << bad << "'";
}

// When `release` is set the manifest must parse to those four fields; otherwise parsing must fail
// with exactly `error`.
struct ManifestCase {
    std::string name;
    std::string json;
    std::optional<desktop::Release> release;
    std::string error;
};
// Makes gtest print only the case name instead of dumping the whole struct on failure.
inline void PrintTo(const ManifestCase& c, std::ostream* out) { *out << c.name; }

class Manifests : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(Manifests, ReadTheReleaseOrSayWhatIsWrong) {
    const auto& c = GetParam();
    // Every case is read for the platform key "linux-x86_64", so the "platforms" entries in the
    // JSON are matched against that key.
    auto release = desktop::parse_manifest(c.json, "linux-x86_64");
    if (c.release) {
        ASSERT_TRUE(release.ok()) << release.error();
        EXPECT_EQ(release->version, c.release->version);
        EXPECT_EQ(release->notes, c.release->notes);
        EXPECT_EQ(release->url, c.release->url);
        EXPECT_EQ(release->signature, c.release->signature);
    } else {
        ASSERT_FALSE(release.ok());
        EXPECT_EQ(release.error(), c.error);
    }
}

// The name generator uses each case's `name`, so names must be unique and valid as identifiers.
// The cases show that a matching platform entry overrides the top-level url and signature, that
// entries for other platforms are ignored, and that absent or null notes read as no notes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Manifests,
    ::testing::Values(
        ManifestCase{"TopLevelPackage",
                     R"({"version":"0.4.0","notes":"Faster","pub_date":"2026-01-01T00:00:00Z","url":"https://h/p","signature":"c2ln"})",
                     desktop::Release{"0.4.0", "Faster", "https://h/p", "c2ln"}, ""},
        ManifestCase{"PlatformEntryWins",
                     R"({"version":"0.4.0","url":"https://h/top","signature":"top",
                         "platforms":{"linux-x86_64":{"url":"https://h/linux","signature":"lin"},"darwin-aarch64":{"url":"x","signature":"y"}}})",
                     desktop::Release{"0.4.0", std::nullopt, "https://h/linux", "lin"}, ""},
        ManifestCase{"OtherPlatformsOnlyFallBackToTheTop",
                     R"({"version":"0.4.0","notes":null,"url":"https://h/top","signature":"top","platforms":{"windows-x86_64":{}}})",
                     desktop::Release{"0.4.0", std::nullopt, "https://h/top", "top"}, ""},
        ManifestCase{"NoPackageForUs", R"({"version":"0.4.0","platforms":{"darwin-aarch64":{"url":"x","signature":"y"}}})",
                     std::nullopt, "the update manifest has no package for linux-x86_64"},
        ManifestCase{"PlatformEntryWithoutSignature", R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"x"}}})",
                     std::nullopt, "the update manifest has no `signature` for linux-x86_64"},
        ManifestCase{"MissingVersion", R"({"url":"https://h/p","signature":"s"})", std::nullopt,
                     "the update manifest has no `version`"},
        ManifestCase{"VersionNotText", R"({"version":4,"url":"https://h/p","signature":"s"})", std::nullopt,
                     "the update manifest's `version` is not text"},
        ManifestCase{"VersionNotSemantic", R"({"version":"4.0","url":"https://h/p","signature":"s"})", std::nullopt,
                     "the update manifest's version is not a semantic version: \"4.0\""},
        ManifestCase{"NotesNotText", R"({"version":"0.4.0","notes":7,"url":"https://h/p","signature":"s"})",
                     std::nullopt, "the update manifest's `notes` is not text"},
        ManifestCase{"UrlNotText", R"({"version":"0.4.0","url":["https://h/p"],"signature":"s"})", std::nullopt,
                     "the update manifest's `url` is not text"},
        ManifestCase{"PlatformsNotAnObject", R"({"version":"0.4.0","platforms":[]})", std::nullopt,
                     "the update manifest's `platforms` is not an object"},
        ManifestCase{"NotJson", "<html>maintenance</html>", std::nullopt, "the update manifest is not valid JSON"},
        ManifestCase{"NotAnObject", R"(["0.4.0"])", std::nullopt, "the update manifest is not a JSON object"}),
    [](const ::testing::TestParamInfo<ManifestCase>& info) { return info.param.name; });

// Made once for the suite: a CA and a certificate for 127.0.0.1, two minisign
// key pairs, and the HTTPS host serving a folder.
struct Pki {
    TempFolder folder;
    // Folder the HTTPS host serves; each test publishes under a subfolder named after itself.
    fs::path root() const { return folder.path() / "www"; }
    fs::path ca() const { return folder.path() / "ca.pem"; }
    fs::path key(const std::string& name) const { return folder.path() / (name + ".key"); }
    // Encodes the whole .pub file, comment line included, not only the key line; the updater is
    // configured with that base64 text.
    std::string public_key(const std::string& name) const {
        std::string pub = read_file(folder.path() / (name + ".pub"));
        std::vector<std::uint8_t> bytes(pub.begin(), pub.end());
        return base64(bytes);
    }
    // sodium_base64_ENCODED_LEN counts the terminating NUL, which the resize drops: 4 bytes need 8
    // characters plus the NUL, so 9 shrinks to 8.
    static std::string base64(const std::vector<std::uint8_t>& bytes) {
        std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
        text.resize(text.size() - 1);
        return text;
    }
    // The host process; the first line it prints is its listening port.
    std::unique_ptr<ChildProcess> server;
    int port = 0;
};

class Updates : public AppTest {
protected:
    // Runs once per suite. A failed ASSERT here only returns from this function, so `port` stays 0
    // and each test's SetUp then fails on it.
    static void SetUpTestSuite() {
        pki_ = new Pki();
        auto dir = pki_->folder.path().string();
        fs::create_directories(pki_->root());
        write_file(pki_->folder.path() / "server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
        std::string quiet = " > /dev/null 2>&1";
        ASSERT_EQ(run_shell("cd '" + dir +
                            "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                            "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Pastorium test CA'" + quiet +
                            " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                            "-keyout server.key -out server.csr -subj '/CN=127.0.0.1'" + quiet +
                            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                            "-out server.pem -days 2 -extfile server.ext" + quiet),
                  0);
        // Two key pairs without passwords (-W), overwriting any old ones (-f): "release" is the
        // key the updater trusts, "stranger" one it must refuse.
        for (const char* name : {"release", "stranger"})
            ASSERT_EQ(run_shell("cd '" + dir + "' && minisign -G -W -f -p " + name + ".pub -s " + name + ".key" + quiet),
                      0);
        pki_->server = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/python3", std::string(PASTORIUM_SOURCE_DIR) + "/tests/stand_ins/update_server.py",
            pki_->root().string(), dir + "/server.pem", dir + "/server.key"});
        // Blocks until the host reports its port; no line means it failed to start.
        auto port = pki_->server->read_line();
        ASSERT_TRUE(port.has_value()) << "the update host did not start";
        pki_->port = std::stoi(*port);
    }
    // Deleting the Pki object ends the host process and releases the folder along with it.
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }

    // Each test starts with the old program at mode 0750 alone in its folder, which
    // expect_untouched later compares against. The plugin is registered with the app before any
    // command runs.
    void SetUp() override {
        ASSERT_NE(pki_->port, 0);
        start_ok();
        fs::create_directories(installed().parent_path());
        write_file(installed(), kOldProgram);
        ::chmod(installed().c_str(), 0750);
        // Tests change fields on this same object after SetUp, such as endpoint, ca_file and
        // public_key, and the next command sees the change.
        plugin_ = std::make_shared<desktop::UpdaterPlugin>();
        plugin_->public_key = pki_->public_key("release");
        plugin_->endpoint = endpoint(case_name());
        plugin_->ca_file = pki_->ca();
        plugin_->installed_program = installed();
        app_->states().manage(plugin_);
    }

    // The test's own name doubles as its folder on the host, so tests never share manifests and
    // the request log can be filtered per test.
    static std::string case_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(pki_->port); }
    std::string endpoint(const std::string& folder) const {
        // publish writes the manifest under "linux-<machine_arch>", so fetching it relies on the
        // placeholders expanding to those two values.
        return base() + "/" + folder + "/updates/{{target}}-{{arch}}/latest.json";
    }
    fs::path installed() const { return temp_.path() / "installed" / "pastorium"; }
    fs::path case_dir() const { return pki_->root() / case_name(); }

    // Publishes a package signed by `signer` and a manifest announcing it.
    struct Publish {
        std::string version = "0.4.0";
        std::optional<std::string> notes;
        std::string signer = "release";
        bool legacy = false;
        std::string url_suffix;
        // Runs after signing and before the signature is read into the manifest, so it can alter
        // the package or the signature file.
        std::function<void(fs::path& package, fs::path& signature)> tamper;
    };
    // The package is always kNewProgram. The trusted comment is "Pastorium <version>", and the
    // whole .minisig file is base64-encoded into the manifest's signature field.
    void publish(const Publish& p) {
        fs::create_directories(case_dir() / "updates" / ("linux-" + desktop::machine_arch()));
        fs::path package = case_dir() / "pastorium-new", signature = case_dir() / "pastorium-new.minisig";
        write_file(package, kNewProgram);
        // stdin comes from /dev/null so minisign can never wait on a prompt; -l produces a legacy
        // signature instead of the prehashed form.
        ASSERT_EQ(run_shell("minisign -S " + std::string(p.legacy ? "-l " : "") + "-s '" + pki_->key(p.signer).string() +
                            "' -m '" + package.string() + "' -x '" + signature.string() +
                            "' -t 'Pastorium " + p.version + "' > /dev/null 2>&1 < /dev/null"),
                  0);
        if (p.tamper) p.tamper(package, signature);
        std::string sig = read_file(signature);
        Json manifest = {{"version", p.version},
                         {"pub_date", "2026-12-01T00:00:00Z"},
                         {"platforms",
                          {{"linux-" + desktop::machine_arch(),
                            {{"url", base() + "/" + case_name() + "/pastorium-new" + p.url_suffix},
                             {"signature", Pki::base64({sig.begin(), sig.end()})}}}}}};
        // Notes are written only when given, which is how the no-notes case gets a null in the
        // answer.
        if (p.notes) manifest["notes"] = *p.notes;
        write_file(case_dir() / "updates" / ("linux-" + desktop::machine_arch()) / "latest.json", manifest.dump());
    }

    // The installed program is exactly the old one, and nothing was left beside it.
    void expect_untouched() {
        EXPECT_EQ(read_file(installed()), kOldProgram);
        struct stat mode {};
        ASSERT_EQ(::stat(installed().c_str(), &mode), 0);
        EXPECT_EQ(mode.st_mode & 07777, 0750u);
        EXPECT_EQ(std::distance(fs::directory_iterator(installed().parent_path()), fs::directory_iterator()), 1);
    }
    // requests.log in the served root is shared by the whole suite; only paths under this test's
    // folder are kept.
    std::vector<std::string> requests() {
        std::vector<std::string> lines;
        std::istringstream log(read_file(pki_->root() / "requests.log"));
        for (std::string line; std::getline(log, line);)
            if (line.starts_with("/" + case_name() + "/")) lines.push_back(line);
        return lines;
    }

    static inline const std::string kOldProgram = "#!/bin/sh\necho old program\n";
    // The new program echoes its arguments, which lets the full install test see what it was
    // restarted with.
    static inline const std::string kNewProgram = "#!/bin/sh\necho \"new program: $*\"\n";
    // Shared by every test in the suite; it is set in SetUpTestSuite and cleared in
    // TearDownTestSuite.
    static inline Pki* pki_ = nullptr;
    std::shared_ptr<desktop::UpdaterPlugin> plugin_;
};

TEST_F(Updates, ANewerReleaseIsOfferedWithItsNotes) {
    publish({.version = "0.4.0", .notes = "Faster search"});
    // Checked both as parsed JSON and as raw text; the raw form also fixes key order, version
    // before notes.
    EXPECT_EQ(ok("update_check"), Json::parse(R"({"version":"0.4.0","notes":"Faster search"})"));
    EXPECT_EQ(call("update_check").json, R"({"version":"0.4.0","notes":"Faster search"})");
}

TEST_F(Updates, AReleaseWithoutNotesAnswersNullNotes) {
    publish({.version = "0.3.7"});
    EXPECT_EQ(call("update_check").json, R"({"version":"0.3.7","notes":null})");
}

// The running version itself is no update: the check answers null and the install refuses with "no
// update".
TEST_F(Updates, TheRunningVersionIsNoUpdate) {
    publish({.version = std::string(version::kText)});
    EXPECT_TRUE(ok("update_check").is_null());
    EXPECT_EQ(rejected("update_install"), "no update");
    expect_untouched();
}

TEST_F(Updates, AnOlderReleaseIsNoUpdate) {
    // A prerelease of the running version has lower precedence than it, so nothing is offered.
    publish({.version = std::string(version::kText) + "-rc.1"});
    EXPECT_TRUE(ok("update_check").is_null());
}

TEST_F(Updates, ASignatureByAnotherKeyIsNeverInstalled) {
    publish({.signer = "stranger"});
    EXPECT_TRUE(rejected("update_install").starts_with("the update was signed with another key (key id "));
    expect_untouched();
}

TEST_F(Updates, ATamperedPackageIsNeverInstalled) {
    // The package changes after signing while its signature stays the same.
    publish({.tamper = [](fs::path& package, fs::path&) { write_file(package, kNewProgram + "rm -rf ~\n"); }});
    EXPECT_EQ(rejected("update_install"), "the update's signature does not match the downloaded package");
    expect_untouched();
}

TEST_F(Updates, ATamperedTrustedCommentIsNeverInstalled) {
    publish({.tamper = [](fs::path&, fs::path& signature) {
        std::string text = read_file(signature);
        auto at = text.find("trusted comment: Pastorium");
        ASSERT_NE(at, std::string::npos);
        // Replacing 26 characters with 26 keeps the file's layout and alters only the trusted
        // comment's text, which the global signature covers.
        text.replace(at, 26, "trusted comment: Pastorion");
        write_file(signature, text);
    }});
    EXPECT_EQ(rejected("update_install"), "the update signature's trusted comment does not match its global signature");
    expect_untouched();
}

TEST_F(Updates, ATruncatedDownloadIsNeverInstalled) {
    publish({.url_suffix = ".truncated"});
    auto error = rejected("update_install");
    EXPECT_TRUE(error.starts_with("could not fetch " + base())) << error;
    expect_untouched();
}

TEST_F(Updates, AMissingPackageIsAnHttpError) {
    publish({.url_suffix = ".gone"});
    auto error = rejected("update_install");
    EXPECT_TRUE(error.starts_with("the update server answered HTTP 404")) << error;
    expect_untouched();
}

// A host on 127.0.0.1 that takes connections and never says a word on them,
// until it is told to let them go; from then on it closes each one at once.
class SilentHost {
public:
    // Port 0 in the zeroed address makes the kernel choose a free port; getsockname reads back the
    // chosen one. The thread starts only after that, so a throw leaves no thread behind.
    SilentHost() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the silent host cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The join comes before let_go, so the serving thread can no longer add descriptors when the
    // held ones are closed.
    ~SilentHost() {
        stop_ = true;
        thread_.join();
        let_go();
        ::close(listener_);
    }
    int port() const { return port_; }
    // Counts every accepted connection, held or closed; it is atomic because the test thread reads
    // it while serve() writes it.
    int connections() const { return connections_; }
    // The flag flips and the held sockets close under one lock, so serve() cannot hold a new
    // connection between the two steps.
    void let_go() {
        std::lock_guard lock(mutex_);
        silent_ = false;
        for (int fd : held_) ::close(fd);
        held_.clear();
    }

private:
    // The 20 ms poll timeout bounds how long a stop request waits to be seen.
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) continue;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections_;
            std::lock_guard lock(mutex_);
            if (silent_)
                held_.push_back(fd);
            else
                ::close(fd);
        }
    }
    int listener_ = -1, port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    // Guarded by mutex_ together with held_.
    bool silent_ = true;
    std::vector<int> held_;
    std::thread thread_;
};

// Three checks start at once against a host that never answers. After the first connection
// arrives, a further 300 ms gives the others time to connect on their own, yet the count must stay
// at one.
TEST_F(Updates, ChecksMadeWhileOneRunsShareItsRequestAndItsAnswer) {
    SilentHost host;
    plugin_->endpoint = "https://127.0.0.1:" + std::to_string(host.port()) + "/updates/{{target}}-{{arch}}/latest.json";
    std::vector<std::future<CommandAnswer>> checks;
    for (int i = 0; i < 3; ++i)
        checks.push_back(std::async(std::launch::async, [this] { return call("update_check"); }));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (host.connections() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(host.connections(), 1);

    // Other asynchronous commands are answered while the check hangs.
    EXPECT_FALSE(call("get_image", R"({"id":1})").ok);
    for (auto& check : checks) EXPECT_EQ(check.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    // Closing the held connection makes the single shared fetch fail, and all three callers must
    // get the same error text.
    host.let_go();
    std::vector<CommandAnswer> answers;
    for (auto& check : checks) answers.push_back(check.get());
    for (const auto& answer : answers) {
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.json, answers[0].json);
    }
    EXPECT_TRUE(Json::parse(answers[0].json).get<std::string>().starts_with("could not fetch https://127.0.0.1:"))
        << answers[0].json;
    // Still one connection: no caller retried on its own.
    EXPECT_EQ(host.connections(), 1);

    // Once it has landed, the next check asks again.
    EXPECT_FALSE(call("update_check").ok);
    EXPECT_EQ(host.connections(), 2);
}

TEST_F(Updates, AnUnreachableHostFailsBothCommands) {
    // Port 1 on loopback is expected to have no listener, so both commands fail at connect time.
    plugin_->endpoint = "https://127.0.0.1:1/updates/{{target}}-{{arch}}/latest.json";
    for (const char* command : {"update_check", "update_install"}) {
        auto error = rejected(command);
        EXPECT_TRUE(error.starts_with("could not fetch https://127.0.0.1:1/updates/linux-")) << error;
    }
    expect_untouched();
}

TEST_F(Updates, APlainHttpEndpointFailsBeforeAnyNetworkAccess) {
    publish({});
    plugin_->endpoint = "http://127.0.0.1:" + std::to_string(pki_->port) + "/" + case_name() +
                        "/updates/{{target}}-{{arch}}/latest.json";
    for (const char* command : {"update_check", "update_install"}) {
        auto error = rejected(command);
        EXPECT_TRUE(error.starts_with("the update address must use HTTPS: http://127.0.0.1:")) << error;
    }
    // An empty per-test log shows the host never received a request, not even for the manifest.
    EXPECT_TRUE(requests().empty());
    expect_untouched();
}

TEST_F(Updates, APlainHttpPackageAddressIsRefused) {
    publish({});
    // The published manifest is rewritten so that only the package address uses plain HTTP.
    auto manifest_path = case_dir() / "updates" / ("linux-" + desktop::machine_arch()) / "latest.json";
    auto manifest = Json::parse(read_file(manifest_path));
    auto& package = manifest["platforms"]["linux-" + desktop::machine_arch()];
    package["url"] = "http://127.0.0.1:1/pastorium-new";
    write_file(manifest_path, manifest.dump());
    EXPECT_EQ(rejected("update_install"), "the update address must use HTTPS: http://127.0.0.1:1/pastorium-new");
    expect_untouched();
}

TEST_F(Updates, AHostTheSystemDoesNotTrustIsRefused) {
    publish({});
    // With no CA file the system store is used, and the error must mention the certificate.
    plugin_->ca_file.reset();  // the system's certificates, which do not know the test CA
    auto error = rejected("update_check");
    EXPECT_TRUE(error.starts_with("could not fetch " + base())) << error;
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
}

TEST_F(Updates, MalformedManifestsAndHttpErrorsAnswerClearTexts) {
    fs::create_directories(case_dir() / "updates" / ("linux-" + desktop::machine_arch()));
    // A JSON text cut off after its first key.
    write_file(case_dir() / "updates" / ("linux-" + desktop::machine_arch()) / "latest.json", "{\"version\":");
    EXPECT_EQ(rejected("update_check"), "the update manifest is not valid JSON");
    // No such folder exists on the host, so the manifest request itself gets a 404, and the error
    // names the full address.
    plugin_->endpoint = endpoint("nowhere");
    EXPECT_TRUE(rejected("update_check").starts_with("the update server answered HTTP 404 for " + base() + "/nowhere/"));
}

TEST_F(Updates, AFolderTheUserCannotWriteChangesNothing) {
    publish({});
    // A folder under /proc refuses new files even for root, standing in for the permission bits
    // that root ignores.
    if (::geteuid() == 0) {
        // Permission bits do not stop root; a folder of the kernel's does.
        plugin_->installed_program = "/proc/self/status";
        auto error = rejected("update_install");
        EXPECT_TRUE(error.starts_with("cannot replace the program in /proc/self: ")) << error;
    } else {
        ::chmod(installed().parent_path().c_str(), 0555);
        auto error = rejected("update_install");
        ::chmod(installed().parent_path().c_str(), 0755);
        EXPECT_TRUE(error.starts_with("cannot replace the program in " + installed().parent_path().string() +
                                      ": Permission denied"))
            << error;
    }
    expect_untouched();
}

TEST_F(Updates, AMalformedKeyFailsTheCheck) {
    // First text that is not base64 at all, then valid base64 of bytes that are not a minisign key
    // file.
    plugin_->public_key = "not base64!";
    EXPECT_EQ(rejected("update_check"), "the update-signature public key is not valid base64");
    plugin_->public_key = Pki::base64({'x', '\n', 'y', '\n'});
    EXPECT_EQ(rejected("update_check"), "the update-signature public key is not a minisign public key file");
}

// The whole road in the harness: check, download, verify, replace, and the
// restart into the new program with the harness's own arguments.
TEST_F(Updates, AValidUpdateIsInstalledAndTheNewProgramAnswers) {
    // The harness runs with these options; after installing it restarts into the new program,
    // which echoes its data folder and then these options in order.
    publish({.notes = "Faster"});
    std::vector<std::string> options = {"--update-endpoint", endpoint(case_name()), "--update-ca", pki_->ca().string(),
                                        "--update-public-key", pki_->public_key("release"),
                                        "--installed-program", installed().string()};
    test_support::HarnessProcess harness(temp_.path() / "harness-data", temp_.path() / "harness.err", options);
    // The last line returned is the answer to request 1.
    auto checked = harness.request(R"({"id":1,"cmd":"update_check"})");
    ASSERT_FALSE(checked.empty());
    EXPECT_EQ(checked.back(), R"({"id":1,"ok":{"version":"0.4.0","notes":"Faster"}})");
    // Only sent, not awaited: the process is replaced, so the next line read comes from the new
    // program.
    harness.send(R"({"id":2,"cmd":"update_install"})");
    std::string expected_args = (temp_.path() / "harness-data").string();
    for (const auto& option : options) expected_args += " " + option;
    EXPECT_EQ(harness.read_line(), "new program: " + expected_args) << harness.stderr_text();
    EXPECT_EQ(read_file(installed()), kNewProgram);
    struct stat mode {};
    ASSERT_EQ(::stat(installed().c_str(), &mode), 0);
    // The new program keeps the old file's 0750 mode and is again the only entry in its folder.
    EXPECT_EQ(mode.st_mode & 07777, 0750u);
    EXPECT_EQ(std::distance(fs::directory_iterator(installed().parent_path()), fs::directory_iterator()), 1);
}

// Both signature forms verify; a file that changed by one byte does not.
TEST_F(Updates, PrehashedAndLegacySignaturesBothVerify) {
    // Each round republishes and overwrites the same package and signature files.
    for (bool legacy : {false, true}) {
        publish({.legacy = legacy});
        std::string sig = read_file(case_dir() / "pastorium-new.minisig");
        auto signature = desktop::parse_minisign_signature(Pki::base64({sig.begin(), sig.end()}));
        ASSERT_TRUE(signature.ok()) << signature.error();
        // minisign's default form is prehashed; -l produces the legacy form that signs the file
        // directly.
        EXPECT_EQ(signature->prehashed, !legacy);
        auto key = desktop::parse_minisign_key(pki_->public_key("release"));
        ASSERT_TRUE(key.ok());
        // Verification reads the package through this descriptor.
        int fd = ::open((case_dir() / "pastorium-new").c_str(), O_RDONLY);
        EXPECT_TRUE(desktop::verify_minisign_file(*key, *signature, fd).ok()) << legacy;
        ::close(fd);
        // A single trailing space added to the signed content must make verification fail.
        write_file(case_dir() / "changed", kNewProgram + " ");
        fd = ::open((case_dir() / "changed").c_str(), O_RDONLY);
        EXPECT_FALSE(desktop::verify_minisign_file(*key, *signature, fd).ok()) << legacy;
        ::close(fd);
    }
}

}  // namespace
}  // namespace pastorium::app_test
