// The voice-generation pass (the work of `do_voicegen_qmx` after its checks) on 1 KB, 10 KB and
// 100 KB of mixed Mandarin and English text and of English text, with the Mandarin rules of
// language_data/tn/mandarin.tnrules, the English rules of the voice-generation tests and a
// generated vocabulary of about 45K tokens. The sentence building runs beside its plain form,
// which measures every concatenation afresh, on the same texts; without a loaded tokenizer an
// English text is one long group, where the plain form grows with the square of the length.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "module/voicegen/sentence_building.h"
#include "module/voicegen/voicegen_pass.h"
#include "tn/tn.h"
#include "tokenizer/tokenizer.h"

namespace {

// HanCharacters cuts this text every three bytes, so it may hold only characters that take three
// bytes in UTF-8.
const char kHan[] =
    "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学"
    "对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面"
    "公同三已老从动两长知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向情部"
    "正名定女问力机给等几很业最间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信北少关";

const char* const kWords[] = {
    "the",   "of",     "and",      "to",      "in",       "is",       "you",     "that",
    "it",    "he",     "was",      "for",     "on",       "are",      "as",      "with",
    "they",  "at",     "be",       "this",    "have",     "from",     "or",      "one",
    "by",    "word",   "but",      "not",     "what",     "all",      "were",    "we",
    "when",  "your",   "can",      "said",    "there",    "use",      "each",    "which",
    "she",   "do",     "how",      "their",   "if",       "will",     "up",      "other",
    "about", "out",    "many",     "then",    "them",     "these",    "so",      "some",
    "would", "make",   "like",     "time",    "look",     "two",      "more",    "write",
    "see",   "number", "way",      "could",   "people",   "first",    "water",   "speech",
    "voice", "model",  "sentence", "weather", "morning",  "station",  "update",  "tomorrow",
    "NASA",  "iPhone", "OK",       "Beijing", "Shanghai", "language", "quickly", "synthesis",
};

// A run of letters, Han or Latin, may take one space or mark in front of it, so " of" is one piece
// and meets the vocabulary's forms with a leading space. Digits go in groups of three at most.
const char kPattern[] =
    "[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}{1,3}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+";

std::vector<std::string> HanCharacters() {
    std::vector<std::string> characters;
    const std::string text = kHan;
    for (size_t i = 0; i + 3 <= text.size(); i += 3) characters.push_back(text.substr(i, 3));
    return characters;
}

// Right only for codes from 0x800 to 0xFFFF, which take three bytes; 0x9FFF gives E9 BF BF.
std::string Utf8(uint32_t code) {
    return {static_cast<char>(0xE0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3F)),
            static_cast<char>(0x80 | (code & 0x3F))};
}

std::string Base64(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t bits = 0;
        for (size_t k = 0; k < 3; ++k) {
            bits = bits << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0);
        }
        // n bytes fill n + 1 characters and "=" fills the rest: "ab" becomes the bits 0x616200 and
        // so "YWI=".
        for (size_t k = 0; k < 4; ++k) text += k <= n ? kAlphabet[bits >> (18 - 6 * k) & 63] : '=';
    }
    return text;
}

// Bytes, every unified ideograph with its two-byte prefix, the words with and without a leading
// space and their prefixes, the full-width marks.
void WriteVocabulary(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    uint64_t rank = 0;
    std::vector<std::string> seen;
    // Numbers every call without a check for repeats, so each token must be passed once only; the
    // steps below see to that.
    const auto add = [&](const std::string& token) {
        out << Base64(token) << ' ' << rank++ << '\n';
    };
    for (int byte = 0; byte < 256; ++byte) add(std::string(1, static_cast<char>(byte)));
    // The third byte carries the low six bits of the code, so 64 codes in a row share their first
    // two bytes, and this step visits each prefix once. The prefixes are tokens because a pair
    // merge has to build one before it can reach the whole character.
    for (uint32_t code = 0x4E00; code <= 0x9FFF; code += 64) add(Utf8(code).substr(0, 2));
    for (uint32_t code = 0x4E00; code <= 0x9FFF; ++code) add(Utf8(code));
    std::vector<std::string> forms;
    for (const char* word : kWords) {
        for (const std::string& form : {std::string(word), " " + std::string(word)}) {
            for (size_t length = 2; length <= form.size(); ++length) {
                forms.push_back(form.substr(0, length));
            }
        }
    }
    // Words share prefixes: "the", "that" and "they" each yield "th". std::unique drops only
    // neighbouring repeats, so the sort has to come first. The ranks then follow byte order, not
    // the order of kWords.
    std::sort(forms.begin(), forms.end());
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    for (const std::string& form : forms) add(form);
    for (const char* mark : {"，", "。", "！", "？", "：", "“", "”"}) add(mark);
}

Tokenizer& LoadedTokenizer() {
    static const std::unique_ptr<Tokenizer> tokenizer = [] {
        const std::filesystem::path dir =
            std::filesystem::path(KELPIE_BINARY_DIR) / "bench" / "voicegen";
        std::filesystem::create_directories(dir);
        WriteVocabulary(dir / "voicegen.tiktoken");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before load() reads it. The stream in WriteVocabulary closes the same way on
        // return.
        std::ofstream(dir / "voicegen.toml", std::ios::binary)
            << "[encodings.voicegen]\npattern = '" << kPattern
            << "'\nspecial_tokens = {'<|zh|>' = 200000, '<|en|>' = 200001}\n";
        auto loaded = std::make_unique<TikTokenTokenizer>(
            (dir / "voicegen.tiktoken").string(), (dir / "voicegen.toml").string(), "voicegen");
        // Going on without tokens would time the case that UnloadedTokenizer is there for, under
        // the wrong name.
        if (!loaded->load()) std::abort();
        return loaded;
    }();
    return *tokenizer;
}

