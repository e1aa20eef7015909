// A Festival n-gram in place of one of the English setup's (the first byte picks which: the break
// n-gram, the phrase module's n-gram of breaks after parts of speech, or the part-of-speech
// tagger's), loaded by Festival's "ngram.load" (whose loader the front end gives the bytes that
// the checked open read). English is then selected, as set_lang_type selects it, with the setup
// pointing the module at the input's n-gram: when the selection succeeds, every sentence of a few
// that go through each module (tokens with numbers, money, dates and times, punctuation, parts of
// speech, phrasing, words) must read whole. A crash, or a sentence read as nothing or with a token
// left out after a selection that succeeded, aborts. Festival starts once, from the setup of the
// resource directory that the build writes.
//
// A first byte of 3, 4 or 5 modulo 6 (modulo 3 it picks the place) makes the rest a way to relabel
// the setup's own n-gram of that place: its words and its predicted words put in other orders, each
// count kept with its words (the same n-gram, label for label). Then English must read every
// sentence as with the setup's own n-grams, or the selection must refuse it naming its file. With
// the next bit of the first byte set, that n-gram, in the text form, is saved or joined with
// byte-order marks (fuzz/marked_text.h), which change nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "externals/festival_frontend/festival_modules.h"
#include "externals/festival_frontend/ngram_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/marked_text.h"

namespace {

constexpr char kLanguage[] = "americanenglish";

// The setup's n-grams that an input may stand in for: the name of its place in the selection
// below and the file the setup reads it from.
struct Place {
    const char* name;
    const char* file;
};
constexpr Place kPlaces[] = {
    {"break", "sec.B.hept.ngrambin"},
    {"break_pos", "sec.ts20.quad.ngrambin"},
    {"tags", "dicts/wsj.wp39.tri.ngrambin"},
};
constexpr std::size_t kTags = 2;

// The setup's select_language, then the module whose place kelpie_fuzz_place names pointed at the
// n-gram "kelpie_fuzz" instead of the setup's. The setup's own n-grams stay loaded as they are.
constexpr const char* kPointing[] = {
    "(set! kelpie_fuzz_place nil)",
    "(set! kelpie_fuzz_select select_language)",
    "(define (kelpie_fuzz_param params name)"
    "  (mapcar (lambda (p) (if (eq (car p) name) (list name 'kelpie_fuzz) p)) params))",
    "(define (select_language language)"
    "  (kelpie_fuzz_select language)"
    "  (cond"
    "   ((eq kelpie_fuzz_place 'break)"
    "    (set! phr_break_params (kelpie_fuzz_param phr_break_params 'break_ngram_name)))"
    "   ((eq kelpie_fuzz_place 'break_pos)"
    "    (set! phr_break_params (kelpie_fuzz_param phr_break_params 'pos_ngram_name)))"
    "   ((eq kelpie_fuzz_place 'tags) (set! pos_ngram_name 'kelpie_fuzz)))"
    "  t)",
};

constexpr const char* kSentences[] = {
    "The quick brown fox jumps over the lazy dog.",
    "I paid $25.50 on May 3rd, 1999, at 3:45 p.m.",
    "Dr. Smith's 2nd kelpie read XIV words; 12% were new!",
};

std::string* g_input_file = nullptr;
std::string* g_libdir = nullptr;
// The sentences as read with the setup's own n-grams.
std::vector<std::string>* g_intact = nullptr;
std::size_t g_last_place = 0;
std::size_t g_inputs = 0;

// The interpreter frees an n-gram that another replaced only when it collects, which is when its
// heap of cells is used up: often enough that the n-grams of many inputs do not pile up first.
constexpr std::size_t kInputsBetweenCollections = 64;

// Evaluates `command`; false after a Festival error. Call under the lock. Unlike EvalScheme it
// keeps the lexicon lookups, which the break n-grams do not change.
bool Eval(const std::string& command) {
    return festival_frontend::RunTrapped(
        [](void* text) { festival_eval_command(static_cast<const std::string*>(text)->c_str()); },
        const_cast<std::string*>(&command));
}

std::vector<std::string> Readings() {
    std::vector<std::string> readings;
    festival_frontend::FestivalLock lock;
    for (const char* sentence : kSentences) {
        const auto words = festival_frontend::frontend_read_words(sentence, kLanguage);
        readings.push_back(words == nullptr ? std::string() : festival_frontend::WordsText(*words));
    }
    return readings;
}

// An order of `size` places, as `recipe` gives it from `*at`: a byte says how many swaps (up to 7)
// and each byte pair after it swaps two places.
std::vector<int> Order(std::size_t size, const uint8_t* recipe, std::size_t length,
                       std::size_t* at) {
    std::vector<int> order(size);
    std::iota(order.begin(), order.end(), 0);
    if (*at >= length) return order;
    const std::size_t swaps = recipe[(*at)++] % 8;
    for (std::size_t i = 0; i < swaps && *at + 1 < length && size > 0; ++i, *at += 2) {
        std::swap(order[recipe[*at] % size], order[recipe[*at + 1] % size]);
    }
    return order;
}

// The n-gram of the setup's file `file` relabelled by `recipe`, in the text form: its first byte
// says whether the predicted words take the words' order (bit 0, where the lists are alike) and
// whether either list keeps its order (bits 1 and 2); the byte pairs after say the swaps. The
// counts keep the file's order, so that each distribution adds them up as before.
std::string Relabelled(const std::string& file, const uint8_t* recipe, std::size_t length) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    festival_frontend::NgramFile ngram;
    std::vector<std::pair<std::vector<int>, double>> counts;
    if (festival_frontend::ReadNgramFile(bytes, &ngram, nullptr) ||
        festival_frontend::ReadNgramFile(bytes, &ngram,
                                         [&](const std::vector<int>& words, double count) {
                                             if (count != 0) counts.emplace_back(words, count);
                                         })) {
        std::fprintf(stderr, "festival_ngram_fuzzer: the setup's %s does not read\n", file.c_str());
        std::abort();
    }
    const uint8_t flags = length > 0 ? recipe[0] : 0;
    std::size_t at = 1;
    std::vector<int> words = Order(ngram.words.size(), recipe, length, &at);
    std::vector<int> predicted = Order(ngram.predicted.size(), recipe, length, &at);
    if (flags & 2) std::iota(words.begin(), words.end(), 0);
    if (flags & 4) std::iota(predicted.begin(), predicted.end(), 0);
    if ((flags & 1) && ngram.words == ngram.predicted) predicted = words;
    std::string text = "Ngram_2 " + std::to_string(ngram.order) + "\n";
    for (const int w : words) text += ngram.words[w] + " ";
    text += "\n";
    for (const int w : predicted) text += ngram.predicted[w] + " ";
    text += "\n";
    for (const auto& [cell, count] : counts) {
        for (std::size_t i = 0; i + 1 < cell.size(); ++i) text += ngram.words[cell[i]] + " ";
        char number[32];
        std::snprintf(number, sizeof number, "%.17g", count);
        text += ngram.predicted[cell.back()] + " : " + number + "\n";
    }
    return text;
}

}  // namespace

