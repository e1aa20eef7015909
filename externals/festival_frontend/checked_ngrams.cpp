// Festival's n-grams, read from the bytes that the checked open read and used within their sizes.
//
// An n-gram is read by the Speech Tools, a shared library that the fopen wrap does not reach, and
// Festival loads the break n-grams only when a text first needs them: a FIFO there would hold the
// lock for ever, a device would be read until memory ran out. The Speech Tools' loader also trusts
// what it reads (a word that its lists lack becomes an index of -1) and leaves descriptors open on
// its errors. The link wraps the n-gram loader at Festival's calls (see CMakeLists.txt): the file
// is read through the checked open, checked whole (ngram_file.h) and its counts added to the
// n-gram as the Speech Tools' loader adds them; Festival keeps the n-gram under the name the setup
// gave.
//
#include <EST_Ngrammar.h>
#include <festival/festival.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/messages.h"
#include "common/resource_file.h"
#include "externals/festival_frontend/festival_modules.h"
#include "externals/festival_frontend/ngram_file.h"

namespace festival_frontend {

// The wrapped member functions, each as a function of its object and arguments. Several return a
// class or a reference, which C linkage does not: the link's names are given as assembler labels.
EST_read_status CheckedLoad(EST_Ngrammar* ngram, const EST_String& filename) __asm__(
    "__wrap__ZN12EST_Ngrammar4loadERK10EST_String");
int RealWordIndex(const EST_Ngrammar* ngram, const EST_String& word) __asm__(
    "__real__ZNK12EST_Ngrammar14get_vocab_wordERK10EST_String");
int NotedWordIndex(const EST_Ngrammar* ngram, const EST_String& word) __asm__(
    "__wrap__ZNK12EST_Ngrammar14get_vocab_wordERK10EST_String");
EST_String RealVocabWord(const EST_Ngrammar* ngram, int word) __asm__(
    "__real__ZNK12EST_Ngrammar14get_vocab_wordEi");
EST_String CheckedVocabWord(const EST_Ngrammar* ngram, int word) __asm__(
    "__wrap__ZNK12EST_Ngrammar14get_vocab_wordEi");
int RealStateOf(const EST_Ngrammar* ngram, const EST_IVector& words) __asm__(
    "__real__ZNK12EST_Ngrammar13find_state_idERK17EST_TSimpleVectorIiE");
int CheckedStateOf(const EST_Ngrammar* ngram, const EST_IVector& words) __asm__(
    "__wrap__ZNK12EST_Ngrammar13find_state_idERK17EST_TSimpleVectorIiE");
int RealNextState(const EST_Ngrammar* ngram, int state, int word) __asm__(
    "__real__ZNK12EST_Ngrammar18find_next_state_idEii");
int CheckedNextState(const EST_Ngrammar* ngram, int state, int word) __asm__(
    "__wrap__ZNK12EST_Ngrammar18find_next_state_idEii");
double RealReverse(const EST_Ngrammar* ngram, const EST_IVector& words, bool force) __asm__(
    "__real__ZNK12EST_Ngrammar19reverse_probabilityERK17EST_TSimpleVectorIiEb");
double CheckedReverse(const EST_Ngrammar* ngram, const EST_IVector& words, bool force) __asm__(
    "__wrap__ZNK12EST_Ngrammar19reverse_probabilityERK17EST_TSimpleVectorIiEb");
const EST_DiscreteProbDistribution& RealWordsDist(const EST_Ngrammar* ngram,
                                                  const EST_IVector& words)
    __asm__("__real__ZNK12EST_Ngrammar9prob_distERK17EST_TSimpleVectorIiE");
const EST_DiscreteProbDistribution& CheckedWordsDist(const EST_Ngrammar* ngram,
                                                     const EST_IVector& words)
    __asm__("__wrap__ZNK12EST_Ngrammar9prob_distERK17EST_TSimpleVectorIiE");
const EST_DiscreteProbDistribution& RealStateDist(const EST_Ngrammar* ngram, int state) __asm__(
    "__real__ZNK12EST_Ngrammar9prob_distEi");
const EST_DiscreteProbDistribution& CheckedStateDist(const EST_Ngrammar* ngram, int state)
    __asm__("__wrap__ZNK12EST_Ngrammar9prob_distEi");
double RealProbability(const EST_DiscreteProbDistribution* dist, int word) __asm__(
    "__real__ZNK28EST_DiscreteProbDistribution11probabilityEi");
double CheckedProbability(const EST_DiscreteProbDistribution* dist, int word) __asm__(
    "__wrap__ZNK28EST_DiscreteProbDistribution11probabilityEi");

namespace {

// Few words are looked up in vain (Festival asks every break n-gram for "BB"); past this many,
// the rest are not noted.
constexpr std::size_t kMaxLacked = 8;

// The file each n-gram was read from, the n-gram whose distribution was given out last (the
// distributions do not know their n-gram), and the words looked up in vain, with their n-grams:
// the -1 that such a lookup gives is the index that the modules pass on, to any n-gram.
struct NgramFiles {
    std::mutex mutex;
    std::unordered_map<const EST_Ngrammar*, std::string> paths;
    const EST_Ngrammar* last = nullptr;
    std::vector<std::string> lacked;  // each as "\"WORD\" in <file>"
};

// "resource file <path>", or what stands for a file not known.
std::string FileOf(const NgramFiles& files, const EST_Ngrammar* ngram) {
    const auto found = files.paths.find(ngram);
    return found != files.paths.end() ? "resource file " + found->second : "an n-gram";
}

NgramFiles& Ngrams() {
    static auto* files = new NgramFiles();
    return *files;
}

// The Speech Tools' loader sets the samples of a binary n-gram to the whole part of its counts'
// sum, where accumulate counts one a call; the field is protected, set as a derived class may.
struct SampleCount : EST_Ngrammar {
    static void Set(EST_Ngrammar* ngram, int samples) {
        ngram->*(&SampleCount::p_num_samples) = samples;
    }
};

// Makes `ngram` the n-gram in the checked bytes of `path`; false, with the reason naming `path`,
// when it cannot.
bool ReadChecked(EST_Ngrammar* ngram, const std::string& path, std::string* reason) {
    const std::optional<std::string> bytes = ReadFestivalFile(path.c_str(), reason);
    if (!bytes) return false;
    NgramFile file;
    if (std::optional<std::string> problem = ReadNgramFile(*bytes, &file, nullptr)) {
        *reason = ResourceRefusal(path, *problem);
        return false;
    }
    EST_StrList words;
    for (const std::string& word : file.words) words.append(word.c_str());
    EST_StrList predicted;
    for (const std::string& word : file.predicted) predicted.append(word.c_str());
    if (!ngram->init(file.order, EST_Ngrammar::dense, words, predicted)) {
        *reason = ResourceRefusal(path, "holds an n-gram that the Speech Tools cannot make");
        return false;
    }
    EST_IVector indices(file.order);
    ReadNgramFile(*bytes, &file, [&](const std::vector<int>& ngram_words, double count) {
        for (int i = 0; i < file.order; ++i) indices.a_no_check(i) = ngram_words[i];
        ngram->accumulate(indices, count);
    });
    SampleCount::Set(ngram, file.samples);
    return true;
}

// Loads `ngram` from the checked bytes of `path`; false, with the reason, naming `path`, on
// standard error and kept as the last file problem, when it cannot.
bool LoadFromCheckedBytes(EST_Ngrammar* ngram, const std::string& path) {
    std::string reason;
    if (!ReadChecked(ngram, path, &reason)) {
        PrintErrLine("Ngrammar: " + reason);
        NoteFestivalFileProblem(reason);
        return false;
    }
    NgramFiles& files = Ngrams();
    const std::lock_guard<std::mutex> lock(files.mutex);
    files.paths[ngram] = path;
    return true;
}

// Says, naming the n-gram's file, that Festival asked it for `what` number `index` of `count`,
// and raises a Festival error when a trap waits for one.
void Outside(const EST_Ngrammar* ngram, const char* what, int index, int count) {
    {
        // Gone before the error below jumps past this frame.
        std::string reason;
        {
            NgramFiles& files = Ngrams();
            const std::lock_guard<std::mutex> lock(files.mutex);
            reason = FileOf(files, ngram) + " lacks what Festival looks up in it (" + what + " " +
                     std::to_string(index) + " of " + std::to_string(count) + ")";
            // A -1 comes from a lookup in vain, in this n-gram or another.
            const char* separator = "; not found: ";
            for (const std::string& lacked : files.lacked) {
                if (index != -1) break;
                reason += separator + lacked;
                separator = ", ";
            }
        }
        PrintErrLine("Ngrammar: " + reason);
        NoteFestivalFileProblem(reason);
    }
    if (errjmp_ok) festival_error();
}

int WordCount(const EST_Ngrammar* ngram) {
    const int words = ngram->get_vocab_length();
    // The predicted words may have a vocabulary of their own.
    const int predicted = ngram->get_pred_vocab_length();
    return words > predicted ? words : predicted;
}

// True when `state` is a state of the n-gram; only a dense one numbers its states in an array.
bool StateInside(const EST_Ngrammar* ngram, int state) {
    if (ngram->representation() != EST_Ngrammar::dense) return true;
    if (state >= 0 && state < ngram->num_states()) return true;
    Outside(ngram, "state", state, ngram->num_states());
    return false;
}

bool WordInside(const EST_Ngrammar* ngram, int word) {
    if (word >= 0 && word < WordCount(ngram)) return true;
    Outside(ngram, "word", word, WordCount(ngram));
    return false;
}

bool WordsInside(const EST_Ngrammar* ngram, const EST_IVector& words) {
    for (int i = 0; i < words.length(); ++i) {
        if (!WordInside(ngram, words.a_no_check(i))) return false;
    }
    return true;
}

void NoteLast(const EST_Ngrammar* ngram) {
    NgramFiles& files = Ngrams();
    const std::lock_guard<std::mutex> lock(files.mutex);
    files.last = ngram;
}

// An empty distribution, for a call outside a trap that cannot raise an error.
const EST_DiscreteProbDistribution& NoDistribution() {
    static const auto* none = new EST_DiscreteProbDistribution();
    return *none;
}

}  // namespace

EST_read_status CheckedLoad(EST_Ngrammar* ngram, const EST_String& filename) {
    bool loaded = false;
    {
        // Gone before the error below jumps past this frame.
        const std::string path = static_cast<const char*>(filename);
        loaded = LoadFromCheckedBytes(ngram, path);
        if (!loaded) PrintErrLine("Ngrammar: failed to read ngrammar from \"" + path + "\"");
    }
    // Festival's callers write that message without a line end and then raise a Festival error:
    // raised here, the next message starts on a line of its own.
    if (!loaded && errjmp_ok) festival_error();
    return loaded ? format_ok : misc_read_error;
}

int NotedWordIndex(const EST_Ngrammar* ngram, const EST_String& word) {
    const int index = RealWordIndex(ngram, word);
    if (index < 0) {
        NgramFiles& files = Ngrams();
        const std::lock_guard<std::mutex> lock(files.mutex);
        const std::string lacked =
            "\"" + std::string(static_cast<const char*>(word)) + "\" in " + FileOf(files, ngram);
        if (files.lacked.size() < kMaxLacked &&
            std::find(files.lacked.begin(), files.lacked.end(), lacked) == files.lacked.end()) {
            files.lacked.push_back(lacked);
        }
    }
    return index;
}

EST_String CheckedVocabWord(const EST_Ngrammar* ngram, int word) {
    if (word >= 0 && word < ngram->get_vocab_length()) return RealVocabWord(ngram, word);
    Outside(ngram, "word", word, ngram->get_vocab_length());
    return EST_String();
}

int CheckedStateOf(const EST_Ngrammar* ngram, const EST_IVector& words) {
    return WordsInside(ngram, words) ? RealStateOf(ngram, words) : 0;
}

int CheckedNextState(const EST_Ngrammar* ngram, int state, int word) {
    return StateInside(ngram, state) && WordInside(ngram, word)
               ? RealNextState(ngram, state, word)
               : 0;
}

double CheckedReverse(const EST_Ngrammar* ngram, const EST_IVector& words, bool force) {
    return WordsInside(ngram, words) ? RealReverse(ngram, words, force) : 0.0;
}

const EST_DiscreteProbDistribution& CheckedWordsDist(const EST_Ngrammar* ngram,
                                                     const EST_IVector& words) {
    if (!WordsInside(ngram, words)) return NoDistribution();
    NoteLast(ngram);
    return RealWordsDist(ngram, words);
}

const EST_DiscreteProbDistribution& CheckedStateDist(const EST_Ngrammar* ngram, int state) {
    if (!StateInside(ngram, state)) return NoDistribution();
    NoteLast(ngram);
    return RealStateDist(ngram, state);
}

double CheckedProbability(const EST_DiscreteProbDistribution* dist, int word) {
    const EST_Discrete* words = dist->get_discrete();
    // A distribution without a vocabulary of its own counts by other means.
    if (words == nullptr || (word >= 0 && word < words->length())) {
        return RealProbability(dist, word);
    }
    const EST_Ngrammar* ngram = nullptr;
    {
        NgramFiles& files = Ngrams();
        const std::lock_guard<std::mutex> lock(files.mutex);
        ngram = files.last;
    }
    Outside(ngram, "word", word, words->length());
    return 0.0;
}

}  // namespace festival_frontend
