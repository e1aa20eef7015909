// A result reused for texts no longer than the first grows nothing: every repeat of a call makes
// the same allocations. The global allocation functions are replaced by counting ones, which is
// why this test is a program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
#include "tests/support/test_paths.h"

namespace {
// Counts requests for memory, not frees, so the difference between two reads is the number of
// allocations made in between. It is constant-initialised, so allocations made before main find it
// ready.
std::atomic<long> allocations{0};
}  // namespace

// The pairs below are malloc and free underneath, which the compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    ++allocations;
    // malloc(0) may return null, which would pass for failure here and throw; asking for one byte
    // avoids that.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Forwards to the scalar form, which does the counting, so an array allocation adds one and not
// two.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
// Memory from every form above comes from malloc, so each delete must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

class AllocationTest : public testing::TestWithParam<const char*> {};

TEST_P(AllocationTest, RepeatCallsAllocateAlikeAndGrowNothing) {
    const fs::path dir = fs::path(kelpie_test::BinaryDir()) / "tests/ws/dirs" / GetParam();
    // Declared before the factory, which is given its address, so it is destroyed after it.
    ws::CoreDict dict;
    ASSERT_TRUE(dict.init((dir / "lorvane.dict").string()));
    ws::VexTokenizerFactory factory;
    ASSERT_TRUE(factory.Init((dir / "VexTokenizer_example.conf").c_str(), &dict));
    ws::VexTokenizer* tokenizer = factory.GetVexTokenizer("MARLOW_CHN");
    ASSERT_NE(tokenizer, nullptr);
    auto* result = static_cast<ws::SegResultImp*>(tokenizer->CreateSegResult());

    std::string first;
    // One round is 56 bytes in UTF-8, so the text has 8400; the 900-byte cut below takes 16 rounds
    // (896 bytes) and ends inside the second character of the next.
    for (int i = 0; i < 150; ++i) first += "你好世界，中国人民12345abc一二三国人民。";
    const std::string texts[] = {first, "北京大学的学生", first.substr(0, 900)};
    const auto segment = [&](const std::string& text) {
        const long before = allocations.load();
        EXPECT_EQ(tokenizer->Segment(text.data(), uint32_t(text.size()), ws::kEncodingUtf8, 0x20000,
                                     nullptr, result),
                  0);
        return allocations.load() - before;
    };
    // The longest text goes first and its count is dropped: this call does the growing, and the
    // sizes read next are the limits for all later calls.
    segment(first);
    const uint32_t capacity = result->capacity();
    const size_t pool = result->poolEntries();
    const int lattice = result->context()->latticeContext()->lattice.nodeCapacity;
    for (const std::string& text : texts) {
        // The first call with a text follows a different one, except for the first text, so equal
        // counts also show that the preceding text leaves no trace.
        const long once = segment(text);
        for (int repeat = 0; repeat < 3; ++repeat) EXPECT_EQ(segment(text), once) << text.size();
        EXPECT_EQ(result->capacity(), capacity);
        EXPECT_EQ(result->poolEntries(), pool);
        // Unlike the two sizes above, this one may shrink but not grow.
        EXPECT_LE(result->context()->latticeContext()->lattice.nodeCapacity, lattice);
    }
    // The checks in the loop are EXPECTs, which do not return, so a failure there still reaches
    // this release.
    tokenizer->ReleaseSegResult(result);
}

INSTANTIATE_TEST_SUITE_P(Dirs, AllocationTest, testing::Values("dict", "crf"));

}  // namespace
