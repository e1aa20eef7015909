// Tries built key by key, written, and loaded from memory, from a stream and from a mapping,
// against a std::map of the same keys; the layout rules of the two-trie map; the loaders' errors.
#include "externals/vived_eviv/src/trie.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/gfile.h"
#include "tests/ws/ws_test_util.h"

namespace ws {
namespace {

namespace fs = std::filesystem;
using KeyMap = std::map<std::string, int32_t>;

// The process id in the name keeps test processes that run at the same time off each other's
// files. Within one process the caller must pass distinct names.
std::string TempPath(const std::string& name) {
    return (fs::temp_directory_path() / ("ws_trie_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// Keys over a small alphabet with high bytes, glued from shared stems so that many share
// prefixes and suffixes.
KeyMap RandomKeys(std::mt19937& random, int count) {
    // The bytes \xff and \xe4 are negative where char is signed, so a trie that indexed its cells
    // by plain char would miss these keys.
    const std::string alphabet = "abcd\x01\xff\xe4";
    std::vector<std::string> stems;
    for (int i = 0; i < 24; ++i) {
        std::string stem;
        for (int length = 1 + random() % 4; length > 0; --length) {
            stem.push_back(alphabet[random() % alphabet.size()]);
        }
        stems.push_back(stem);
    }
    KeyMap keys;
    // The loop counts distinct keys: a repeated key only overwrites its value and draws again. It
    // ends only if the stems can form `count` different keys. Keys are 1 to 12 bytes long, up to
    // three stems of up to four bytes.
    while (int(keys.size()) < count) {
        std::string key;
        for (int parts = 1 + random() % 3; parts > 0; --parts)
            key += stems[random() % stems.size()];
        // Values start at 1 because a lookup answers 0 for an absent key.
        keys[key] = 1 + int32_t(random() % 1000000);
    }
    return keys;
}

// What the lookups must answer, from the map.
std::vector<TrieBase::MatchInfo> Prefixes(const KeyMap& keys, const std::string& text) {
    std::vector<TrieBase::MatchInfo> found;
    // Starting at length 1 leaves an empty key out, as matchAll does. With "a" and "ab" stored,
    // the text "abx" gives lastByte 0 and then 1, shortest first.
    for (size_t length = 1; length <= text.size(); ++length) {
        auto it = keys.find(text.substr(0, length));
        if (it != keys.end()) found.push_back({int32_t(length - 1), it->second});
    }
    return found;
}

// Needs at least one key and no empty key: the random pick takes a remainder by keys.size(), and
// key.size() - 1 would wrap for an empty key.
template <typename Trie>
void ExpectAgreesWithMap(const Trie& trie, const KeyMap& keys, std::mt19937& random) {
    for (const auto& [key, value] : keys) {
        ASSERT_EQ(trie.match(key.data(), int(key.size())), value) << key;
        // A proper prefix that is not stored is absent.
        const std::string prefix = key.substr(0, key.size() - 1);
        if (!prefix.empty() && keys.count(prefix) == 0) {
            EXPECT_EQ(trie.match(prefix.data(), int(prefix.size())), 0);
        }
    }
    std::vector<std::string> texts;
    // The added bytes belong to the alphabet of RandomKeys, so a text may run on into a longer
    // stored key, and the map decides what is expected.
    for (const auto& entry : keys) texts.push_back(entry.first + "ab\xff");
    for (int i = 0; i < 200; ++i) {
        auto it = keys.begin();
        std::advance(it, random() % keys.size());
        // The cut can fall anywhere from 0 to the whole key, so the walk often leaves a stored
        // path halfway and must still report the shorter keys it passed.
        texts.push_back(it->first.substr(0, random() % (it->first.size() + 1)) + "dcba");
    }
    for (const auto& text : texts) {
        const auto expected = Prefixes(keys, text);
        // Keys of RandomKeys have at most 12 bytes and the endings at most 4, so there are at most
        // 16 matches and 64 slots never cut the answer short.
        TrieBase::MatchInfo out[64];
        const int found = trie.matchAll(text.data(), int(text.size()), out, 64);
        // This has to stop the helper on a mismatch, since the loop below indexes `expected` by
        // the number found.
        ASSERT_EQ(found, int(expected.size())) << text;
        for (int i = 0; i < found; ++i) {
            EXPECT_EQ(out[i].lastByte, expected[i].lastByte);
            EXPECT_EQ(out[i].value, expected[i].value);
        }
    }
}

// The bytes \x02 and \x03 are outside the alphabet of RandomKeys, so no stored key reaches into
// them and the key itself is the longest match. That also keeps `expected` from being empty when
// back() is called.
void ExpectDoubleTrieLongest(const DoubleTrie& trie, const KeyMap& keys) {
    for (const auto& [key, value] : keys) {
        const std::string text = key + "\x02\x03";
        const auto expected = Prefixes(keys, text);
        int last = -1;
        EXPECT_EQ(trie.matchLongest(text.data(), int(text.size()), &last), expected.back().value);
        EXPECT_EQ(last, expected.back().lastByte);
    }
}

TEST(TrieTest, DoubleTrieAgreesWithAMapAfterEveryLoad) {
    std::mt19937 random(20261213);
    const KeyMap keys = RandomKeys(random, 600);
    DoubleTrie built;
    built.init();
    KeyMap added;
    int step = 0;
    // The map hands out its keys in sorted order, so a key is added before any longer key that
    // begins with it.
    for (const auto& [key, value] : keys) {
        built.add(key.data(), int(key.size()), value);
        added[key] = value;
        // Every earlier key stays reachable while the tries reshape.
        if (++step % 100 == 0) {
            // The check repeats over all keys so far, at 100, 200 and on to 600, because an add
            // may move states that belong to earlier keys.
            for (const auto& [k, v] : added)
                ASSERT_EQ(built.match(k.data(), int(k.size())), v) << k;
        }
    }
    ExpectAgreesWithMap(built, keys, random);
    ExpectDoubleTrieLongest(built, keys);

    const std::string path = TempPath("double.img");
    ASSERT_TRUE(built.write(path.c_str()));
    const std::string image = ws_test::ReadFile(path);

    DoubleTrie inMemory;
    // The returned pointer is one past the last byte used, so equality shows that the header, the
    // tail table and both tries account for the whole image.
    ASSERT_EQ(inMemory.load(image.data(), image.size()), image.data() + image.size());
    ExpectAgreesWithMap(inMemory, keys, random);
    ExpectDoubleTrieLongest(inMemory, keys);

    DoubleTrie fromStream;
    ASSERT_TRUE(fromStream.load(path.c_str()));
    ExpectAgreesWithMap(fromStream, keys, random);

    // Declared before `fromMapping`, the mapping is destroyed after it, so the mapped bytes stay
    // valid for as long as that trie exists.
    MMap map;
    const auto* mapped = static_cast<const char*>(map.mapFile(path.c_str(), kMaxDictionaryBytes));
    ASSERT_NE(mapped, nullptr);
    DoubleTrie fromMapping;
    ASSERT_NE(fromMapping.load(mapped, map.length()), nullptr);
    ExpectAgreesWithMap(fromMapping, keys, random);
    ExpectDoubleTrieLongest(fromMapping, keys);

    // What the listing visits is exactly the map.
    KeyMap listed;
    fromMapping.listAll([&](const std::string& key, int32_t value) { listed[key] = value; });
    EXPECT_EQ(listed, keys);
    std::remove(path.c_str());
}

TEST(TrieTest, DadlTrieAgreesWithAMapAndClimbsBack) {
    std::mt19937 random(7);
    const KeyMap keys = RandomKeys(random, 400);
    DADLTrie built;
    built.init();
    for (const auto& [key, value] : keys) built.add(key.data(), int(key.size()), value);
    EXPECT_TRUE(built.check_list());
    ExpectAgreesWithMap(built, keys, random);

    const std::string path = TempPath("dadl.img");
    ASSERT_TRUE(built.write(path.c_str()));
    const std::string image = ws_test::ReadFile(path);
    DADLTrie loaded;
    ASSERT_NE(loaded.load(image.data(), image.size()), nullptr);
    DADLTrie streamed;
    ASSERT_TRUE(streamed.load(path.c_str()));
    for (const DADLTrie* trie : {&loaded, &streamed}) {
        ExpectAgreesWithMap(*trie, keys, random);
        for (const auto& [key, value] : keys) {
            int consumed = -1;
            // The byte \x05 is in no key, so the walk ends exactly at the key's last state. The
            // joined string is a temporary that lives until the call returns. Here `consumed` is a
            // count of bytes, whereas matchLongest of DoubleTrie gives the index of the last byte.
            const int32_t state =
                trie->matchLongest((key + "\x05").data(), int(key.size()) + 1, &consumed);
            ASSERT_EQ(consumed, int(key.size()));
            // Climbing from the key's state meets its bytes backwards.
            const std::string reversed(key.rbegin(), key.rend());
            int matched = -1;
            // Starting from the state that matchLongest returned, each reversed byte must equal
            // the label leading into the current state. Using up all of them ends at the root,
            // with `matched` equal to the key's length.
            EXPECT_EQ(trie->matchReverse(reversed.data(), int(reversed.size()), state, &matched),
                      trie->root());
            EXPECT_EQ(matched, int(key.size()));
        }
    }
    std::remove(path.c_str());
}

// Keys of UTF-16LE units as the dictionaries add them, over a few hundred characters so that
// their groups of children are wide and collide, in the order drawn, not sorted.
std::vector<std::string> DictionaryKeys(std::mt19937& random, int count) {
    // The set only filters duplicates, while the vector keeps the order drawn, which decides the
    // order of the adds and so the layout of the cells.
    std::set<std::string> seen;
    std::vector<std::string> keys;
    while (int(keys.size()) < count) {
        std::string key;
        for (int units = 1 + random() % 5; units > 0; --units) {
            // One draw in four is spread by a step of 7. The largest unit is 0x4E00 + 299 * 7 =
            // 0x562D, which fits in two bytes and is stored low byte first, as 2D 56.
            const int unit = 0x4E00 + int(random() % 300) * (random() % 4 == 0 ? 7 : 1);
            key.push_back(char(unit & 0xFF));
            key.push_back(char(unit >> 8));
        }
        if (seen.insert(key).second) keys.push_back(key);
    }
    return keys;
}

// Builds a trie from the keys in the given order and returns the bytes it writes, so two builds
// can be compared byte for byte.
template <typename Trie>
std::string BuiltImage(const std::vector<std::string>& keys, bool plain, const std::string& name) {
    Trie trie;
    trie.init();
    // Set before the first add, so that every cell of the image is placed by the same kind of
    // search.
    trie.setPlainSearch(plain);
    for (size_t i = 0; i < keys.size(); ++i) {
        trie.add(keys[i].data(), int(keys[i].size()), int32_t(i + 1));
    }
    const std::string path = TempPath(name);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_TRUE(trie.write(path.c_str()));
    std::string image = ws_test::ReadFile(path);
    std::remove(path.c_str());
    return image;
}

// The free cells are found through bits, 64 at a time; walking the cells one by one must find
// the same ones, so that a dictionary's bytes do not depend on how its builder searched.
TEST(TrieTest, BitSearchesBuildTheImageThatCellByCellSearchesBuild) {
    std::mt19937 random(20261217);
    const std::vector<std::string> keys = DictionaryKeys(random, 1500);
    // The image built by walking cell by cell is the reference. Both builds add the same keys in
    // the same order, so only the search differs.
    const std::string plainDouble = BuiltImage<DoubleTrie>(keys, true, "plain_double.img");
    EXPECT_EQ(BuiltImage<DoubleTrie>(keys, false, "fast_double.img"), plainDouble);
    EXPECT_EQ(BuiltImage<DADLTrie>(keys, false, "fast_dadl.img"),
              BuiltImage<DADLTrie>(keys, true, "plain_dadl.img"));
}

TEST(TrieTest, DoubleTrieEdgeCases) {
    DoubleTrie trie;
    trie.init();
    // The empty key is a real entry: match finds it with length 0, but matchLongest and matchAll
    // below do not report it.
    trie.add("", 0, 5);
    trie.add("ab", 2, 12);
    trie.add("abcd", 4, 1234);
    trie.add("xyz", 3, 9);
    trie.add("abcd", 4, 4321);  // overwrites
    EXPECT_EQ(trie.match("", 0), 5);
    EXPECT_EQ(trie.match("abcd", 4), 4321);
    // Three ways to miss: "abc" ends on a path without a value of its own, "x" ends before the
    // stored suffix does, and "xyzz" runs past it.
    EXPECT_EQ(trie.match("abc", 3), 0);
    EXPECT_EQ(trie.match("x", 1), 0);
    EXPECT_EQ(trie.match("xyzz", 4), 0);
    int last = -1;
    // The walk passes "ab" with 12, goes on through "c" and fails at "x", so it falls back to 12
    // and the index 1 of the byte "b".
    EXPECT_EQ(trie.matchLongest("abcx", 4, &last), 12);
    EXPECT_EQ(last, 1);
    // With no match `last` is set to 0, which is also the index of a one-byte match, so a caller
    // must tell them apart by the returned value.
    EXPECT_EQ(trie.matchLongest("q", 1, &last), 0);
    EXPECT_EQ(last, 0);
    trie.add("a", 1, 1);
    TrieBase::MatchInfo out[3];
    // Four stored keys begin this text, counting the empty one. A capacity of 2 keeps the shortest
    // non-empty ones, "a" and "ab", and drops "abcd".
    ASSERT_EQ(trie.matchAll("abcde", 5, out, 2), 2);
    EXPECT_EQ(out[0].value, 1);
    EXPECT_EQ(out[1].value, 12);
    EXPECT_EQ(trie.matchAll("abcde", 5, out, 3), 3);
    EXPECT_EQ(trie.matchAll("abcde", 5, out, 0), 0);
}

TEST(TrieTest, SplittingAKeyMovesItsSharedBytesLeftAndReusesTheTailEntry) {
    DoubleTrie trie;
    trie.init();
    trie.add("ab", 2, 7);
    const DADLTrie& left = trie.left();
    // A child state of 0 means that there is no such child.
    const int32_t a = left.child(left.root(), 'a');
    ASSERT_NE(a, 0);
    EXPECT_EQ(left.base(a), -2);  // first separator, the suffix "b" on the right
    // A negative base is the negated index of a tail entry, so -2 leads to Tail(2), which holds
    // the value and the state of the suffix in the right trie.
    EXPECT_EQ(trie.Tail(2).value, 7);
    EXPECT_EQ(trie.right().parentLabel(trie.Tail(2).rightState), 'b');

    // The new key shares "ab" with the stored one, so "b" becomes a state of the left trie with
    // the value 7 as its end value. The next byte "c" becomes the new separator and only "d" stays
    // on the right.
    trie.add("abcd", 4, 9);
    const int32_t b = left.child(a, 'b');
    ASSERT_NE(b, 0);
    EXPECT_EQ(left.endValue(b), 7);
    const int32_t c = left.child(b, 'c');
    ASSERT_NE(c, 0);
    EXPECT_EQ(left.base(c), -2);  // the freed entry is handed out again
    EXPECT_EQ(trie.Tail(2).value, 9);
    EXPECT_EQ(trie.right().parentLabel(trie.Tail(2).rightState), 'd');
    EXPECT_EQ(trie.match("ab", 2), 7);
    EXPECT_EQ(trie.match("abcd", 4), 9);
    // The right-trie state of "b" went back to the free cells.
    EXPECT_TRUE(const_cast<DADLTrie&>(trie.right()).check_list());
}

TEST(TrieTest, EqualSuffixesShareOneRightPathAndSeparatorsComeInOrder) {
    DoubleTrie trie;
    trie.init();
    trie.add("xcat", 4, 1);
    trie.add("ycat", 4, 2);
    trie.add("zdog", 4, 3);
    const DADLTrie& left = trie.left();
    const int32_t x = left.child(left.root(), 'x');
    const int32_t y = left.child(left.root(), 'y');
    const int32_t z = left.child(left.root(), 'z');
    EXPECT_EQ(left.base(x), -2);
    EXPECT_EQ(left.base(y), -3);
    EXPECT_EQ(left.base(z), -4);
    // Both keys leave "cat" after their first byte and so share the right state, while their
    // values stay apart because each key has its own tail entry.
    EXPECT_EQ(trie.Tail(2).rightState, trie.Tail(3).rightState);
    EXPECT_NE(trie.Tail(2).rightState, trie.Tail(4).rightState);
    // This is the size of the table, not the number of keys: three keys fit into the first block
    // of entries.
    EXPECT_EQ(trie.tailCount(), DoubleTrie::kTailGrowth);
}

TEST(TrieTest, PhraseLookupsFollowTokenAndWordLengths) {
    // Keys of UTF-16LE units: "AB" and "AB，C" (a phrase of two tokens).
    const std::string ab("A\0B\0", 4);
    // The explicit lengths are needed because each ASCII unit ends in a NUL byte, where a plain
    // literal would stop. The phrase is 8 bytes long.
    const std::string phrase = ab + std::string("\x0c\xff", 2) + std::string("C\0", 2);
    DADLTrie trie;
    trie.init();
    trie.add(ab.data(), int(ab.size()), 3);
    trie.add(phrase.data(), int(phrase.size()), 8);
    const std::string text = ab + std::string("C\0D\0", 4);
    // Token lengths are in units, not bytes: 2 + 1 + 1 covers the 8 bytes of text. The text has no
    // comma, yet the phrase is found, because the lookup follows the comma in the trie between the
    // tokens "AB" and "C".
    const int tokens[] = {2, 1, 1};
    int32_t values[4];
    ASSERT_EQ(trie.matchAll(text.data(), int(text.size()), tokens, 3, values, 4), 2);
    EXPECT_EQ(values[0], 3);
    EXPECT_EQ(values[1], 8);

    DADLTrie words;
    words.init();
    const std::string abc("A\0B\0C\0", 6);
    words.add(ab.data(), 4, 11);
    words.add(abc.data(), 6, 12);
    // Each entry is the length of the word starting at that unit, and 0 marks a unit inside a
    // word. From unit 0 the 2 leads to unit 2, whose 1 reaches the end: two words, 6 bytes, value
    // 12.
    const int lengths[] = {2, 0, 1, 1};
    int bytes = -1;
    int count = -1;
    EXPECT_EQ(words.matchLongestPhrase(abc.data(), 6, lengths, &bytes, &count), 12);
    EXPECT_EQ(bytes, 6);
    EXPECT_EQ(count, 2);
}

TEST(TrieTest, LoadersReportTheirErrors) {
    DoubleTrie source;
    source.init();
    source.add("key", 3, 1);
    const std::string path = TempPath("errors.img");
    ASSERT_TRUE(source.write(path.c_str()));
    const std::string image = ws_test::ReadFile(path);

    DoubleTrie trie;
    // The tail count is an int32 at offset 32, so 35 bytes end one byte short of it.
    EXPECT_EQ(trie.load(image.data(), 35), nullptr);
    EXPECT_STREQ(trie.get_err(), "File size too small");

    DADLTrie dadl;
    // Skipping the header and the 8-byte tail entries leaves the left trie followed by the right
    // one. The DADL loader reads the first and accepts the bytes that follow it.
    std::string dadlImage = image.substr(DoubleTrie::kHeaderSize + 8 * size_t(source.tailCount()));
    // A trie header is two int32 fields and 32 bytes of magic, 40 in all, so 39 is one too few.
    EXPECT_EQ(dadl.load(dadlImage.data(), 39), nullptr);
    EXPECT_STREQ(dadl.get_err(), "File size too small");
    // The magic is compared up to its NUL; what follows is not.
    dadlImage[8 + 20] = 'x';
    EXPECT_NE(dadl.load(dadlImage.data(), dadlImage.size()), nullptr);
    DoubleArrayTrie plain;
    // The plain trie expects a different magic, and after the refusal it holds no cells.
    EXPECT_EQ(plain.load(dadlImage.data(), dadlImage.size()), nullptr);
    EXPECT_STREQ(plain.get_err(), "Magic check failed");
    EXPECT_EQ(plain.cellCount(), 0);

    // A DADL image without cells fails in memory and loads from a stream.
    std::string empty(DoubleArrayTrie::kHeaderSize, '\0');
    // The root is 1 and the cell count stays 0, so the image is a header and nothing else.
    empty[0] = 1;
    empty.replace(8, 15, "DADLTrie V1.0.0");
    EXPECT_EQ(dadl.load(empty.data(), empty.size()), nullptr);
    const std::string emptyPath = TempPath("empty.img");
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before load opens it.
    std::ofstream(emptyPath, std::ios::binary) << empty;
    EXPECT_TRUE(dadl.load(emptyPath.c_str()));
    EXPECT_EQ(dadl.match("", 0), 0);

    // A damaged right trie names itself, differently in the two loaders.
    std::string damaged = image;
    // Counted from the end, the right trie's cells come last, 8 bytes each, and the 32 bytes
    // before them are its magic. This changes the first letter.
    damaged[damaged.size() - 8 * size_t(source.right().cellCount()) - 32] = 'X';
    EXPECT_EQ(trie.load(damaged.data(), damaged.size()), nullptr);
    EXPECT_STREQ(trie.get_err(), "Right trie load failed: Magic check failed");
    std::ofstream(path, std::ios::binary) << damaged;
    EXPECT_FALSE(trie.load(path.c_str()));
    EXPECT_STREQ(trie.get_err(), "Rigth trie load failed: Magic check failed");

    // The capture starts only here, because the refused load above writes its own line to standard
    // error.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(trie.load("/nonexistent/trie.img"));
    EXPECT_FALSE(trie.write("/nonexistent/trie.img"));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Can not open and read from file: /nonexistent/trie.img\n"),
              std::string::npos);
    EXPECT_NE(errors.find("Can not open and write to file: /nonexistent/trie.img\n"),
              std::string::npos);

    Gifstream in;
    ASSERT_NE(in.OpenCFileStream(emptyPath.c_str(), kMaxDictionaryBytes), nullptr);
    // The first call consumes the header, which is the whole file, so the second finds too few
    // bytes left and returns the error text instead of a version.
    EXPECT_EQ(dadl.dictVersion(in), "DADLTrie V1.0.0");
    EXPECT_EQ(dadl.dictVersion(in), "File size too small");
    EXPECT_STREQ(source.toolsVersion(), "DoubleTrie V1.0.0");
    std::remove(path.c_str());
    std::remove(emptyPath.c_str());
}

TEST(TrieTest, StatsCountStates) {
    DADLTrie trie;
    trie.init();
    trie.add("ab", 2, 1);
    const std::string stats = trie.stats();
    // A search limited to position 0 tests for a prefix, which leaves the value of base(1) open.
    // The three states are the root, "a" and "b".
    EXPECT_EQ(stats.rfind("Trie Stats:\nTrie DA Length: 4096\nbase(1) = ", 0), 0u);
    EXPECT_NE(stats.find("Number of States: 3\n"), std::string::npos);
}

}  // namespace
}  // namespace ws
