// Opening a library at run time and taking its functions, or the loader's reason why not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "common/shared_library.h"

namespace pastorium {
namespace {

// One load attempt: the file to open, an optional function to look up in it, and the regex the
// whole error must match.
struct LoadCase {
    std::string name;
    std::string file;
    std::optional<std::string> symbol;
    // A pattern for the whole error, or empty when everything is found.
    std::string error;
};
// Lets gtest print a case by its name alone when it reports a parameter.
inline void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class SharedLibraries : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SharedLibraries, LoadOrSayWhatTheLoaderSaid) {
    const auto& c = GetParam();
    // Run as a lambda that is called at once, so ASSIGN_OR_RETURN can stop at the first failure
    // and its error ends up in `loaded`.
    Result<void> loaded = [&]() -> Result<void> {
        ASSIGN_OR_RETURN(library, open_shared_library(c.file.c_str(), "the library", SymbolScope::local));
        EXPECT_NE(library->handle, nullptr);
        if (!c.symbol) return success();
        ASSIGN_OR_RETURN(address, find_symbol(*library, c.symbol->c_str()));
        EXPECT_NE(*address, nullptr);
        return success();
    }();
    if (c.error.empty()) {
        EXPECT_TRUE(loaded.ok()) << loaded.error();
    } else {
        ASSERT_FALSE(loaded.ok());
        // MatchesRegex must match the entire error text, not just part of it.
        EXPECT_THAT(loaded.error(), ::testing::MatchesRegex(c.error));
    }
}

// Four cases: a library that is absent, a text file that is no library (the loader may call it an
// invalid ELF header or too short), a function libm lacks, and cos found in libm. The missing
// function's error starts with the same "cannot load the library" text. Each test is named after
// its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedLibraries,
    ::testing::Values(
        LoadCase{"NoSuchLibrary", "libpastorium-absent.so.0", std::nullopt,
                 "cannot load the library: libpastorium-absent\\.so\\.0: cannot open shared object file: "
                 "No such file or directory"},
        LoadCase{"FileIsNoLibrary", PASTORIUM_SOURCE_DIR "/CMakeLists.txt", std::nullopt,
                 "cannot load the library: .*/CMakeLists\\.txt: (invalid ELF header|file too short)"},
        LoadCase{"FunctionTheLibraryLacks", "libm.so.6", "pastorium_no_such_function",
                 "cannot load the library: .*libm\\.so\\.6: undefined symbol: pastorium_no_such_function"},
        LoadCase{"FunctionFound", "libm.so.6", "cos", ""}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// take_function fills a pointer of the declared type. pow(2, 10) is exactly 1024 in double, so the
// result can be compared for equality.
TEST(SharedLibraryFunctions, ATakenFunctionIsCalledWithItsDeclaredType) {
    auto libm = open_shared_library("libm.so.6", "libm", SymbolScope::local);
    ASSERT_TRUE(libm.ok()) << libm.error();
    double (*power)(double, double) = nullptr;
    ASSERT_TRUE(take_function(*libm, "pow", power).ok());
    EXPECT_EQ(power(2.0, 10.0), 1024.0);
}

}  // namespace
}  // namespace pastorium
