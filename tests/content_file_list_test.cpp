#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/file_list.h"

namespace pastorium::content {
namespace {

TEST(FilesJson, IsCompactWithTheDefinedEscapes) {
    EXPECT_EQ(files_to_json({"/a/b.txt", "c"}), R"(["/a/b.txt","c"])");
    EXPECT_EQ(files_to_json({std::string("q\"b\\\b\t\n\f\r\x01\x1f/\xC3\xA9", 14)}),
              "[\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\xC3\xA9\"]");
    EXPECT_EQ(files_to_json({}), "[]");
}

}  // namespace
}  // namespace pastorium::content
