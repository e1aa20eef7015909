// A compiled Festival lexicon: the bytes, as the file that "lex.set.compile.file" names (the front
// end keeps the bytes that the checked open read, and Festival searches them), made twice: as a
// lexicon of pronunciations whose words it lacks a Scheme function reads, and as the
// part-of-speech lexicon over a small n-gram of tags. The words that the input's lines begin with
// and a few others are looked up in each through the front end's checked lookups, so that every
// entry a search meets is checked, or trapped where it does not read. Festival starts once,
// without a setup; its errors are an expected answer.
#include <festival/festival.h>
#include <festival/lexicon.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "externals/festival_frontend/festival_modules.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string* g_lexicon_file = nullptr;
std::vector<std::string>* g_words = nullptr;

// A letter-to-sound function, and the tag n-gram of the part-of-speech lexicon, which the front
// end's check of tags reads. The n-gram is in a file beside the lexicon's.
std::string Setup(const std::string& ngram_file) {
    std::ofstream(ngram_file) << "Ngram_2 2\nnn jj punc \nnn jj punc \n"
                                 "nn nn : 2\nnn jj : 1\njj nn : 3\npunc nn : 1\n";
    return "(begin"
           " (define (kelpie_fuzz_lts word features)"
           "   (cons word (cons nil (cons '(((k ae t) 1)) nil))))"
           " (ngram.load 'kelpie_fuzz_tags \"" +
           ngram_file +
           "\")"
           " (set! pos_lex_name \"kelpie_fuzz_pos\")"
           " (set! pos_ngram_name 'kelpie_fuzz_tags))";
}

// The lexicon `name` over the input's file, whose words it lacks `method` reads.
std::string MakeLexicon(const char* name, const char* method) {
    return std::string("(begin (lex.create \"") + name + "\") (lex.set.phoneset \"radio\")" +
           " (lex.set.lts.method '" + method + ") (lex.set.compile.file \"" + *g_lexicon_file +
           "\"))";
}

// The words that the input's lines begin with ("word" ...), at most 8, and some that it may lack.
void WordsOf(const uint8_t* data, size_t size, std::vector<std::string>* words) {
    words->assign({"a", "zebra", "_OOV_"});
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t line = 0; line < text.size() && words->size() < 11;) {
        if (text.compare(line, 2, "(\"") == 0) {
            const std::size_t end = text.find('"', line + 2);
            if (end != std::string::npos && end - line < 64) {
                words->push_back(text.substr(line + 2, end - line - 2));
            }
        }
        const std::size_t next = text.find('\n', line);
        line = next == std::string::npos ? text.size() : next + 1;
    }
}

void LookUpWords(void*) {
    for (const std::string& word : *g_words) {
        lex_lookup_word(word.c_str(), NIL);
        in_current_lexicon(word.c_str(), NIL);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const kelpie_fuzz::LeaksIgnored festival;
    festival_frontend::festival_initialize(0, 210000);
    const std::string stem =
        kelpie_fuzz::ProgramDir() + "/festival_lexicon_" + std::to_string(::getpid());
    g_lexicon_file = new std::string(stem + ".out");
    g_words = new std::vector<std::string>();
    festival_frontend::FestivalLock lock;
    if (!festival_frontend::EvalScheme(Setup(stem + ".ngram").c_str())) {
        std::fprintf(stderr, "festival_lexicon_fuzzer: cannot set up the lexicons\n");
        std::abort();
    }
    std::remove((stem + ".ngram").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(*g_lexicon_file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    WordsOf(data, size, g_words);
    const kelpie_fuzz::LeaksIgnored festival;
    festival_frontend::FestivalLock lock;
    for (const auto& [name, method] :
         {std::pair{"kelpie_fuzz", "kelpie_fuzz_lts"}, std::pair{"kelpie_fuzz_pos", "none"}}) {
        if (festival_frontend::EvalScheme(MakeLexicon(name, method).c_str())) {
            festival_frontend::RunTrapped(LookUpWords, nullptr);
        }
    }
    ::unlink(g_lexicon_file->c_str());
    return 0;
}
