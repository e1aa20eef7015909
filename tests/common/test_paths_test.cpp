// The folders the tests read from: ctest's environment when it gives them, else the build tree
// that holds the program and the checkout its cache names, so that any test program can be run
// by hand. ctest runs this program twice: with the environment, where the defaults must name the
// same folders, and without it.
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(TestPaths, TheDefaultsAreTheFoldersCtestGives) {
    const std::string build = kelpie_test::BuildTreeOfThisProgram();
    ASSERT_FALSE(build.empty());
    const std::string checkout = kelpie_test::CheckoutOfBuildTree(build);
    ASSERT_FALSE(checkout.empty());
    for (const auto& [name, fallback] :
         {std::pair<const char*, std::string>{"KELPIE_BINARY_DIR", build},
          std::pair<const char*, std::string>{"KELPIE_SOURCE_DIR", checkout}}) {
        const char* given = std::getenv(name);
        if (given == nullptr) continue;
        EXPECT_TRUE(fs::equivalent(given, fallback)) << name << ": " << given << " " << fallback;
    }
    // Whichever way they came, they are this build tree and its checkout.
    EXPECT_TRUE(fs::is_regular_file(kelpie_test::BinaryDir() + "/CMakeCache.txt"));
    EXPECT_TRUE(fs::is_regular_file(kelpie_test::SourceDir() + "/tests/support/test_paths.h"));
    EXPECT_TRUE(fs::equivalent(kelpie_test::BinaryDir(), build));
}

TEST(TestPaths, AFolderWithoutACacheNamesNoCheckout) {
    EXPECT_EQ(kelpie_test::CheckoutOfBuildTree(kelpie_test::SourceDir()), "");
}

}  // namespace