// Defined where libFuzzer's main is linked in, not in the replay program.
extern "C" __attribute__((weak)) int LLVMFuzzerRunDriver(int*, char***,
                                                         int (*)(const uint8_t*, size_t));

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Festival frees neither what an error jumps past nor what it makes again, and the leaks are
    // ignored: libFuzzer's search for them after each input would scan the whole heap, and take
    // most of the time.
    if (LLVMFuzzerRunDriver != nullptr) {
        static auto* arguments = new std::vector<char*>(*argv, *argv + *argc);
        static char no_leaks[] = "-detect_leaks=0";
        arguments->push_back(no_leaks);
        arguments->push_back(nullptr);
        *argc = static_cast<int>(arguments->size()) - 1;
        *argv = arguments->data();
    }
    const kelpie_fuzz::LeaksIgnored festival;
    const std::string directory = kelpie_fuzz::ProgramDir() + "/resources/festival/";
    g_input_file = new std::string(kelpie_fuzz::ProgramDir() + "/festival_ngram_" +
                                   std::to_string(::getpid()) + ".ngram");
    festival_frontend::festival_initialize_bylibdir(1, 2000000, directory.c_str());
    {
        festival_frontend::FestivalLock lock;
        for (const char* command : kPointing) {
            if (!festival_frontend::EvalScheme(command)) {
                std::fprintf(stderr, "festival_ngram_fuzzer: the setup of %s cannot take %s\n",
                             directory.c_str(), command);
                std::abort();
            }
        }
    }
    if (const auto problem = festival_frontend::FestivalLanguageProblem(kLanguage)) {
        std::fprintf(stderr, "festival_ngram_fuzzer: the setup of %s does not select English: %s\n",
                     directory.c_str(), problem->c_str());
        std::abort();
    }
    g_libdir = new std::string(directory);
    g_intact = new std::vector<std::string>(Readings());
    return 0;
}

