// A Festival n-gram: the bytes, as a file, loaded by Festival's "ngram.load" (whose loader the
// front end gives the bytes that the checked open read) and then used as the break and
// part-of-speech n-grams of the phrase method "prob_cart_combined" over a few words, so that
// what Festival looks up in it goes through the front end's checks of its sizes. Festival starts
// once, without a setup; its errors are the expected answer to most inputs.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "externals/festival_frontend/festival_modules.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string* g_ngram_file = nullptr;

// The phrase method over the n-gram "kelpie_fuzz" of the file `file` with the tags NB and B, a
// tree that gives B the probability 0.3 everywhere, and nothing else of a setup (nor "list", which
// the setup's Scheme files define).
std::string Setup(const std::string& file) {
    return "(begin"
           " (set! Param (feats.make)) (feats.set Param 'Phrase_Method 'prob_cart_combined)"
           " (set! phrase_cart_tree '((((B 0.3) (NB 0.7) NB))))"
           " (set! phr_break_params '("
           "   (pos_ngram_name kelpie_fuzz) (pos_ngram_filename \"" +
           file +
           "\")"
           "   (break_ngram_name kelpie_fuzz) (break_ngram_filename \"" +
           file +
           "\")"
           "   (gram_scale_s 1.0) (break_tags (NB B)) (break_unigrams (0.7 0.3)))))";
}

void PhraseFewWords(void*) {
    auto* utt = new EST_Utterance();
    utt->create_relation("Word");
    for (const char* name : {"one", "two", "three"})
        utt->relation("Word")->append()->set_name(name);
    festival_frontend::FT_Classic_Phrasify_Utt(siod(utt));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const kelpie_fuzz::LeaksIgnored festival;
    festival_frontend::festival_initialize(0, 210000);
    g_ngram_file = new std::string(kelpie_fuzz::ProgramDir() + "/festival_ngram_" +
                                   std::to_string(::getpid()) + ".ngram");
    festival_frontend::FestivalLock lock;
    if (!festival_frontend::EvalScheme(Setup(*g_ngram_file).c_str())) {
        std::fprintf(stderr, "festival_ngram_fuzzer: cannot set up the phrase method\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(*g_ngram_file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const kelpie_fuzz::LeaksIgnored festival;
    festival_frontend::FestivalLock lock;
    // Loaded again under the same name, it replaces the last input's n-gram.
    const std::string load = "(ngram.load 'kelpie_fuzz \"" + *g_ngram_file + "\")";
    if (festival_frontend::EvalScheme(load.c_str())) {
        festival_frontend::RunTrapped(PhraseFewWords, nullptr);
    }
    ::unlink(g_ngram_file->c_str());
    return 0;
}
