// Festival started without its setup file, in a process of its own: a selection after a file was
// refused (with nothing part made) tries again, and gives Festival no setup it was not asked for.
#include <gtest/gtest.h>

#include <string>

#include "externals/festival_frontend/festival_modules.h"
#include "tests/support/test_paths.h"

namespace {

std::string FestivalDir() { return kelpie_test::BinaryDir() + "/tests/festival/resources/festival/"; }

TEST(FestivalWithoutSetup, ARetryLoadsNoSetupFile) {
    EXPECT_FALSE(festival_frontend::festival_started());
    festival_frontend::festival_initialize_bylibdir(0, 210000, FestivalDir().c_str());
    EXPECT_TRUE(festival_frontend::festival_started());
    const std::string missing = kelpie_test::BinaryDir() + "/tests/festival/nowhere.ngram";
    testing::internal::CaptureStderr();
    {
        festival_frontend::FestivalLock lock;
        EXPECT_FALSE(festival_frontend::EvalScheme(
            ("(ngram.load 'kelpie_missing \"" + missing + "\")").c_str()));
    }
    // The refused file left nothing part made: the selection looks afresh, without a setup.
    EXPECT_EQ(festival_frontend::FestivalLanguageProblem("americanenglish"),
              "Festival setup " + FestivalDir() + "init.scm cannot select americanenglish");
    testing::internal::GetCapturedStderr();
    festival_frontend::FestivalLock lock;
    EXPECT_EQ(symbol_boundp(rintern("select_language"), NIL), NIL);
}

}  // namespace