namespace {

// Whether the n-gram `bytes` in place `place` loaded, and why English then cannot be selected.
struct Selection {
    bool loaded = false;
    std::optional<std::string> problem;
};

Selection LoadAndSelect(const std::string& bytes, std::size_t place) {
    std::ofstream(*g_input_file, std::ios::binary | std::ios::trunc) << bytes;
    Selection selection;
    {
        festival_frontend::FestivalLock lock;
        selection.loaded =
            Eval(std::string("(set! kelpie_fuzz_place '") + kPlaces[place].name + ")") &&
            Eval("(ngram.load 'kelpie_fuzz \"" + *g_input_file + "\")");
        // The selection reads its text afresh; the lexicon lookups, whose tags are checked
        // against the tagger's n-gram, go when it or the one before stood in for the tagger's.
        festival_frontend::frontend_forget_readings();
        if (place == kTags || g_last_place == kTags) festival_frontend::MemoClearLexicon();
        g_last_place = place;
        if (++g_inputs % kInputsBetweenCollections == 0) Eval("(gc)");
    }
    ::unlink(g_input_file->c_str());
    if (selection.loaded) selection.problem = festival_frontend::FestivalLanguageProblem(kLanguage);
    return selection;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    constexpr std::size_t kPlaceCount = sizeof kPlaces / sizeof kPlaces[0];
    const std::size_t place = data[0] % kPlaceCount;
    const bool relabelled = data[0] % (2 * kPlaceCount) >= kPlaceCount;
    const kelpie_fuzz::LeaksIgnored festival;
    Selection selection;
    if (!relabelled) {
        selection =
            LoadAndSelect(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), place);
    } else {
        const std::string text = Relabelled(*g_libdir + kPlaces[place].file, data + 1, size - 1);
        selection = LoadAndSelect(text, place);
        // The same text saved or joined with byte-order marks is the same n-gram.
        if (data[0] / (2 * kPlaceCount) % 2 == 1) {
            const Selection marked =
                LoadAndSelect(kelpie_fuzz::Marked(text, kelpie_fuzz::MarkChoice(text)), place);
            if (marked.loaded != selection.loaded || marked.problem != selection.problem) {
                const auto verdict = [](const Selection& made) {
                    return !made.loaded   ? std::string("does not load")
                           : made.problem ? "is refused (" + *made.problem + ")"
                                          : std::string("is selected");
                };
                std::fprintf(stderr,
                             "festival_ngram_fuzzer: the setup's %s relabelled %s without "
                             "byte-order marks and %s with them\n",
                             kPlaces[place].file, verdict(selection).c_str(),
                             verdict(marked).c_str());
                std::abort();
            }
            selection = marked;
        }
    }
    if (!selection.loaded) return 0;
    if (const std::optional<std::string>& problem = selection.problem) {
        if (relabelled && problem->find(*g_input_file) == std::string::npos) {
            std::fprintf(stderr,
                         "festival_ngram_fuzzer: the setup's %s relabelled is refused without its "
                         "name: %s\n",
                         kPlaces[place].file, problem->c_str());
            std::abort();
        }
        return 0;
    }
    if (relabelled) {
        const std::vector<std::string> readings = Readings();
        for (std::size_t i = 0; i < readings.size(); ++i) {
            if (readings[i] != (*g_intact)[i]) {
                std::fprintf(stderr,
                             "festival_ngram_fuzzer: with the setup's %s relabelled, \"%s\" reads "
                             "%s\ninstead of %s\n",
                             kPlaces[place].file, kSentences[i], readings[i].c_str(),
                             (*g_intact)[i].c_str());
                std::abort();
            }
        }
        return 0;
    }
    festival_frontend::FestivalLock lock;
    for (const char* sentence : kSentences) {
        // An error in Festival costs only its token: a token left out is a failure too.
        const uint64_t left_out = festival_frontend::frontend_tokens_left_out();
        const auto words = festival_frontend::frontend_read_words(sentence, kLanguage);
        if (words == nullptr || words->empty() ||
            festival_frontend::frontend_tokens_left_out() != left_out) {
            std::fprintf(stderr,
                         "festival_ngram_fuzzer: English was selected with this n-gram in place of "
                         "%s, and then \"%s\" read as nothing or without a token\n",
                         kPlaces[place].file, sentence);
            std::abort();
        }
    }
    return 0;
}
