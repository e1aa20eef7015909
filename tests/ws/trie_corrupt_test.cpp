// Every image that tools/ws_trie makes, cut at every length, with each header field corrupted and
// with seeded random byte flips: each load fails with its message or gives a trie whose lookups
// stay inside the image (run under the sanitizers).
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/trie.h"
#include "tests/support/test_paths.h"
#include "tests/ws/ws_test_util.h"

namespace ws {
namespace {

namespace fs = std::filesystem;

const fs::path kImages = fs::path(kelpie_test::BinaryDir()) / "tests/ws/trie";

struct Image {
    std::string name;
    bool dadl;
    std::string bytes;
};

std::vector<Image> Images() {
    std::vector<Image> images;
    for (const char* list : {"small", "words"}) {
        for (const char* variant : {"utf8", "utf16", "dadl"}) {
            const std::string name = std::string(list) + "." + variant;
            images.push_back(
                {name, std::strcmp(variant, "dadl") == 0, ws_test::ReadFile(kImages / name)});
            EXPECT_FALSE(images.back().bytes.empty()) << name;
        }
    }
    return images;
}

const std::set<std::string> kMessages = {
    "File size too small", "Magic check failed",
    "",  // a DADL image without cells, in memory
};

bool IsLoaderMessage(const std::string& text) {
    for (const char* prefix :
         {"Left trie load failed: ", "Right trie load failed: ", "Rigth trie load failed: "}) {
        if (text.rfind(prefix, 0) == 0) return IsLoaderMessage(text.substr(std::strlen(prefix)));
    }
    return kMessages.count(text) != 0;
}

// A refused load says where and what, inside what it was given.
void ExpectFailureInside(const TrieBase& trie, size_t length) {
    EXPECT_FALSE(trie.loadFailure().what.empty());
    EXPECT_LE(trie.loadFailure().at, length);
}

// Lookups of every kind over texts made from the image's own bytes and a few fixed ones.
template <typename Trie>
void ProbeTrie(const Trie& trie, const std::string& bytes) {
    std::vector<std::string> texts = {
        "", "on", "only", "to", "a", std::string("\xe4\xb8\xad", 3), std::string("-N\xfdV", 4)};
    for (size_t at = 0; at + 8 <= bytes.size() && texts.size() < 40; at += bytes.size() / 32 + 1) {
        texts.push_back(bytes.substr(at, 8));
    }
    TrieBase::MatchInfo out[16];
    for (const auto& text : texts) {
        const int n = int(text.size());
        trie.match(text.data(), n);
        trie.matchAll(text.data(), n, out, 16);
        if constexpr (std::is_same_v<Trie, DoubleTrie>) {
            int last = 0;
            trie.matchLongest(text.data(), n, &last);
        } else {
            int consumed = 0;
            const int32_t state = trie.matchLongest(text.data(), n, &consumed);
            int matched = 0;
            trie.matchReverse(text.data(), n, state, &matched);
        }
    }
}

// Loads from a buffer of exactly the image's size, so that any read past it is caught.
template <typename Trie>
bool LoadInMemory(const std::string& bytes, bool probe) {
    std::unique_ptr<char[]> buffer(new char[bytes.size() + (bytes.empty() ? 1 : 0)]);
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    Trie trie;
    const char* end = trie.load(buffer.get(), bytes.size());
    EXPECT_TRUE(end != nullptr || IsLoaderMessage(trie.get_err())) << trie.get_err();
    if (end != nullptr) {
        EXPECT_LE(end, buffer.get() + bytes.size());
    } else {
        ExpectFailureInside(trie, bytes.size());
    }
    if (probe) ProbeTrie(trie, bytes);
    return end != nullptr;
}

// Loaded from its path, a refused image is named once with the byte and the reason: the line is
// added to `lines`, to be compared with standard error.
template <typename Trie>
bool LoadFromFile(const std::string& path, std::string& lines) {
    Trie trie;
    const bool loaded = trie.load(path.c_str());
    EXPECT_TRUE(loaded || IsLoaderMessage(trie.get_err())) << trie.get_err();
    if (!loaded) {
        ExpectFailureInside(trie, std::filesystem::file_size(path));
        lines += "resource file " + path + " has bad content at byte " +
                 std::to_string(trie.loadFailure().at) + ": " + trie.loadFailure().what + "\n";
    }
    return loaded;
}

bool LoadFromFile(const Image& image, const std::string& path, std::string& lines) {
    return image.dadl ? LoadFromFile<DADLTrie>(path, lines) : LoadFromFile<DoubleTrie>(path, lines);
}

bool LoadInMemory(const Image& image, const std::string& bytes, bool probe = true) {
    return image.dadl ? LoadInMemory<DADLTrie>(bytes, probe)
                      : LoadInMemory<DoubleTrie>(bytes, probe);
}

class TrieCorruptionTest : public testing::Test {
  protected:
    bool LoadStream(const Image& image, const std::string& bytes) {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
        std::string lines;
        testing::internal::CaptureStderr();
        const bool loaded = LoadFromFile(image, path_, lines);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), lines);
        return loaded;
    }
    ws_test::TempDir temp_;
    std::string path_ = (temp_.path() / "cut").string();
};

