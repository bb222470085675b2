// The version has one source, the project() line of CMakeLists.txt; the page's
// package files must carry the same text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/version.h"

namespace pastorium {
namespace {

nlohmann::json read_json(const std::string& relative_path) {
    std::ifstream file(std::string(PASTORIUM_SOURCE_DIR) + "/" + relative_path);
    EXPECT_TRUE(file) << relative_path;
    return nlohmann::json::parse(file, nullptr, false);
}

TEST(Version, ThePagesPackageFilesCarryTheBuildsVersion) {
    auto package = read_json("web/package.json");
    ASSERT_TRUE(package.is_object());
    EXPECT_EQ(package.value("version", ""), version::kText);
    auto lock = read_json("web/package-lock.json");
    ASSERT_TRUE(lock.is_object());
    EXPECT_EQ(lock.value("version", ""), version::kText);
    EXPECT_EQ(lock["packages"][""].value("version", ""), version::kText);
}

}  // namespace
}  // namespace pastorium
