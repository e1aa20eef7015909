// A service reads words it has never seen for ever: what a new word leaves behind on Festival's
// side must stay within the bounds of the front end's stores. Runs in the Festival test process
// (festival_test.cpp starts Festival).
#include <festival/festival.h>
#include <gtest/gtest.h>
#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELPIE_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KELPIE_TEST_ASAN)
#include <sanitizer/allocator_interface.h>
#endif

#include <cstdint>
#include <string>

#include "externals/festival_frontend/festival_modules.h"

// The interpreter's symbol table: `obarray_dim` lists of the symbols of each hash. A symbol is
// never freed once made.
extern LISP* obarray;
extern long obarray_dim;

namespace {

// The bytes the program's allocations hold now; the sanitizer's allocator stands in for malloc's.
std::size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(KELPIE_TEST_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

int64_t InterpreterSymbolCount() {
    int64_t count = 0;
    for (long i = 0; i < obarray_dim; ++i) {
        for (LISP l = obarray[i]; CONSP(l); l = cdr(l)) ++count;
    }
    return count;
}

// The `n`th of a run of invented lower-case words that no lexicon holds.
std::string InventedWord(std::size_t n) {
    std::string word = "zq";
    for (std::size_t v = n; v > 0 || word.size() < 5; v /= 26)
        word += static_cast<char>('a' + v % 26);
    return word;
}

bool ReadText(const std::string& text) {
    festival_frontend::FestivalLock lock;
    return festival_frontend::frontend_read_words(text.c_str(), "americanenglish") != nullptr;
}

bool ReadNewWord(std::size_t n) { return ReadText(InventedWord(n) + "."); }

// The `n`th of a run of texts of two words that the lexicon holds: read from the lexicon alone,
// each costs a third of a new word, which the letter rules must spell.
std::string KnownWordsText(std::size_t n) {
    static const char* const kWords[] = {
        "the",   "cat",   "dog",   "house",  "green",  "water", "tree",   "book",   "car",
        "road",  "light", "stone", "river",  "hill",   "town",  "bird",   "fish",   "sun",
        "moon",  "star",  "red",   "blue",   "old",    "new",   "small",  "big",    "long",
        "short", "cold",  "warm",  "door",   "wall",   "roof",  "floor",  "table",  "chair",
        "bread", "milk",  "salt",  "sugar",  "horse",  "cow",   "sheep",  "goat",   "lake",
        "sea",   "ship",  "boat",  "train",  "plane",  "hand",  "foot",   "head",   "eye",
        "ear",   "mouth", "nose",  "hair",   "arm",    "leg",   "day",    "night",  "week",
        "year",  "hour",  "month", "rain",   "snow",   "wind",  "cloud",  "field",  "farm",
        "shop",  "bank",  "park",  "street", "bridge", "tower", "garden", "forest", "paper",
        "pen",   "glass", "cup",   "plate",  "knife",  "spoon", "bowl",   "box",    "bag",
        "king",  "queen", "child", "man",    "woman",  "friend"};
    constexpr std::size_t kCount = sizeof kWords / sizeof kWords[0];
    return std::string(kWords[n % kCount]) + " " + kWords[n / kCount % kCount] + ".";
}

TEST(FestivalNewWords, MakeNoSymbolsAndKeepAtMostTheReadingCapacity) {
    {
        festival_frontend::FestivalLock lock;
        festival_frontend::frontend_forget_readings();
    }
    // Whatever a first analysis makes once is made before the count.
    ASSERT_TRUE(ReadNewWord(0));
    const int64_t symbols = InterpreterSymbolCount();
    constexpr std::size_t kNewWords = 1024;
    for (std::size_t n = 1; n < kNewWords; ++n) ASSERT_TRUE(ReadNewWord(n)) << n;
    int64_t made;
    {
        festival_frontend::FestivalLock lock;
        made = InterpreterSymbolCount() - symbols;
    }
    // The capacity is passed by texts of known words, cheaper to read: unless the new words were
    // kept too, the store could not be full.
    const std::size_t count = festival_frontend::kReadingCapacity + 64;
    for (std::size_t n = kNewWords; n < count; ++n) {
        ASSERT_TRUE(ReadText(KnownWordsText(n - kNewWords))) << KnownWordsText(n - kNewWords);
    }
    festival_frontend::FestivalLock lock;
    EXPECT_EQ(festival_frontend::frontend_kept_readings(), festival_frontend::kReadingCapacity);
    // A word handed to the interpreter as a symbol would stay for the process: one a word.
    EXPECT_LT(made, static_cast<int64_t>(kNewWords / 100));
    EXPECT_LT(InterpreterSymbolCount() - symbols, static_cast<int64_t>(count / 100));
    festival_frontend::frontend_forget_readings();
}

// What the store counts against its memory bound must be what its texts' words take, whatever
// the texts: long texts of numbers, whose words take some hundred times their bytes, are read and
// kept, and the count is compared with what malloc gets back when they are forgotten.
TEST(FestivalNewWords, KeptReadingsCountTheMemoryTheirWordsTake) {
    festival_frontend::FestivalLock lock;
    festival_frontend::frontend_forget_readings();
    for (int t = 0; t < 4; ++t) {
        std::string text;
        for (int n = 0; text.size() + 8 < festival_frontend::kMaxReadingBytes; ++n) {
            text += std::to_string(t * 7 + n % 10) + (n % 2 == 0 ? " and " : ", ");
        }
        ASSERT_NE(festival_frontend::frontend_read_words(text.c_str(), "americanenglish"), nullptr);
    }
    ASSERT_EQ(festival_frontend::frontend_kept_readings(), 4u);
    const double counted = static_cast<double>(festival_frontend::frontend_kept_reading_bytes());
    const std::size_t kept = AllocatedBytes();
    festival_frontend::frontend_forget_readings();
    const double freed = static_cast<double>(kept - AllocatedBytes());
    EXPECT_GT(counted, 0.8 * freed) << "counted " << counted << " of " << freed << " bytes";
    EXPECT_LT(counted, 1.5 * freed) << "counted " << counted << " of " << freed << " bytes";
}

}  // namespace
