// The words of a text as the English analysers read them, and the words of short texts kept for
// the process, so that a text read again costs a lookup.
#include <festival/festival.h>
#include <festival/lexicon.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/lru_map.h"
#include "externals/festival_frontend/festival_frontend.h"
#include "externals/festival_frontend/festival_modules.h"
#include "externals/festival_frontend/frontend_internal.h"

namespace festival_frontend {

// Raised by every evaluation from outside; read without the lock by those who keep readings.
std::atomic<uint64_t> g_setup_generation{0};

namespace {

struct ReadRequest {
    const char* text;
    const char* language;
    std::vector<FestivalWord>* words;
    bool any;
    // The tokens read, and where those whose rules fail are noted.
    const TokenChoice* choice;
    std::vector<FailedToken>* failed;
    // Each utterance analysed, with whether its words were read from the lexicon, and those
    // words: kept here while Festival may stop with an error, which jumps over the destructors of
    // the reading's frames.
    std::vector<std::pair<LISP, bool>> utterances;
    std::vector<std::vector<FestivalWord>> read;
};

// A feature of the words read, with its value when unset; made once, not at every word.
struct WordFeature {
    EST_String name;
    EST_Val otherwise;
};

const WordFeature& PosFeature() {
    static const auto* feature = new WordFeature{"pos", EST_Val("")};
    return *feature;
}

const WordFeature& BreakFeature() {
    static const auto* feature = new WordFeature{"pbreak", EST_Val("")};
    return *feature;
}

const WordFeature& StressFeature() {
    static const auto* feature = new WordFeature{"stress", EST_Val("0")};
    return *feature;
}

std::string Feature(EST_Item* item, const WordFeature& feature) {
    return static_cast<const char*>(item->f(feature.name, feature.otherwise).string());
}

// The guessed part of speech ("gpos") of the words read, by name: Festival finds it by searching
// the lists of guess_pos for the word's name, which costs as much as the rest of its reading.
// The answer depends on the name and that list only, so it is kept while the list and the setup
// stay the ones it was found with.
class GuessedPos {
  public:
    // Call before the words of an utterance.
    void Follow() {
        const LISP list = siod_get_lval("guess_pos", nullptr);
        const uint64_t generation = g_setup_generation.load();
        if (list == list_ && generation == generation_ && kept_.size() < kMaxNames) return;
        kept_.clear();
        list_ = list;
        generation_ = generation;
    }

    std::string Of(EST_Item* item, const std::string& name) {
        const auto found = kept_.find(name);
        if (found != kept_.end()) return found->second;
        std::string pos = static_cast<const char*>(ffeature(item, "gpos").string());
        kept_.emplace(name, pos);
        return pos;
    }

    // The list found with stays the collector's, so that no other takes its place.
    void Protect() { gc_protect(&list_); }

