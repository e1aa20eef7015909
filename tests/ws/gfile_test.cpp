// The reader's two sides and the process-wide cache of mappings.
#include "externals/vived_eviv/src/gfile.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/ws/ws_test_util.h"

namespace ws {
namespace {

namespace fs = std::filesystem;

class MappingTest : public testing::Test {
  protected:
    std::string Write(const std::string& name, const std::string& text) {
        return temp_.Write(name, text);
    }
    // Whether the page at `addr` is still mapped.
    static bool Mapped(const void* addr) {
        unsigned char residency;
        const auto page = reinterpret_cast<uintptr_t>(addr) & ~uintptr_t(getpagesize() - 1);
        return mincore(reinterpret_cast<void*>(page), 1, &residency) == 0;
    }

    ws_test::TempDir temp_;
    const fs::path& dir_ = temp_.path();
};

TEST_F(MappingTest, OneFileAndItsHardLinkShareOneMappingUntilTheLastRelease) {
    const std::string path = Write("data.bin", "mapped bytes");
    fs::create_hard_link(path, dir_ / "link.bin");
    auto first = std::make_unique<MMap>();
    auto second = std::make_unique<MMap>();
    auto third = std::make_unique<MMap>();
    const void* addr = first->mapFile(path.c_str(), kMaxDictionaryBytes);
    ASSERT_NE(addr, nullptr);
    EXPECT_EQ(first->length(), 12u);
    EXPECT_EQ(second->mapFile(path.c_str(), kMaxDictionaryBytes), addr);
    EXPECT_EQ(third->mapFile((dir_ / "link.bin").c_str(), kMaxDictionaryBytes), addr);
    first.reset();
    second.reset();
    ASSERT_TRUE(Mapped(addr));
    EXPECT_EQ(std::memcmp(addr, "mapped bytes", 12), 0);
    third.reset();
    EXPECT_FALSE(Mapped(addr));
}

TEST_F(MappingTest, FailedMappingsGiveNullAndLeaveLiveMappingsAlone) {
    const std::string empty = Write("empty.bin", "");
    {
        MMap none;
        EXPECT_EQ(none.mapFile(nullptr, kMaxDictionaryBytes), nullptr);
        EXPECT_EQ(none.mapFile((dir_ / "absent").c_str(), kMaxDictionaryBytes), nullptr);
        EXPECT_EQ(none.mapFile(empty.c_str(), kMaxDictionaryBytes), nullptr);
    }
    // A failed mapping of a file that is mapped later must not give back that later share.
    auto failed = std::make_unique<MMap>();
    EXPECT_EQ(failed->mapFile(empty.c_str(), kMaxDictionaryBytes), nullptr);
    Write("empty.bin", "now it has bytes");
    MMap live;
    const void* addr = live.mapFile(empty.c_str(), kMaxDictionaryBytes);
    ASSERT_NE(addr, nullptr);
    failed.reset();
    MMap sharer;
    EXPECT_EQ(sharer.mapFile(empty.c_str(), kMaxDictionaryBytes), addr);
    EXPECT_TRUE(Mapped(addr));
    {
        MMap unused;  // released without having mapped anything
    }
    EXPECT_EQ(std::memcmp(addr, "now it has bytes", 16), 0);
}

TEST_F(MappingTest, AMappedFileIsCheckedAgainstEachCallersLimit) {
    const std::string path = Write("big.bin", "twelve bytes");
    MMap large;
    ASSERT_NE(large.mapFile(path.c_str(), 12), nullptr);
    MMap small;
    testing::internal::CaptureStderr();
    EXPECT_EQ(small.mapFile(path.c_str(), 11), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "resource file " + path + " is larger than 11 bytes\n");
}

TEST_F(MappingTest, GMMapWrapsOneMapping) {
    const std::string path = Write("g.bin", "abc");
    GMMap map;
    EXPECT_EQ(map.GetPtr(), nullptr);
    const void* addr = map.MapFile(path.c_str(), kMaxDictionaryBytes);
    EXPECT_EQ(map.GetPtr(), addr);
    EXPECT_EQ(map.Length(), 3u);
}

TEST_F(MappingTest, GifstreamReadsLinesAndBlocks) {
    const std::string path = Write("lines.txt", "one\ntwo\n");
    Gifstream fresh;
    EXPECT_TRUE(!fresh);
    std::string line;
    EXPECT_THROW(fresh.Getline(line), std::runtime_error);
    try {
        fresh.Clear();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "standard stream pointer is null");
    }

    Gifstream in;
    in.Open(path.c_str(), kMaxConfigBytes);
    ASSERT_FALSE(!in);
    EXPECT_TRUE(in.Getline(line));
    EXPECT_EQ(line, "one");
    char buffer[3];
    EXPECT_TRUE(in.Read(buffer, 3));
    EXPECT_EQ(std::string(buffer, 3), "two");

    Gifstream missing;
    missing.Open((dir_ / "absent").c_str(), kMaxConfigBytes);
    EXPECT_TRUE(!missing);

    Gifstream c;
    ASSERT_NE(c.OpenCFileStream(path.c_str(), kMaxDictionaryBytes), nullptr);
    EXPECT_FALSE(!c);
    EXPECT_EQ(c.GetCFileSize(), 8);
    EXPECT_EQ(c.FRead(buffer, 1, 3), 3u);
    EXPECT_EQ(c.TellgCFile(), 3);
    // Two whole items of two bytes and one byte of a third: the offset counts every byte read.
    char items[6];
    EXPECT_EQ(c.FRead(items, 2, 3), 2u);
    EXPECT_EQ(c.TellgCFile(), 8);
    EXPECT_EQ(c.FRead(items, 1, 1), 0u);
    EXPECT_EQ(c.TellgCFile(), 8);
    EXPECT_EQ(c.GetCFileSize(), 8);
    c.CloseCFileStream();
    EXPECT_EQ(c.TellgCFile(), -1);
    EXPECT_EQ(c.GetCFileSize(), -1);
    EXPECT_TRUE(!c);
    c.CloseCFileStream();  // closing twice closes once
}

}  // namespace
}  // namespace ws