// Loads the first `length` bytes of `buffer` with the rest poisoned, so that any read past the cut
// is caught without copying the image for every length.
bool LoadCutImage(const Image& image, char* buffer, size_t length) {
    const size_t size = image.bytes.size();
    ws_test::PoisonedTail poisoned(buffer, length, size);
    bool loaded;
    if (image.dadl) {
        DADLTrie trie;
        loaded = trie.load(buffer, length) != nullptr;
        EXPECT_TRUE(loaded || IsLoaderMessage(trie.get_err())) << trie.get_err();
        if (!loaded) ExpectFailureInside(trie, length);
    } else {
        DoubleTrie trie;
        loaded = trie.load(buffer, length) != nullptr;
        EXPECT_TRUE(loaded || IsLoaderMessage(trie.get_err())) << trie.get_err();
        if (!loaded) ExpectFailureInside(trie, length);
    }
    return loaded;
}

TEST_F(TrieCorruptionTest, EveryCutFailsWithItsMessage) {
    for (const Image& image : Images()) {
        SCOPED_TRACE(image.name);
        EXPECT_TRUE(LoadInMemory(image, image.bytes));
        EXPECT_TRUE(LoadStream(image, image.bytes));
        std::vector<char> buffer(image.bytes.begin(), image.bytes.end());
        for (size_t length = 0; length < image.bytes.size(); ++length) {
            ASSERT_FALSE(LoadCutImage(image, buffer.data(), length)) << length;
        }
        // Through a stream the same cuts, on one file truncated step by step.
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << image.bytes;
        std::string lines;
        testing::internal::CaptureStderr();
        for (size_t length = image.bytes.size(); length-- > 0;) {
            EXPECT_EQ(truncate(path_.c_str(), off_t(length)), 0);
            const bool loaded = LoadFromFile(image, path_, lines);
            EXPECT_FALSE(loaded) << length;
            if (loaded) break;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), lines);
    }
}

// The offsets of the int32 header fields and the magic texts of an image.
struct Fields {
    std::vector<size_t> counts;  // root and cell or tail counts
    std::vector<size_t> magics;
};

Fields HeaderFields(const Image& image) {
    Fields fields;
    auto addTrie = [&](size_t at) {
        fields.counts.push_back(at);      // root
        fields.counts.push_back(at + 4);  // cellCount
        fields.magics.push_back(at + 8);
        int32_t cells;
        std::memcpy(&cells, image.bytes.data() + at + 4, 4);
        return at + DoubleArrayTrie::kHeaderSize + 8 * size_t(cells);
    };
    if (image.dadl) {
        addTrie(0);
        return fields;
    }
    fields.magics.push_back(0);
    fields.counts.push_back(32);
    int32_t tail;
    std::memcpy(&tail, image.bytes.data() + 32, 4);
    addTrie(addTrie(DoubleTrie::kHeaderSize + 8 * size_t(tail)));
    return fields;
}

TEST_F(TrieCorruptionTest, CorruptedHeaderFieldsAreRefusedOrStayInside) {
    const int32_t values[] = {INT_MIN, -1000, -2, -1, 0, 1, 2, 4095, 4096, 4097, 1 << 20, INT_MAX};
    for (const Image& image : Images()) {
        SCOPED_TRACE(image.name);
        const Fields fields = HeaderFields(image);
        for (size_t at : fields.counts) {
            int32_t original;
            std::memcpy(&original, image.bytes.data() + at, 4);
            for (int32_t value : values) {
                const auto shifted = int32_t(uint32_t(original) + uint32_t(value));
                for (int32_t written : {value, shifted}) {
                    std::string bytes = image.bytes;
                    std::memcpy(bytes.data() + at, &written, 4);
                    LoadInMemory(image, bytes);
                    LoadStream(image, bytes);
                }
            }
        }
        for (size_t at : fields.magics) {
            for (size_t i = 0; i < 20; ++i) {
                std::string bytes = image.bytes;
                bytes[at + i] ^= 0x20;
                const bool loaded = LoadInMemory(image, bytes);
                // Bytes after the magic's NUL are not compared.
                const size_t magicLength = std::strlen(image.bytes.data() + at);
                EXPECT_EQ(loaded, i > magicLength) << at << " " << i;
            }
        }
    }
}

TEST_F(TrieCorruptionTest, RandomByteFlipsNeverReadOutside) {
    std::mt19937 random(19);
    for (const Image& image : Images()) {
        SCOPED_TRACE(image.name);
        const Fields fields = HeaderFields(image);
        for (int round = 0; round < 600; ++round) {
            std::string bytes = image.bytes;
            for (int flips = 1 + random() % 4; flips > 0; --flips) {
                // Half the flips land near the headers and the tail, where they matter most.
                size_t at = random() % bytes.size();
                if (round % 2 == 0)
                    at = (fields.counts[random() % fields.counts.size()] + random() % 64) %
                         bytes.size();
                bytes[at] = char(random());
            }
            LoadInMemory(image, bytes);
        }
    }
}

}  // namespace
}  // namespace ws
