// A Festival n-gram in place of one of the English setup's (the first byte picks which: the break
// n-gram, the phrase module's n-gram of breaks after parts of speech, or the part-of-speech
// tagger's), loaded under that n-gram's name by Festival's "ngram.load" (whose loader the front
// end gives the bytes that the checked open read). English is then selected, as set_lang_type
// selects it: when the selection succeeds, every sentence of a few that go through each module
// (tokens with numbers, money, dates and times, punctuation, parts of speech, phrasing, words)
// must read. A crash, or a sentence read as nothing after a selection that succeeded, aborts.
// Festival starts once, from the setup of the resource directory that the build writes, and the
// setup's own n-gram is loaded again after each input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "externals/festival_frontend/festival_modules.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr char kLanguage[] = "americanenglish";

// The setup's n-grams: the name its modules use and its file below the Festival folder.
struct SetupNgram {
    const char* name;
    const char* file;
};
constexpr SetupNgram kNgrams[] = {
    {"english_break_ngram", "sec.B.hept.ngrambin"},
    {"english_break_pos_ngram", "sec.ts20.quad.ngrambin"},
    {"english_pos_ngram", "dicts/wsj.wp39.tri.ngrambin"},
};

constexpr const char* kSentences[] = {
    "The quick brown fox jumps over the lazy dog.",
    "I paid $25.50 on May 3rd, 1999, at 3:45 p.m.",
    "Dr. Smith's 2nd kelpie read XIV words; 12% were new!",
};

std::string* g_festival = nullptr;
std::string* g_input_file = nullptr;

// Loads `file` as the n-gram `name`; false after a Festival error. Call under the lock. What the
// front end keeps of earlier readings goes, so that the selection reads its text afresh; the
// lexicon lookups go only with the tagger's n-gram, which the check of their tags reads.
bool LoadNgram(const char* name, const std::string& file) {
    const std::string load = std::string("(ngram.load '") + name + " \"" + file + "\")";
    const bool loaded = festival_frontend::RunTrapped(
        [](void* command) {
            festival_eval_command(static_cast<const std::string*>(command)->c_str());
        },
        const_cast<std::string*>(&load));
    festival_frontend::frontend_forget_readings();
    if (name == kNgrams[2].name) festival_frontend::MemoClearLexicon();
    return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const kelpie_fuzz::LeaksIgnored festival;
    g_festival = new std::string(kelpie_fuzz::ProgramDir() + "/resources/festival/");
    g_input_file = new std::string(kelpie_fuzz::ProgramDir() + "/festival_ngram_" +
                                   std::to_string(::getpid()) + ".ngram");
    festival_frontend::festival_initialize_bylibdir(1, 2000000, g_festival->c_str());
    if (const auto problem = festival_frontend::FestivalLanguageProblem(kLanguage)) {
        std::fprintf(stderr, "festival_ngram_fuzzer: the setup of %s does not select English: %s\n",
                     g_festival->c_str(), problem->c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const SetupNgram& replaced = kNgrams[data[0] % (sizeof kNgrams / sizeof kNgrams[0])];
    std::ofstream(*g_input_file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    const kelpie_fuzz::LeaksIgnored festival;
    bool loaded = false;
    {
        festival_frontend::FestivalLock lock;
        loaded = LoadNgram(replaced.name, *g_input_file);
    }
    if (loaded && !festival_frontend::FestivalLanguageProblem(kLanguage)) {
        festival_frontend::FestivalLock lock;
        for (const char* sentence : kSentences) {
            const auto words = festival_frontend::frontend_read_words(sentence, kLanguage);
            if (words == nullptr || words->empty()) {
                std::fprintf(stderr,
                             "festival_ngram_fuzzer: English was selected with this %s, and then "
                             "\"%s\" read as nothing\n",
                             replaced.file, sentence);
                std::abort();
            }
        }
    }
    ::unlink(g_input_file->c_str());
    // An n-gram that does not load leaves the one of that name as it was.
    if (!loaded) return 0;
    festival_frontend::FestivalLock lock;
    if (!LoadNgram(replaced.name, *g_festival + replaced.file)) {
        std::fprintf(stderr, "festival_ngram_fuzzer: the setup's %s does not load again\n",
                     replaced.file);
        std::abort();
    }
    return 0;
}
