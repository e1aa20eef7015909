/*
 * Turns a text or a text file into analysed utterances: characters become tokens, the tokens one
 * utterance, and the Festival modules then add words, phrase breaks, syllables, phones and accents
 * in a fixed order. Readings run under RunTrapped with the token rules trapped, and what they
 * changed is undone after the trap, so an error cannot skip it. The utterances stay in
 * g_last_utterances, which the next reading empties, so pointers into them must not outlive the
 * lock the caller holds. For a text, ReadLeavingOut may run the same reading many times with fewer
 * tokens; a file is read once.
 */
#include "externals/festival_frontend/festival_frontend.h"

#include <festival/festival.h>
#include <festival/text.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "common/resource_file.h"
#include "externals/festival_frontend/festival_modules.h"
#include "externals/festival_frontend/frontend_internal.h"

namespace festival_frontend {

// The list that the last reading made. The nodes returned by frontend_process_string point into
// these utterances, so a successful reading leaves them here.
LISP g_last_utterances = NIL;

// Empties the utterances of the last call. The interpreter frees an utterance only when its
// collector runs, which is when its whole heap of cells is used up: hundreds or thousands of
// calls later. Emptied, each waits as a shell of a few bytes instead of all its items.
void ReleaseLastUtterances() {
    for (LISP l = g_last_utterances; CONSP(l); l = cdr(l)) utterance(car(l))->clear();
    g_last_utterances = NIL;
}

namespace {

void IgnoreToken(EST_Item*) {}

// Festival's token characters, with the setup's own where it binds them.
void SetTokenCharacters(EST_TokenStream& stream) {
    stream.set_SingleCharSymbols(EST_Token_Default_SingleCharSymbols);
    stream.set_PunctuationSymbols(EST_Token_Default_PunctuationSymbols);
    stream.set_PrePunctuationSymbols(EST_Token_Default_PrePunctuationSymbols);
    // With a null message, an unbound variable gives NIL instead of raising an error, and the
    // default then stands.
    const LISP whitespace = siod_get_lval("token.whitespace", nullptr);
    stream.set_WhiteSpaceChars(whitespace == NIL ? EST_Token_Default_WhiteSpaceChars
                                                 : EST_String(get_c_string(whitespace)));
    const LISP punctuation = siod_get_lval("token.punctuation", nullptr);
    if (punctuation != NIL) stream.set_PunctuationSymbols(get_c_string(punctuation));
    const LISP prepunctuation = siod_get_lval("token.prepunctuation", nullptr);
    if (prepunctuation != NIL) stream.set_PrePunctuationSymbols(get_c_string(prepunctuation));
    const LISP single = siod_get_lval("token.singlecharsymbols", nullptr);
    if (single != NIL) stream.set_SingleCharSymbols(get_c_string(single));
}

// The whole of an open stream as a list of Token utterances (at most one); closes the stream.
LISP ReadTokenUtterances(EST_TokenStream& stream) {
    SetTokenCharacters(stream);
    // Here a message is given, so a setup without the tree raises an error and the reading fails.
    const LISP eou_tree = siod_get_lval("eou_tree", "No end of utterance tree set");
    const LISP utts =
        tts_chunk_stream_multi_utt(stream, IgnoreToken, collect_token_utts, eou_tree, NIL);
    stream.close();
    return utts;
}

struct ProcessRequest {
    const char* text;
    const char* language;
    // Kept outside the trap: nodes linked before an error can still be reached and freed.
    frontend_utt_node* head;
    // The tokens read, and where those whose rules fail are noted.
    const TokenChoice* choice;
    std::vector<FailedToken>* failed;
};

// The tokens of `text` as Festival reads them (with the setup's token characters), each given to
// `take` with its place; stops where `take` returns false.
template <typename Take>
void ForEachToken(const char* text, Take take) {
    EST_TokenStream stream;
    stream.open_string(text);
    SetTokenCharacters(stream);
    // An empty token ends the loop as well as the end of the stream, as white space after the last
    // token may leave the stream not yet at its end.
    for (std::size_t place = 0; !stream.eof() && stream.peek().string() != ""; ++place) {
        if (!take(stream.get(), place)) break;
    }
    stream.close();
}

}  // namespace

// Builds the utterance by hand so that single tokens can be passed over. Places count all tokens
// of the text, taken or not, and so agree with the indexes of TokenNames.
LISP ChosenTokenUtterances(const char* text, const TokenChoice& choice) {
    // Called only for its error: a setup without the tree fails here just as it does in
    // ReadTokenUtterances.
    siod_get_lval("eou_tree", "No end of utterance tree set");
    const LISP utt = new_token_utt();
    EST_Utterance* u = utterance(utt);
    ForEachToken(text, [&](EST_Token& token, std::size_t place) {
        if (choice.Takes(place)) add_token(u, token);
        // Stops before getting a token past the limit: with a limit of 3, places 0, 1 and 2 are
        // visited and 2 + 1 < 3 ends the loop.
        return place + 1 < choice.limit;
    });
    // With no token taken this is NIL, and the reading succeeds with nothing to analyse.
    // ReadLeavingOut uses that to tell a failure in selecting the language from one that a token
    // causes.
    return collect_token_utts(NIL, utt);
}

// Must run inside RunChosenReading, which releases the trapped rules afterwards.
void StartChosenReading(const char* text, const char* language, const TokenChoice* choice,
                        std::vector<FailedToken>* failed) {
    ReleaseLastUtterances();
    festival_init_lang(language);
    UsePrunedPhraseTypeTree();
    // Comes after the language is selected, since the trap takes the place of the token_to_words
    // bound at this moment; a selection that bound it later would put the trap out of use.
    TrapTokenRules(choice, failed);
    g_last_utterances =
        choice->TakesAll() ? tts_string_raw(text) : ChosenTokenUtterances(text, *choice);
}

// An error jumps out of `work`, so the clean-up stands here and not at its end. Releasing is
// harmless when the error came before the rules were trapped.
bool RunChosenReading(void (*work)(void*), void* context) {
    const bool read = RunTrapped(work, context);
    ReleaseTokenRules();
    RestorePhraseParams();
    // A failed reading may leave utterances half analysed; after a good one they stay for the
    // caller.
    if (!read) ReleaseLastUtterances();
    return read;
}

// Selects no language: the token characters are those in force since the reading before. An error
// gives an empty list, which ReadLeavingOut takes as a failure of the whole text.
std::vector<std::string> TokenNames(const char* text) {
    struct Names {
        const char* text;
        std::vector<std::string> names;
    } names{text, {}};
    const bool read = RunTrapped(
        [](void* context) {
            auto* n = static_cast<Names*>(context);
            ForEachToken(n->text, [&](EST_Token& token, std::size_t) {
                n->names.emplace_back(static_cast<const char*>(token.string()));
                return true;
            });
        },
        &names);
    return read ? names.names : std::vector<std::string>();
}

// The modules from the tokens to the words (syllables and phones), after the token part of
// speech.
LISP AnalysePhrases(LISP utt) {
    // Each module builds on the ones before: the parts of speech need the words, and the phrasing
    // and the lexicon lookup use the parts of speech.
    utt = FT_English_Token_Utt(utt);
    utt = FT_Classic_POS_Utt(utt);
    return FT_Classic_Phrasify_Utt(utt);
}

LISP AnalyseWords(LISP utt) { return FT_Classic_Word_Utt(AnalysePhrases(utt)); }

namespace {

// The same and the accents.
LISP AnalyseTokens(LISP utt) { return FT_Intonation_Tree_Utt(AnalyseWords(utt)); }

void ProcessString(void* context) {
    auto* request = static_cast<ProcessRequest*>(context);
    StartChosenReading(request->text, request->language, request->choice, request->failed);
    for (LISP l = g_last_utterances; CONSP(l); l = cdr(l)) {
        const LISP utt = AnalyseTokens(FT_Token_POS_Utt(car(l)));
        // Allocated with malloc because free_utt_list, or the caller, releases it with free.
        auto* node = static_cast<frontend_utt_node*>(std::malloc(sizeof(frontend_utt_node)));
        if (node == nullptr) continue;
        node->utterance = utterance(utt);
        node->next = request->head;
        request->head = node;
    }
}

// One reading of the tokens `choice` takes into the request's list.
bool ProcessChosen(const TokenChoice& choice, std::vector<FailedToken>* failed, void* context) {
    auto* request = static_cast<ProcessRequest*>(context);
    // One request serves every attempt at a text. The nodes of the attempt before go first, as
    // their utterances are about to be emptied.
    free_utt_list(request->head);
    request->head = nullptr;
    request->choice = &choice;
    request->failed = failed;
    return RunChosenReading(ProcessString, request);
}

}  // namespace

bool EvalScheme(const char* expression) {
    struct Request {
        const char* expression;
        bool ok;
    } request{expression, false};
    MemoClearLexicon();
    frontend_forget_readings();
    const bool ran = RunTrapped(
        [](void* context) {
            auto* r = static_cast<Request*>(context);
            // Festival's command catches its own errors, and forgets nothing of what they left.
            r->ok = festival_eval_command(r->expression) != 0;
            if (!r->ok) ForgetUnwoundPlaces(__builtin_frame_address(0));
        },
        &request);
    // Emptied again because the expression may itself have looked up words, or changed the rules
    // after doing so.
    MemoClearLexicon();
    frontend_forget_readings();
    // Counted even when the expression failed, since it may have changed the setup before its
    // error.
    g_setup_generation.fetch_add(1);
    return ran && request.ok;
}

frontend_utt_node* frontend_process_string(const char* text, const char* language) {
    if (!Festival().started() || text == nullptr || language == nullptr) return nullptr;
    ProcessRequest request{text, language, nullptr, nullptr, nullptr};
    std::vector<FailedToken> left_out;
    // A reading can succeed and still give no utterance, as for a text without tokens; that too is
    // null to the caller.
    if (!ReadLeavingOut(text, ProcessChosen, &request, &left_out) || request.head == nullptr) {
        free_utt_list(request.head);
        ReleaseLastUtterances();
        return nullptr;
    }
    SayLeftOut(left_out);
    return request.head;
}

namespace {

std::string FeatureOr(EST_Item* item, const char* name) {
    const EST_String value = item->S(name, "-");
    return value == "" ? "-" : static_cast<const char*>(value);
}

void PrintUtterance(EST_Utterance* utt) {
    std::string tokens = "tokens:";
    for (EST_Item* t = utt->relation("Token")->head(); t != nullptr; t = inext(t)) {
        tokens += ' ';
        tokens += static_cast<const char*>(t->name());
    }
    PrintOutLine(tokens);
    for (EST_Item* w = utt->relation("Word")->head(); w != nullptr; w = inext(w)) {
        std::string line = static_cast<const char*>(w->name());
        line += ' ' + FeatureOr(w, "pos") + ' ' + FeatureOr(w, "pbreak") + ' ';
        // The word is followed into the SylStructure relation, where its daughters are syllables
        // and theirs are phones.
        for (EST_Item* s = daughter1(w, "SylStructure"); s != nullptr; s = inext(s)) {
            line += '[';
            for (EST_Item* p = daughter1(s); p != nullptr; p = inext(p)) {
                if (p != daughter1(s)) line += ' ';
                line += static_cast<const char*>(p->name());
            }
            line += ']';
        }
        PrintOutLine(line);
    }
}

struct FileRequest {
    std::FILE* file;
    std::vector<FailedToken>* failed;
};

void ProcessFile(void* context) {
    auto* request = static_cast<FileRequest*>(context);
    ReleaseLastUtterances();
    // With no choice, a failed token is noted under its own place in the utterance.
    TrapTokenRules(nullptr, request->failed);
    EST_TokenStream stream;
    // The 0 leaves the file open when the stream closes; the FilePtr in frontend_process closes
    // it.
    stream.open(request->file, 0);
    g_last_utterances = ReadTokenUtterances(stream);
    for (LISP l = g_last_utterances; CONSP(l); l = cdr(l)) {
        PrintUtterance(utterance(AnalyseTokens(car(l))));
    }
    // Everything is printed by now and no node points here, so nothing need wait for the next
    // call.
    ReleaseLastUtterances();
}

}  // namespace

int frontend_process(const char* file_name) {
    if (file_name == nullptr) return -1;
    FestivalLock lock;
    if (!Festival().started()) return -1;
    std::string refusal;
    const FilePtr file = OpenResourceFile(file_name, kMaxFestivalFileBytes, &refusal);
    if (!file) {
        // An empty refusal means that the system could not open the file, and errno then gives the
        // reason.
        PrintErrLine(!refusal.empty()
                         ? refusal
                         : std::string("cannot open ") + file_name + ": " + std::strerror(errno));
        return -1;
    }
    std::vector<FailedToken> left_out;
    FileRequest request{file.get(), &left_out};
    const bool read = RunTrapped(ProcessFile, &request);
    ReleaseTokenRules();
    if (!read) {
        // Needed only after an error, which skips the release at the end of ProcessFile.
        ReleaseLastUtterances();
        return -1;
    }
    SayLeftOut(left_out);
    return 0;
}

void free_utt_list(frontend_utt_node* head) {
    while (head != nullptr) {
        frontend_utt_node* next = head->next;
        std::free(head);
        head = next;
    }
}

LISP tts_string_raw(const EST_String& text) {
    EST_TokenStream stream;
    stream.open_string(text);
    return ReadTokenUtterances(stream);
}

// Gathers the whole stream into one utterance: the end-of-utterance tree is accepted but not
// consulted, so a text of several sentences is not split. Tokens are added to `utt` when one is
// given, else to a new utterance.
LISP tts_chunk_stream_multi_utt(EST_TokenStream& stream, void (*token_callback)(EST_Item*),
                                LISP (*utterance_callback)(LISP list, LISP utt), LISP, LISP utt) {
    if (utt == NIL) utt = new_token_utt();
    EST_Utterance* u = utterance(utt);
    while (!stream.eof() && stream.peek().string() != "") {
        EST_Token& token = stream.get();
        token_callback(add_token(u, token));
    }
    return utterance_callback(NIL, utt);
}

// An utterance without tokens gives NIL, so the loops over the result do not run and no module
// sees an empty utterance.
LISP collect_token_utts(LISP list, LISP utt) {
    if (utt == NIL) return NIL;
    const EST_Relation* tokens = utterance(utt)->relation("Token");
    if (tokens == nullptr || tokens->head() == nullptr) return NIL;
    return cons(utt, list);
}

}  // namespace festival_frontend
