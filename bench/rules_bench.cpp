// The rule interpreters over 30-word sentences with generated rule sets of 5,000 groups, beside
// the bare binary search of the same keys (what evaluation and feature building add to the
// lookup), and the block reader in MB/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analyzer/locale_text_analyzer.h"
#include "analyzer/rules/rule_interpreters.h"
#include "analyzer/rules/rule_set.h"
#include "common/file_ptr.h"
#include "common/utf8_codec.h"
#include "module/records/word_item.h"
#include "tests/support/stub_analyzer.h"

namespace {

// Times rule interpreters on synthetic data made from a fixed seed. A fixture serialises a rule
// block, loads it through a temporary file and builds the sentences from the same key range, so
// lookups hit real groups. The timed loops then cycle through those sentences, running either an
// interpreter or only the group search, and report words per second so the two can be compared. A
// separate benchmark times the loading itself and reports bytes. The generator, the block writer
// and the sentence builder have to agree on the key form, which the kind decides.
constexpr int kGroups = 5000;
constexpr int kSentenceWords = 30;
constexpr int kSentences = 64;

// Four bytes hold the longest UTF-8 sequence. No terminator is relied on, so the string is built
// from the returned length.
std::string Character(int index) {
    char bytes[4];
    const int length = EncodeUtf8(static_cast<char32_t>(0x4E00 + index), bytes);
    return std::string(bytes, static_cast<std::size_t>(length));
}

// Group keys: single characters for the character interpreters, two-character words for the
// word interpreters.
std::string Key(int index, bool words) {
    // The pair is unique for each index below 5,000: index 2503 gives characters 3 and 2501. First
    // characters stay below 2500 and second ones start there, so the two positions never share a
    // character.
    return words ? Character(index % 2500) + Character(2500 + index / 2500) : Character(index);
}

// Writes a block as the language data stores it.
class BlockWriter {
  public:
    // Copies the value in the host's byte order, with no padding, so integers that follow a text
    // may be unaligned.
    void Int(int32_t value) { bytes_.append(reinterpret_cast<const char*>(&value), 4); }
    // The leading 1 marks a text operand; the length counts bytes and no terminator follows. A
    // two-byte text therefore takes 4 + 4 + 2 = 10 bytes.
    void Text(const std::string& text) {
        Int(1);
        Int(static_cast<int32_t>(text.size()));
        bytes_ += text;
    }
    // The leading 0 marks an integer, where Text writes 1.
    void Integer(int32_t value) {
        Int(0);
        Int(value);
    }
    void Condition(int32_t feature, int32_t code, const std::string& operand) {
        Int(feature);
        Int(code);
        Text(operand);
    }
    void IntCondition(int32_t feature, int32_t code, int32_t operand) {
        Int(feature);
        Int(code);
        Integer(operand);
    }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

enum class Kind { kPoly, kBreak, kTone, kErhua };

// Erhua groups are keyed by the word that holds a character, tone groups by the character.
bool WordKeys(Kind kind) { return kind != Kind::kTone; }

// Three rules a group, in the shapes the language data has: neighbours and tags first, a
// sentence-wide test next, a catch-all last (none for erhua, whose matches remove words).
std::string GenerateBlock(Kind kind, std::mt19937& random) {
    BlockWriter out;
    const bool words = WordKeys(kind);
    // One entry per feature, 1 for text and 0 for integer, like the operand tags. The feature
    // numbers in the conditions below index this table, so they must stay under its size: 7, 11 or
    // 10.
    std::vector<int32_t> kinds(kind == Kind::kErhua ? 7 : words ? 11 : 10, 1);
    // The tone rules put integer operands on features 1 and 6, so those entries must be 0 to agree
    // with IntCondition.
    if (kind == Kind::kTone) kinds[1] = kinds[4] = kinds[6] = 0;
    out.Int(static_cast<int32_t>(kinds.size()));
    for (int32_t k : kinds) out.Int(k);
    out.Int(kGroups);
    // Draws with replacement, so a list may repeat a key. Every draw advances the shared
    // generator, so changing a count here also changes the later groups and the sentences.
    auto some_keys = [&](int count) {
        std::string list;
        for (int i = 0; i < count; ++i) {
            list += (i ? " " : "") + Key(static_cast<int>(random() % kGroups), words);
        }
        return list;
    };
    for (int g = 0; g < kGroups; ++g) {
        // A group is its rule count, its key, then the rules; a rule is its condition count, its
        // result text, then the conditions. The counts are written by hand and must match the
        // calls that follow, or the reader loses its place in the block.
        out.Int(3);
        out.Text(Key(g, words));
        switch (kind) {
            case Kind::kPoly:
                out.Int(2);
                out.Text("a1 b2");
                out.Condition(2, kInWordList, some_keys(5));
                out.Condition(3, kInWordList, "n v");
                out.Int(1);
                out.Text("c3 d4");
                out.Condition(6, kContainsText, some_keys(1));
                out.Int(1);
                out.Text("e1 f2");
                out.Condition(1, kTextNotEqual, "");
                break;
            case Kind::kBreak:
                out.Int(2);
                out.Text("#1 ## #3");
                out.Condition(0, kTextNotEqual, "");
                out.Condition(2, kInWordList, some_keys(5));
                out.Int(1);
                out.Text("#0 #1");
                out.Condition(8, kContainsText, some_keys(1));
                out.Int(1);
                out.Text("#1 #0");
                out.Condition(1, kTextNotEqual, "");
                break;
            case Kind::kTone:
                out.Int(1);
                out.Text("x2");
                out.IntCondition(6, kIntEqual, 4);
                out.Int(1);
                out.Text("x3");
                out.Condition(3, kInWordList, some_keys(5));
                out.Int(1);
                out.Text("x4");
                out.IntCondition(1, kIntGreaterEqual, 0);
                break;
            case Kind::kErhua:
                out.Int(1);
                out.Text("r1");
                // The characters in the three erhua operands occur in no generated name or tag, so
                // tests on the words' own text find no match and the reused sentences keep their
                // length.
                out.Condition(1, kInWordList, "\xe2\x80\xa0");
                out.Int(2);
                out.Text("r2");
                out.Condition(5, kTextNotEqual, "");
                out.Condition(6, kInWordList, "\xe2\x80\xa1");
                out.Int(1);
                out.Text("r3");
                out.Condition(3, kContainsText, "\xe2\x80\xa2");
                break;
        }
    }
    return out.bytes();
}

std::unique_ptr<RuleSet> LoadBlock(const std::string& bytes) {
    FilePtr file(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    // C requires a repositioning between writing and reading the same stream, and the reader has
    // to start at the first byte.
    std::rewind(file.get());
    auto set = std::make_unique<RuleSet>();
    if (!ReadRuleSet(set.get(), file.get())) return nullptr;
    return set;
}

// Takes every reading as it comes: the benchmark measures the interpreters, not the lexicon.
class Owner final : public kelpie_test::StubAnalyzer {
  public:
    // Keeps just the final digit as the tone: "b2" gives 2, and an empty syllable gives -1.
    void SetWordPron(const char* syllable, WordPron* pron, int32_t* status) override {
        pron->tone =
            syllable[0] == '\0' ? -1 : syllable[std::char_traits<char>::length(syllable) - 1] - '0';
        *status = 0;
    }
};

// Sentences of 30 words, two in three of them keys of the sets; a phrase ends every eighth word.
class Sentences {
  public:
    Sentences(bool word_keys, std::mt19937& random) {
        for (int s = 0; s < kSentences; ++s) {
            std::vector<WordItem*> sentence;
            for (int w = 0; w < kSentenceWords; ++w) {
                // Draws from 0 to 7499: the 5,000 values below kGroups become keys, the other
                // 2,500 wrap round to a key and get a prefix. Index 5100, for example, is key 100
                // with the prefix in front.
                const int index = static_cast<int>(random() % (kGroups * 3 / 2));
                std::string name =
                    word_keys ? Key(index % kGroups, true)
                              : Key(index % kGroups, false) + Key((index * 7) % kGroups, false);
                // The prefix lies below the first key character, so it matches no group itself.
                // With character keys the two characters behind it still do.
                if (index >= kGroups) name = "\xe3\x80\x87" + name;  // not a key
                auto word = std::make_unique<WordItem>();
                word->SetName(name.c_str());
                word->SetPos(w % 2 ? "n" : "v");
                word->Break = w % 8 == 7 ? 3 : 0;
                word->Pron = std::make_unique<PronList>();
                word->Pron->Count = word->CharCount;
                // Sized from CharCount, so the name must be set before this point.
                word->Pron->Items = new WordPron[static_cast<std::size_t>(word->CharCount)];
                for (int32_t c = 0; c < word->CharCount; ++c) {
                    word->Pron->Items[c].tone = static_cast<int32_t>(random() % 5);
                }
                // The raw pointer is taken before the move empties `word`. It stays valid as
                // owned_ grows, because only the unique_ptr moves, not the item.
                sentence.push_back(word.get());
                owned_.push_back(std::move(word));
            }
            sentences.push_back(std::move(sentence));
        }
    }
    // Borrowed pointers into owned_, usable only while this object lives.
    std::vector<std::vector<WordItem*>> sentences;

  private:
    std::vector<std::unique_ptr<WordItem>> owned_;
};

// Members initialise in declaration order, so `random` must stay ahead of `block`, whose
// generation draws from it. The fixed seed gives an interpreter and the bare search of the same
// kind identical rules and sentences. `set` is null if the block failed to load.
struct Fixture {
    explicit Fixture(Kind kind) : random(7), block(GenerateBlock(kind, random)) {
        set = LoadBlock(block);
        words = std::make_unique<Sentences>(WordKeys(kind), random);
    }
    std::mt19937 random;
    std::string block;
    std::unique_ptr<RuleSet> set;
    std::unique_ptr<Sentences> words;
    Owner owner;
};

template <typename Interpreter>
void RunInterpreter(benchmark::State& state, Kind kind) {
    Fixture fixture(kind);
    if (!fixture.set) {
        state.SkipWithError("the generated block did not load");
        return;
    }
    // Holds pointers into the fixture, so it is declared after it and destroyed first.
    Interpreter interpreter(fixture.set.get(), &fixture.owner);
    std::size_t next = 0;
    for (auto _ : state) {
        // Passed by mutable reference and met again after 64 iterations, so whatever an
        // interpreter changes in a sentence carries over to its next turn.
        std::vector<WordItem*>& sentence = fixture.words->sentences[next++ % kSentences];
        benchmark::DoNotOptimize(interpreter.Apply(sentence));
    }
    state.SetItemsProcessed(state.iterations() * kSentenceWords);
}

void BM_PolyRules(benchmark::State& state) {
    RunInterpreter<PolyRuleInterpreter>(state, Kind::kPoly);
}
void BM_BreakRules(benchmark::State& state) {
    RunInterpreter<BreakRuleInterpreter>(state, Kind::kBreak);
}
void BM_ToneRules(benchmark::State& state) {
    RunInterpreter<ToneRuleInterpreter>(state, Kind::kTone);
}
void BM_ErhuaRules(benchmark::State& state) {
    RunInterpreter<ErhuaRuleInterpreter>(state, Kind::kErhua);
}
BENCHMARK(BM_PolyRules);
BENCHMARK(BM_BreakRules);
BENCHMARK(BM_ToneRules);
BENCHMARK(BM_ErhuaRules);

// The lookups alone: the word keys of the same sentences (poly) and their characters (tone).
void RunBareSearch(benchmark::State& state, Kind kind) {
    Fixture fixture(kind);
    std::size_t next = 0;
    for (auto _ : state) {
        int found = 0;
        for (const WordItem* word : fixture.words->sentences[next++ % kSentences]) {
            if (WordKeys(kind)) {
                found += FindRuleGroup(*fixture.set, word->Name) >= 0;
            } else {
                // Two or three searches a word, depending on the prefix.
                for (int32_t c = 0; c < word->CharCount; ++c) {
                    found += FindRuleGroup(*fixture.set, word->GetChar(c)) >= 0;
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
    // Counts words rather than searches, to stay comparable with the interpreter's rate.
    state.SetItemsProcessed(state.iterations() * kSentenceWords);
}
void BM_BareSearchWords(benchmark::State& state) { RunBareSearch(state, Kind::kPoly); }
void BM_BareSearchCharacters(benchmark::State& state) { RunBareSearch(state, Kind::kTone); }
BENCHMARK(BM_BareSearchWords);
BENCHMARK(BM_BareSearchCharacters);

void BM_ReadRuleSet(benchmark::State& state) {
    std::mt19937 random(7);
    const std::string block = GenerateBlock(Kind::kPoly, random);
    FilePtr file(std::tmpfile());
    std::fwrite(block.data(), 1, block.size(), file.get());
    for (auto _ : state) {
        std::rewind(file.get());
        // A fresh set each time, so its destruction is part of the measured time too.
        RuleSet set;
        if (!ReadRuleSet(&set, file.get())) {
            state.SkipWithError("the generated block did not load");
            return;
        }
        benchmark::DoNotOptimize(set.groups.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_ReadRuleSet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
