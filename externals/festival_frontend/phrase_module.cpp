// The phrase-break module: the dispatch by "Phrase_Method", the single-phrase and tree methods,
// and the method "prob_cart_combined". "prob_models" and "forced_align" are the library's own.
#include <EST_Ngrammar.h>
#include <EST_Track.h>
#include <EST_viterbi.h>
#include <festival/festival.h>
#include <festival/modules.h>

#include <cmath>
#include <string>

#include "externals/festival_frontend/festival_modules.h"

// The library's phrase module, which keeps Festival's methods.
LISP FT_Classic_Phrasify_Utt(LISP utt);

namespace festival_frontend {

namespace {

// The module state, read from "phr_break_params" at the start of every call of the method.
struct PhraseState {
    EST_Ngrammar* pos_ngram = nullptr;
    // Multiplies the n-gram probability of "B" in CartPath, so 2.0 adds ln 2, about 0.693, to each
    // break's score and 1.0 changes nothing.
    double gscale_s = 1.0;
    double gscale_p = 0.0;
    LISP pos_map = NIL;
    EST_Ngrammar* break_ngram = nullptr;
    LISP break_tags = NIL;
    LISP phrase_type_tree = NIL;
    // Matched to break_tags by position: the first prior belongs to the first tag.
    LISP break_unigrams = NIL;
    int b_index = -1;
    int nb_index = -1;
    int bb_index = -1;
    LISP cart = NIL;
    int pos_p_start = -1;
    int pos_pp_start = -1;
    int pos_n_start = -1;
};

// The decoder calls CartCandidates and CartPath without a context argument, so they find their
// models here. Two runs at the same time would overwrite each other's settings.
PhraseState g_state;
EST_Track g_forced_align_track;

constexpr float kLastWordScore = -0.051293295f;        // ln 0.95
// Stands in for the logarithm of zero, which would be minus infinity: an unseen transition is
// costly, but its path can still be compared with others.
constexpr double kNoTransition = -18.420680743952367;  // ln 1e-8

// A file that the setup names for this module to load must be one that the checked open takes: a
// FIFO would hold the lock for ever.
bool FileRefused(const EST_String& file) {
    return festival_frontend::FileRefused(static_cast<const char*>(file), "PHRASE");
}

// Callers use the result without a null test: a refused file or an unknown n-gram ends in
// festival_error instead of a return.
EST_Ngrammar* RequireNgram(const EST_String& name, const EST_String& file) {
    if (FileRefused(file)) festival_error();
    EST_Ngrammar* ngram = get_ngram(name, file);
    if (ngram == nullptr) {
        cerr << "PHRASIFY: no ngram called \"" << name << "\" defined." << endl;
        festival_error();
    }
    return ngram;
}

void ReadPhraseState() {
    // The null message makes an unbound variable read as NIL instead of raising an error, so the
    // defaults below apply.
    const LISP params = siod_get_lval("phr_break_params", nullptr);
    g_state.pos_ngram = RequireNgram(get_param_str("pos_ngram_name", params, ""),
                                     get_param_str("pos_ngram_filename", params, ""));
    g_state.gscale_s = get_param_float("gram_scale_s", params, 1.0);
    g_state.gscale_p = get_param_float("gram_scale_p", params, 0.0);
    g_state.pos_map = get_param_lisp("pos_map", params, NIL);
    const EST_String break_file = get_param_str("break_ngram_filename", params, "");
    *cdebug << "File: " << break_file << endl;
    g_state.break_ngram = RequireNgram(get_param_str("break_ngram_name", params, ""), break_file);
    g_state.break_tags = get_param_lisp("break_tags", params, NIL);
    g_state.phrase_type_tree = get_param_lisp("phrase_type_tree", params, NIL);
    *cdebug << "Tree: " << g_state.phrase_type_tree << endl;
    g_state.break_unigrams = get_param_lisp("break_unigrams", params, NIL);
    const EST_String track = get_param_str("break_track_name", params, "");
    if (FileRefused(track)) festival_error();
    if (track != "" && g_forced_align_track.load(track) != format_ok) {
        cerr << "PHRASE: failed to load FA track " << track << endl;
        festival_error();
    }
    // These tags are looked up in the vocabulary of pos_ngram, which therefore has to be loaded
    // first.
    const struct {
        const char* variable;
        int* index;
    } start_tags[] = {{"pos_p_start_tag", &g_state.pos_p_start},
                      {"pos_pp_start_tag", &g_state.pos_pp_start},
                      {"pos_n_start_tag", &g_state.pos_n_start}};
    for (const auto& tag : start_tags) {
        const LISP value = siod_get_lval(tag.variable, nullptr);
        if (value != NIL) *tag.index = g_state.pos_ngram->get_vocab_word(get_c_string(value));
    }
}

EST_VTCandidate* NewCandidate(EST_Item* word, int tag, float score) {
    auto* candidate = new EST_VTCandidate;
    candidate->s = word;
    candidate->name = tag;
    candidate->score = score;
    return candidate;
}

// The CART posterior of each break tag over its unigram prior, newest tag first; the last word
// breaks for certain.
EST_VTCandidate* CartCandidates(EST_Item* word, EST_Features&) {
    const LISP leaf = wagon_pd(word, g_state.cart);
    // This is the last word's only candidate, so its fixed score adds the same to every path and
    // does not affect which one wins.
    if (inext(word) == nullptr) return NewCandidate(word, g_state.b_index, kLastWordScore);
    EST_VTCandidate* all = nullptr;
    LISP unigram = g_state.break_unigrams;
    for (LISP tags = g_state.break_tags; tags != NIL; tags = cdr(tags)) {
        const char* tag = get_c_string(car(tags));
        // A prior of 1 has the logarithm 0, so a tag beyond the end of the unigram list is scored
        // by its posterior alone.
        float prior = 1.0f;
        if (unigram != NIL) {
            prior = get_c_float(car(unigram));
            unigram = cdr(unigram);
        }
        // A tag that the leaf does not list gets 0.001. The exact values 0 and 1 are then moved
        // slightly inward, which keeps the logarithm of 0 out of the score.
        float posterior = get_param_float(tag, leaf, 0.001f);
        if (posterior == 0.0f) {
            posterior = 1e-7f;
        } else if (posterior == 1.0f) {
            posterior = 0.9999999f;
        }
        // A posterior of 0.6 over a prior of 0.2 gives ln 3, about 1.1: positive when the tree
        // favours the tag more than its prior does.
        const auto score =
            static_cast<float>(std::log(double{posterior}) - std::log(double{prior}));
        // Overwritten for each tag, so the word ends up with the score of the last tag in
        // break_tags.
        word->set("phrase_score", score);
        EST_VTCandidate* candidate =
            NewCandidate(word, g_state.break_ngram->get_vocab_word(tag), score);
        candidate->next = all;
        all = candidate;
    }
    return all;
}

// The candidate's score and its transition in the break n-gram; the first word follows a break.
EST_VTPath* CartPath(EST_VTPath* previous, EST_VTCandidate* candidate, EST_Features&) {
    const EST_Ngrammar& ngram = *g_state.break_ngram;
    const int tag = candidate->name.Int();
    int state = 0;
    // For order 4 the window is NB, NB, B, tag, and for order 2 just B, tag. The slot at order - 2
    // is why the caller refuses orders below 2.
    if (previous == nullptr) {
        EST_IVector window(ngram.order());
        for (int i = 0; i < ngram.order() - 2; ++i) window[i] = g_state.nb_index;
        window[ngram.order() - 2] = g_state.b_index;
        window[ngram.order() - 1] = tag;
        state = ngram.find_state_id(window);
    } else {
        state = previous->state;
    }
    const EST_DiscreteProbDistribution& distribution = ngram.prob_dist(state);
    double probability = distribution.samples() == 0 ? 0.0 : distribution.probability(tag);
    if (tag == g_state.b_index) probability *= g_state.gscale_s;
    auto* path = new EST_VTPath;
    path->c = candidate;
    path->from = previous;
    // The next word's path starts from this state, so the tag history is carried along without
    // rebuilding a window.
    path->state = ngram.find_next_state_id(state, tag);
    const double log_probability = probability == 0.0 ? kNoTransition : std::log(probability);
    // Scores are logarithms and add up: a candidate at -0.2, a transition of 0.5 (about -0.693)
    // and a previous path at -1.0 give about -1.893.
    path->score = double{candidate->score} + log_probability;
    if (previous != nullptr) path->score += previous->score;
    return path;
}

// Closes `phrase` with the name `tag` when it is a break tag.
bool ClosesPhrase(const EST_String& tag) { return tag == "B" || tag == "BB" || tag == "mB"; }

void PhraseWithTree(EST_Utterance* utt) {
    const LISP tree = siod_get_lval("phrase_cart_tree", "no phrase cart tree");
    utt->create_relation("Phrase");
    EST_Item* phrase = nullptr;
    for (EST_Item* word = utt->relation("Word")->head(); word != nullptr; word = inext(word)) {
        // A phrase is opened only when a word needs one, so a break on the last word leaves no
        // empty phrase behind.
        if (phrase == nullptr) phrase = add_phrase(utt);
        append_daughter(phrase, "Phrase", word);
        const EST_String tag = wagon_predict(word, tree).string();
        word->set("pbreak", tag);
        // "mB" does not end a phrase here, unlike in ClosesPhrase. If the last word gets no break,
        // its phrase keeps the name it was created with.
        if (tag == "B" || tag == "BB") {
            phrase->set_name(tag);
            phrase = nullptr;
        }
    }
}

void OnePhrase(EST_Utterance* utt) {
    utt->create_relation("Phrase");
    EST_Item* phrase = nullptr;
    EST_Item* last = nullptr;
    for (EST_Item* word = utt->relation("Word")->head(); word != nullptr; word = inext(word)) {
        if (phrase == nullptr) phrase = add_phrase(utt);
        append_daughter(phrase, "Phrase", word);
        last = word;
    }
    // A last word implies a phrase, so `phrase` is not null here; an utterance without words gets
    // an empty Phrase relation.
    if (last != nullptr) {
        last->set("pbreak", "B");
        phrase->set_name("4");
    }
}

}  // namespace

// Tags every word with the best sequence of breaks, weighing the tree's scores against the break
// n-gram, then groups the words into phrases. ReadPhraseState must come first, since the
// vocabulary lookups and the decoder's callbacks use what it stores in g_state.
void phrasing_by_cart_viterbi(EST_Utterance* utt) {
    *cdebug << "Inside phrasing_by_cart_viterbi" << endl;
    ReadPhraseState();
    // The collector does not look into g_state by itself, and CartCandidates walks this list for
    // each word but the last while the tree is being evaluated.
    gc_protect(&g_state.break_tags);
    const EST_Ngrammar& ngram = *g_state.break_ngram;
    // The first word's context needs a break and the tag itself: an order below 2 has no room.
    if (ngram.order() < 2) {
        // festival_error does not come back here, so the protection has to be dropped before it.
        gc_unprotect(&g_state.break_tags);
        cerr << "PHRASIFY: break ngram of order " << ngram.order() << " below 2" << endl;
        festival_error();
    }
    g_state.b_index = ngram.get_vocab_word("B");
    g_state.nb_index = ngram.get_vocab_word("NB");
    g_state.bb_index = ngram.get_vocab_word("BB");
    // The candidates use the first element of this variable's value, while PhraseWithTree uses the
    // whole value as its tree.
    g_state.cart = car(siod_get_lval("phrase_cart_tree", "no phrase cart tree"));
    *cdebug << "States: " << ngram.num_states() << endl
            << "Order: " << ngram.order() << endl
            << "B word: " << g_state.b_index << endl
            << "BB word: " << g_state.bb_index << endl
            << "NB word: " << g_state.nb_index << endl;

    auto* decoder = new EST_Viterbi_Decoder(CartCandidates, CartPath, ngram.num_states());
    decoder->initialise(utt->relation("Word"));
    decoder->search();
    // Stores the winning tag's vocabulary index on the words as "pbreak_index", which the loop
    // below turns back into a tag name.
    const bool found = decoder->result("pbreak_index");
    *cdebug << "Viterbi result ended in " << found << endl;

    utt->create_relation("Phrase");
    EST_Item* phrase = nullptr;
    for (EST_Item* word = utt->relation("Word")->head(); word != nullptr; word = inext(word)) {
        EST_String tag = ngram.get_vocab_word(word->I("pbreak_index", 0));
        word->set("pbreak", tag);
        if (phrase == nullptr) phrase = add_phrase(utt);
        append_daughter(phrase, "Phrase", word);
        // The type tree has the last word on the tag: its answer replaces the decoded one, which
        // was stored in "pbreak" beforehand, and decides both the break level and whether the
        // phrase closes.
        if (g_state.phrase_type_tree != NIL) {
            tag = wagon_predict(word, g_state.phrase_type_tree).string();
            word->set("pbreak", tag);
            *cdebug << "Reset: " << tag << endl;
        }
        if (tag == "B") word->set("blevel", 3);
        if (tag == "mB") word->set("blevel", 2);
        if (ClosesPhrase(tag)) {
            phrase->set_name(tag);
            phrase = nullptr;
        }
    }
    gc_unprotect(&g_state.break_tags);
    // Once unprotected, the list may be collected, so the pointer is cleared rather than left
    // dangling.
    g_state.break_tags = NIL;
    delete decoder;
}

LISP FT_Classic_Phrasify_Utt(LISP utt) {
    EST_Utterance* u = utterance(utt);
    const LISP method = ft_get_param("Phrase_Method");
    const EST_String name = method == NIL ? EST_String("nil") : EST_String(get_c_string(method));
    *cdebug << "Phrasify module\n"
            << "Using method: " << name << endl;
    // Phrases that are already there win over any method, and an unknown method name then raises
    // no error.
    if (u->relation_present("Phrase")) return utt;
    if (method == NIL) {
        OnePhrase(u);
    } else if (name == "prob_models" || name == "forced_align") {
        // The leading :: selects the library's function; without it this function would call
        // itself without end.
        return ::FT_Classic_Phrasify_Utt(utt);
    } else if (name == "prob_cart_combined") {
        *cdebug << "Using Phrasing Method: prob_cart_combined" << endl;
        phrasing_by_cart_viterbi(u);
    } else if (name == "cart_tree") {
        PhraseWithTree(u);
    } else {
        cerr << "PHRASIFY: unknown phrase method \"" << name << "\"" << endl;
        festival_error();
    }
    return utt;
}

}  // namespace festival_frontend