// A tokenizer whose files are missing, as a task has after a failed load: no tokens.
Tokenizer& UnloadedTokenizer() {
    // Unlike LoadedTokenizer, this does not call load() on the object.
    static TikTokenTokenizer tokenizer("/nonexistent.tiktoken", "/nonexistent.toml", "none");
    return tokenizer;
}

// A normaliser as a task holds it: the rules of a block, loaded and then copied.
struct Normaliser {
    TN record;
    TN task;

    // Loads the rules into record and builds task from it; the benchmarks use task alone. status
    // starts at -1, so a build that never sets it counts as failed. A file that does not open, a
    // failed load or a failed build ends the process.
    Normaliser(const char* path, const char* language) {
        std::FILE* file = std::fopen(path, "rb");
        if (file == nullptr) std::abort();
        const int32_t loaded = record.LoadFromFile(file);
        std::fclose(file);
        record.SetLanguageName(language);
        int32_t status = -1;
        task.BuildFromRules(&record, &status);
        if (loaded != 0 || status != 0) std::abort();
    }
};

const TN& Mandarin() {
    static const Normaliser normaliser(KELPIE_VOICEGEN_MANDARIN_BLOCK, "Chinese");
    return normaliser.task;
}

const TN& English() {
    static const Normaliser normaliser(KELPIE_VOICEGEN_ENGLISH_BLOCK, "English");
    return normaliser.task;
}

std::string EnglishPhrase(std::mt19937& random) {
    std::string phrase;
    for (int n = 3 + random() % 10; n > 0; --n) {
        phrase += kWords[random() % std::size(kWords)];
        phrase += ' ';
    }
    if (random() % 4 == 0) phrase += std::to_string(random() % 1000) + "% ";
    // Each word or number leaves a space behind it and at least three words are drawn, so there is
    // always one to remove. The callers add their own punctuation.
    phrase.pop_back();
    return phrase;
}

// Sentences of Han clauses with numbers and English phrases, of `bytes` bytes or a little more.
std::string MixedText(size_t bytes) {
    // With a fixed seed a given size yields the same text on every call, so the two sentence
    // builders are compared on equal input.
    std::mt19937 random(2);
    const std::vector<std::string> han = HanCharacters();
    std::string text;
    while (text.size() < bytes) {
        for (int clause = 1 + random() % 3; clause > 0; --clause) {
            if (random() % 3 != 0) {
                for (int n = 4 + random() % 24; n > 0; --n) text += han[random() % han.size()];
                if (random() % 3 == 0) text += std::to_string(random() % 2000) + "个";
            } else {
                text += EnglishPhrase(random);
            }
            text += "，";
        }
        // Each clause ends in "，", and the last one of the sentence gives way to a terminator.
        // Both take three bytes in UTF-8, and at least one clause is drawn, so the mark is there
        // to replace.
        text.replace(text.size() - 3, 3, random() % 5 == 0 ? "！" : "。");
    }
    return text;
}

std::string EnglishText(size_t bytes) {
    std::mt19937 random(3);
    std::string text;
    while (text.size() < bytes) {
        for (int clause = 1 + random() % 3; clause > 0; --clause)
            text += EnglishPhrase(random) + ", ";
        // As in MixedText, but the clause ending here is ", ", so two bytes are replaced and the
        // space is written again.
        text.replace(text.size() - 2, 2, random() % 5 == 0 ? "! " : ". ");
    }
    return text;
}

void BM_VoicegenPassMixed(benchmark::State& state) {
    const std::string text = MixedText(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(RunVoicegenPass(text, Mandarin(), &English(), &LoadedTokenizer()));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_VoicegenPassEnglish(benchmark::State& state) {
    const std::string text = EnglishText(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(RunVoicegenPass(text, Mandarin(), &English(), &LoadedTokenizer()));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

// The builder is a template argument, so both forms run through the same loop and differ in
// nothing else; each must have exactly this signature.
template <std::vector<std::string> (*Build)(std::string_view, bool, Tokenizer*)>
void BM_BuildMixed(benchmark::State& state) {
    const std::string text = MixedText(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(Build(text, true, &LoadedTokenizer()));
    state.SetBytesProcessed(state.iterations() * text.size());
}

template <std::vector<std::string> (*Build)(std::string_view, bool, Tokenizer*)>
void BM_BuildEnglish(benchmark::State& state) {
    const std::string text = EnglishText(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(Build(text, false, &LoadedTokenizer()));
    state.SetBytesProcessed(state.iterations() * text.size());
}

// Uses the same text as BM_BuildEnglish for a given size, so a gap between the two comes from the
// tokenizer.
template <std::vector<std::string> (*Build)(std::string_view, bool, Tokenizer*)>
void BM_BuildEnglishUnloaded(benchmark::State& state) {
    const std::string text = EnglishText(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(Build(text, false, &UnloadedTokenizer()));
    state.SetBytesProcessed(state.iterations() * text.size());
}

// Apply runs this for each registration below, which gives all eight the sizes 1024, 10240 and
// 102400 bytes and keeps their figures comparable.
void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_VoicegenPassMixed)->Apply(Sizes);
BENCHMARK(BM_VoicegenPassEnglish)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_BuildMixed, BuildVoicegenSentences)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_BuildMixed, BuildVoicegenSentencesPlain)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_BuildEnglish, BuildVoicegenSentences)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_BuildEnglish, BuildVoicegenSentencesPlain)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_BuildEnglishUnloaded, BuildVoicegenSentences)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_BuildEnglishUnloaded, BuildVoicegenSentencesPlain)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
