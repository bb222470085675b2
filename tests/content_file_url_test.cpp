/*
 * Checks file_url_to_path against a table of accepted and refused URLs, then checks that each URL
 * from path_to_file_url converts back to its path. A refused input yields std::nullopt, so each
 * row pairs a URL with the expected path or nullopt.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/file_url.h"

namespace pastorium::content {
namespace {

// The URL rules: query and fragment are not part of the path, every escape
// (an escaped slash too) is decoded, and a path must be UTF-8 text.
TEST(FileUrl, ToPathByTheUrlRules) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"file:///tmp/a%20b.txt", "/tmp/a b.txt"},
        {"file:///tmp/r%C3%A9sum%C3%A9", "/tmp/r\xC3\xA9sum\xC3\xA9"},
        {"file:///tmp/r\xC3\xA9sum\xC3\xA9", "/tmp/r\xC3\xA9sum\xC3\xA9"},
        {"file://localhost/tmp/a", "/tmp/a"},
        {"file:///tmp/dir/", "/tmp/dir"},
        {"file:///", "/"},
        {"FILE:///tmp/a", "/tmp/a"},
        {"file:/tmp/a", "/tmp/a"},
        {"file:///tmp/x?y", "/tmp/x"},
        {"file:///tmp/x#frag", "/tmp/x"},
        {"file:///tmp/x?y=1#frag", "/tmp/x"},
        {"file:///tmp/a%3Fb%23c", "/tmp/a?b#c"},
        {"file:///tmp/a%2Fb", "/tmp/a/b"},
        {"file:///tmp/a%252F", "/tmp/a%2F"},
        {"file:///tmp/a%FFb", std::nullopt},
        {"file:///tmp/a\xFF" "b", std::nullopt},
        {"file:///tmp/%E2%82", std::nullopt},
        {"file:///tmp/a%00b", std::nullopt},
        {"file:///tmp/a%zzb", std::nullopt},
        {"file://user@host/tmp/a", std::nullopt},
        {"file://LocalHost/tmp/a", "/tmp/a"},
        {"file://otherhost/etc/passwd", std::nullopt},
        {"file://otherhost/tmp/a%20b", std::nullopt},
        {"file://127.0.0.1/tmp/a", std::nullopt},
        {"file://localhost.example.org/tmp/a", std::nullopt},
        {"file://%6Cocalhost/tmp/a", "/tmp/a"},
        {"file:relative", std::nullopt},
        {"file://", std::nullopt},
        {"https://example.com/a", std::nullopt},
        {"/tmp/a", std::nullopt},
        {"", std::nullopt},
        {std::string("file:///tmp/a\0b", 15), std::nullopt},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(file_url_to_path(url), path) << url;
}

TEST(FileUrl, PathsComeBackFromTheirUrls) {
    // Each path holds something the URL form must escape or keep (space, ? and #, a bare %, UTF-8,
    // the root alone), so a round trip shows escaping and decoding agree.
    for (std::string path : {"/tmp/a b", "/tmp/x?y#z", "/tmp/100%", "/tmp/r\xC3\xA9sum\xC3\xA9", "/"}) {
        auto url = path_to_file_url(path);
        ASSERT_TRUE(url) << path;
        EXPECT_EQ(file_url_to_path(*url), path) << *url;
    }
    EXPECT_EQ(path_to_file_url("relative"), std::nullopt);
    EXPECT_EQ(path_to_file_url(""), std::nullopt);
}

}  // namespace
}  // namespace pastorium::content
