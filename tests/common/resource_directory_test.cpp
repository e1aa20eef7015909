// A resource directory held by its descriptor: files open through it whatever happens at its name
// afterwards, files held stay readable once deleted, and messages name the files as the directory
// was given.
#include "common/resource_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/messages.h"
#include "common/resource_file.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kLimit = 1 << 20;

class ResourceDirectoryTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (fs::temp_directory_path() / "resource_directory_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    static void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::optional<std::string> Read(const std::string& path) {
        std::string refusal;
        return ReadResourceFile(path, kLimit, &refusal);
    }

    fs::path root_;
};

TEST_F(ResourceDirectoryTest, FilesOpenThroughTheDirectoryHeldWhateverHappensAtItsName) {
    Write(root_ / "build" / "a.txt", "first build");
    const auto directory = ResourceDirectory::Open((root_ / "build").string());
    ASSERT_NE(directory, nullptr);
    const std::string path = directory->Path("a.txt");
    // Renamed away, and another build put at its name.
    fs::rename(root_ / "build", root_ / "old");
    Write(root_ / "build" / "a.txt", "second build");
    EXPECT_EQ(Read(path), "first build");
    // A file added to the directory held is read; one that is not there is missing, by its name.
    Write(root_ / "old" / "b.txt", "added");
    EXPECT_EQ(Read(directory->Path("b.txt")), "added");
    std::string refusal;
    EXPECT_EQ(ReadResourceFile(directory->Path("c.txt"), kLimit, &refusal), std::nullopt);
    EXPECT_EQ(ResourceRefusal(directory->Path("c.txt"),
                              OpenFailureReason(directory->Path("c.txt"), errno)),
              "resource file " + (root_ / "build").string() + "/c.txt is missing");
}

TEST_F(ResourceDirectoryTest, AHeldFileReadsAfterItsDirectoryIsDeleted) {
    Write(root_ / "res" / "tokenizer" / "t.toml", "config");
    Write(root_ / "res" / "tokenizer" / "deep" / "x", "not held: one level only");
    Write(root_ / "res" / "top.txt", "not in the folder held");
    const auto directory = ResourceDirectory::Open((root_ / "res").string());
    ASSERT_NE(directory, nullptr);
    directory->HoldFiles("tokenizer", 1);
    fs::remove_all(root_ / "res");
    // Read from its start by every reader, each with an offset of its own.
    EXPECT_EQ(Read(directory->Path("tokenizer/t.toml")), "config");
    EXPECT_EQ(Read(directory->Path("tokenizer//./t.toml")), "config");
    EXPECT_EQ(Read(directory->Path("tokenizer/deep/../t.toml")), "config");
    EXPECT_EQ(Read(directory->Path("tokenizer/t.toml")), "config");
    EXPECT_EQ(Read(directory->Path("tokenizer/deep/x")), std::nullopt);
    EXPECT_EQ(Read(directory->Path("top.txt")), std::nullopt);
    // A path that climbs out of the directory is none of its files.
    EXPECT_EQ(Read(directory->Path("../res/tokenizer/t.toml")), std::nullopt);
    struct stat info {};
    EXPECT_EQ(StatResourcePath(directory->Path("tokenizer/t.toml"), &info), 0);
    EXPECT_EQ(info.st_size, 6);
    EXPECT_TRUE(IsHeldPath(directory->Path("tokenizer/t.toml")));
    EXPECT_TRUE(IsHeldPath(directory->Path("tokenizer")));
    EXPECT_TRUE(IsHeldPath(directory->Path("tokenizer/")));
    EXPECT_FALSE(IsHeldPath(directory->Path("tokenize")));
    EXPECT_FALSE(IsHeldPath(directory->Path("tokenizer/t")));
}

TEST_F(ResourceDirectoryTest, FoldersAreHeldToTheirDepthAndLinksAreFollowedOnce) {
    Write(root_ / "data" / "dicts" / "cmu" / "lex.out", "lexicon");
    Write(root_ / "data" / "init.scm", "setup");
    fs::create_directories(root_ / "festival");
    fs::create_symlink(root_ / "data" / "dicts", root_ / "festival" / "dicts");
    fs::create_symlink(root_ / "data" / "init.scm", root_ / "festival" / "init.scm");
    fs::create_symlink(root_ / "festival", root_ / "festival" / "loop");
    const auto directory = ResourceDirectory::Open((root_ / "festival").string());
    ASSERT_NE(directory, nullptr);
    directory->HoldFiles("", 3);
    fs::remove_all(root_ / "festival");
    fs::remove_all(root_ / "data");
    EXPECT_EQ(Read(directory->Path("init.scm")), "setup");
    EXPECT_EQ(Read(directory->Path("dicts/cmu/lex.out")), "lexicon");
    EXPECT_TRUE(IsHeldPath(directory->Path("dicts")));
}

TEST_F(ResourceDirectoryTest, MessagesNameFilesAsTheDirectoryWasGiven) {
    fs::create_directories(root_ / "res");
    const fs::path working = fs::current_path();
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    const auto directory = ResourceDirectory::Open("res");
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(directory->shown(), "res");
    EXPECT_EQ(directory->Shown("ws/lorvane.dict"), "res/ws/lorvane.dict");
    // As given: a name with its slash names its files with one more, as they were always named.
    EXPECT_EQ(ShownPath(ResourceDirectory::Open("res/")->Path("x")), "res//x");
    const std::string path = directory->Path("ws/lorvane.dict");
    EXPECT_EQ(ShownPath(path), "res/ws/lorvane.dict");
    EXPECT_EQ(ResourceRefusal(path, "is empty"), "resource file res/ws/lorvane.dict is empty");
    // Wherever a path through the descriptor stands in a line, and only a whole descriptor's.
    const std::string prefix = path.substr(0, path.size() - std::string("/ws/lorvane.dict").size());
    EXPECT_EQ(WithShownPaths("a " + path + " and \"" + prefix + "\""),
              "a res/ws/lorvane.dict and \"res\"");
    EXPECT_EQ(WithShownPaths(prefix + "0/x " + prefix), prefix + "0/x res");
    EXPECT_EQ(WithShownPaths("/proc/self/fd/"), "/proc/self/fd/");
    testing::internal::CaptureStderr();
    PrintErrLine("resource file " + path + " is missing");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "resource file res/ws/lorvane.dict is missing\n");
    // Changing the working directory changes nothing of what the directory names.
    ASSERT_EQ(::chdir("/"), 0);
    fs::create_directories(root_ / "res" / "ws");
    std::ofstream(root_ / "res" / "ws" / "lorvane.dict") << "dictionary";
    EXPECT_EQ(Read(path), "dictionary");
    fs::current_path(working);
}

TEST_F(ResourceDirectoryTest, AMissingDirectoryIsNone) {
    EXPECT_EQ(ResourceDirectory::Open((root_ / "absent").string()), nullptr);
    EXPECT_EQ(errno, ENOENT);
    Write(root_ / "file", "x");
    EXPECT_EQ(ResourceDirectory::Open((root_ / "file").string()), nullptr);
    EXPECT_EQ(errno, ENOTDIR);
}

TEST_F(ResourceDirectoryTest, ALetGoDirectoryNamesNothing) {
    fs::create_directories(root_ / "res");
    std::string path;
    {
        const auto directory = ResourceDirectory::Open((root_ / "res").string(), "shown");
        path = directory->Path("x");
        EXPECT_EQ(ShownPath(path), "shown/x");
    }
    EXPECT_EQ(ShownPath(path), path);
}

}  // namespace