  private:
    static constexpr std::size_t kMaxNames = 1 << 16;
    std::unordered_map<std::string, std::string> kept_;
    LISP list_ = NIL;
    uint64_t generation_ = 0;
};

GuessedPos& Guessed() {
    static auto* guessed = [] {
        auto* made = new GuessedPos();
        made->Protect();
        return made;
    }();
    return *guessed;
}

// The number of items from `first` on.
std::size_t Count(EST_Item* first) {
    std::size_t count = 0;
    for (EST_Item* item = first; item != nullptr; item = inext(item)) ++count;
    return count;
}

// The first word of `utt`, with room made in `words` for all of them.
EST_Item* FirstWord(EST_Utterance* utt, std::vector<FestivalWord>* words) {
    Guessed().Follow();
    EST_Item* const first = utt->relation("Word")->head();
    words->reserve(words->size() + Count(first));
    return first;
}

// The word of `item` added to `words`, with everything but its syllables.
FestivalWord& AppendWord(EST_Item* item, std::vector<FestivalWord>* words) {
    FestivalWord& word = words->emplace_back();
    word.name = static_cast<const char*>(item->name());
    word.pos = Feature(item, PosFeature());
    word.gpos = Guessed().Of(item, word.name);
    word.pbreak = Feature(item, BreakFeature());
    return word;
}

void AppendWords(EST_Utterance* utt, std::vector<FestivalWord>* words) {
    // Each list is made at its size: a word's syllables and a syllable's phones are few, and
    // growing them one by one costs more than counting them.
    for (EST_Item* item = FirstWord(utt, words); item != nullptr; item = inext(item)) {
        FestivalWord& word = AppendWord(item, words);
        EST_Item* const first_syllable = daughter1(item, "SylStructure");
        word.syllables.reserve(Count(first_syllable));
        for (EST_Item* s = first_syllable; s != nullptr; s = inext(s)) {
            FestivalSyllable& syllable = word.syllables.emplace_back();
            syllable.stress = Feature(s, StressFeature());
            EST_Item* const first_phone = daughter1(s);
            syllable.phones.reserve(Count(first_phone));
            for (EST_Item* p = first_phone; p != nullptr; p = inext(p)) {
                syllable.phones.emplace_back(static_cast<const char*>(p->name()));
            }
        }
    }
}

// The features that the modules up to the phrase breaks give the words of the setup's readings and
// their tokens. A word or token with any other feature (a homograph's part of speech, a token's
// part of speech from the token trees, a pronunciation that a rule gave) is left to the word
// module.
const std::unordered_set<std::string>& WordFeatures() {
    static const auto* known = new std::unordered_set<std::string>{
        "blevel",       "id",      "name",         "pbreak", "pbreak_index", "pbreak_index_score",
        "pbreak_scale", "phr_pos", "phrase_score", "pos",    "pos_index",    "pos_index_score"};
    return *known;
}

const std::unordered_set<std::string>& TokenFeatures() {
    static const auto* known =
        new std::unordered_set<std::string>{"id", "name", "prepunctuation", "punc", "whitespace"};
    return *known;
}

bool KnownFeatures(EST_Item* item, const std::unordered_set<std::string>& known) {
    for (EST_Features::Entries f(item->features()); f; ++f) {
        if (known.count(static_cast<const char*>(f->k)) == 0) return false;
    }
    return true;
}

// Whether the word module would give each word of `utt` the syllables of its lexicon entry for its
// name and part of speech and change nothing else: every word has a part of speech, and it and its
// token have only the known features.
bool WordsFromLexicon(EST_Utterance* utt) {
    for (EST_Item* word = utt->relation("Word")->head(); word != nullptr; word = inext(word)) {
        const EST_String pos = word->S("pos", "0");
        if (pos == "" || pos == "0" || !KnownFeatures(word, WordFeatures())) return false;
        EST_Item* const token = parent(word, "Token");
        if (token != nullptr && !KnownFeatures(token, TokenFeatures())) return false;
    }
    return true;
}

// The words of `utt` as AppendWords reads them after the word module, their syllables taken from
// the lexicon entries that the word module would look up: the name and the part of speech as a
// symbol. False, with what was appended left for the caller to drop, for an entry that is not
// (NAME POS (((PHONE ...) STRESS) ...)).
bool AppendLexiconWords(EST_Utterance* utt, std::vector<FestivalWord>* words) {
    for (EST_Item* item = FirstWord(utt, words); item != nullptr; item = inext(item)) {
        FestivalWord& word = AppendWord(item, words);
        const LISP entry = lex_lookup_word(item->name(), rintern(word.pos.c_str()));
        if (!CONSP(entry) || !CONSP(cdr(entry)) || !CONSP(cdr(cdr(entry)))) return false;
        const LISP syllables = car(cdr(cdr(entry)));
        std::size_t count = 0;
        for (LISP s = syllables; CONSP(s); s = cdr(s)) ++count;
        word.syllables.reserve(count);
        for (LISP s = syllables; s != NIL; s = cdr(s)) {
            if (!CONSP(s) || !CONSP(car(s)) || !CONSP(cdr(car(s)))) return false;
            const LISP stress = car(cdr(car(s)));
            if (!FLONUMP(stress)) return false;
            FestivalSyllable& syllable = word.syllables.emplace_back();
            syllable.stress = std::to_string(get_c_int(stress));
            for (LISP p = car(car(s)); p != NIL; p = cdr(p)) {
                if (!CONSP(p) || car(p) == NIL || !(SYMBOLP(car(p)) || TYPE(car(p)) == tc_string)) {
                    return false;
                }
                syllable.phones.emplace_back(get_c_string(car(p)));
            }
        }
    }
    return true;
}

void ReadWords(void* context) {
    auto* request = static_cast<ReadRequest*>(context);
    StartChosenReading(request->text, request->language, request->choice, request->failed);
    // Newest utterance first, as frontend_process_string lists them; each utterance's words are
    // read where the word module would run, so that the lexicon is asked in the same order.
    std::vector<std::pair<LISP, bool>>& utterances = request->utterances;
    utterances.clear();
    request->read.clear();
    for (LISP l = g_last_utterances; CONSP(l); l = cdr(l)) {
        const LISP phrased = AnalysePhrases(FT_Token_POS_Utt(car(l)));
        request->read.emplace_back();
        if (WordsFromLexicon(utterance(phrased)) &&
            AppendLexiconWords(utterance(phrased), &request->read.back())) {
            utterances.emplace_back(phrased, true);
            continue;
        }
        request->read.back().clear();
        utterances.emplace_back(FT_Classic_Word_Utt(phrased), false);
    }
    for (std::size_t i = utterances.size(); i-- > 0;) {
        if (utterances[i].second) {
            std::vector<FestivalWord>& read = request->read[i];
            // Most texts are one utterance: its words become the text's as they are.
            if (request->words->empty()) {
                request->words->swap(read);
            } else {
                request->words->insert(request->words->end(), std::make_move_iterator(read.begin()),
                                       std::make_move_iterator(read.end()));
            }
        } else {
            AppendWords(utterance(utterances[i].first), request->words);
        }
        request->any = true;
    }
    utterances.clear();
    request->read.clear();
    ReleaseLastUtterances();
}

// One reading of the tokens `choice` takes into the request's words.
bool ReadChosenWords(const TokenChoice& choice, std::vector<FailedToken>* failed, void* context) {
    auto* request = static_cast<ReadRequest*>(context);
    request->words->clear();
    request->any = false;
    request->choice = &choice;
    request->failed = failed;
    return RunChosenReading(ReadWords, request);
}

// The words of short texts already read, keyed by the language and the text.
using KeptWords = std::shared_ptr<const std::vector<FestivalWord>>;

LruMap<KeptWords>& Readings() {
    static auto* readings = new LruMap<KeptWords>(kReadingCapacity, kReadingMemoryBytes);
    return *readings;
}

// What a kept text takes: its key (kept twice, in the list and the index), the entry's nodes and
// the words with their heap blocks, each with malloc's own word or two. A string's bytes count
// only where they do not fit in the string itself.
std::size_t KeptBytes(const std::string& key, const std::vector<FestivalWord>& words) {
    constexpr std::size_t kBlock = 16;
    constexpr std::size_t kNodes = 160;
    const auto text = [](const std::string& s) {
        return s.capacity() > 15 ? s.capacity() + 1 + kBlock : std::size_t{0};
    };
    const auto array = [](const auto& v) {
        return v.capacity() == 0 ? std::size_t{0} : v.capacity() * sizeof(v[0]) + kBlock;
    };
    std::size_t bytes = kNodes + array(words) + 2 * text(key);
    for (const FestivalWord& word : words) {
        bytes += text(word.name) + text(word.pos) + text(word.gpos) + text(word.pbreak) +
                 array(word.syllables);
        for (const FestivalSyllable& syllable : word.syllables) {
            bytes += text(syllable.stress) + array(syllable.phones);
            for (const std::string& phone : syllable.phones) bytes += text(phone);
        }
    }
    return bytes;
}

}  // namespace

// The words of `text` in `language`, kept for the process when it is short and read whole. The
// tokens left out cost only themselves, each with one line, or with none when the selection's
// `probe` takes them.
std::shared_ptr<const std::vector<FestivalWord>> ReadWordsOf(const char* text, const char* language,
                                                             std::vector<FailedToken>* probe) {
    if (!Festival().started() || text == nullptr || language == nullptr) return nullptr;
    const std::size_t length = std::strlen(text);
    std::string key;
    if (length <= kMaxReadingBytes) {
        key = std::string(language) + '\0' + std::string(text, length);
        if (const KeptWords* kept = Readings().Find(key)) return *kept;
    }
    auto words = std::make_shared<std::vector<FestivalWord>>();
    ReadRequest request{text, language, words.get(), false, nullptr, nullptr, {}, {}};
    std::vector<FailedToken> left_out;
    const bool succeeded = ReadLeavingOut(text, ReadChosenWords, &request, &left_out);
    // The selection looks at the tokens left out even when the text fails.
    if (probe != nullptr) *probe = left_out;
    // Nothing read, or every token that gave words left out: the text fails as a whole.
    if (!succeeded || !request.any || (words->empty() && !left_out.empty())) return nullptr;
    if (probe == nullptr) SayLeftOut(left_out);
    KeptWords read = std::move(words);
    // A reading that left a token out says so each time.
    if (!key.empty() && left_out.empty()) {
        const std::size_t bytes = KeptBytes(key, *read);
        Readings().Insert(std::move(key), read, bytes);
    }
    return read;
}

std::shared_ptr<const std::vector<FestivalWord>> frontend_read_words(const char* text,
                                                                     const char* language) {
    return ReadWordsOf(text, language);
}

std::size_t frontend_kept_readings() { return Readings().size(); }

std::size_t frontend_kept_reading_bytes() { return Readings().cost(); }

void frontend_forget_readings() { Readings().Clear(); }

uint64_t frontend_setup_generation() { return g_setup_generation.load(); }

}  // namespace festival_frontend
