// An error in Festival costs its token, not its text. The token rules, where a setup's own Scheme
// most often fails (a helper redefined, a rule for money or Roman numerals), run for each token
// under a trap of their own: a token whose rules raise an error gets no words, and the rest of the
// text reads on in its context, in the same reading. An error elsewhere (a feature function of a
// tree, a word's letter-to-sound rules) fails the reading as a whole; the text is then read again
// piece by piece to find the token it comes from, and once more without it.
#include <festival/festival.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "externals/festival_frontend/festival_modules.h"
#include "externals/festival_frontend/frontend_internal.h"

// Makes a cell of a function of C, as init_subr does, without a symbol for it; the Speech Tools
// define it but their header leaves it out.
LISP subrcons(long type, const char* name, SUBR_FUNC f);

namespace festival_frontend {

namespace {

// Festival's `error`, and the errors it has raised: how many, and the message of the last, until a
// trap has named a token with it. Festival's own errors from its C++ code leave none.
LISP (*g_scheme_error)(LISP, LISP) = nullptr;

struct SchemeErrors {
    uint64_t count = 0;
    std::string message;

    // The message of the last error raised since the count was `before`; empty when none was.
    std::string Since(uint64_t before) const { return count != before ? message : std::string(); }
};

SchemeErrors& Errors() {
    static auto* errors = new SchemeErrors();
    return *errors;
}

LISP NotingSchemeError(LISP message, LISP object) {
    SchemeErrors& errors = Errors();
    ++errors.count;
    errors.message = Named(message) ? get_c_string(message) : "";
    return g_scheme_error(message, object);
}

// The setup's token_to_words for the time of a reading, and what the trap notes. A function of C
// (the project's own rules) is trapped in its cell, whose function the trap takes the place of; any
// other value gives its place in token_to_words to a cell of the trap's for the reading. Either way
// the interpreter gains no symbol and no lasting place known to its collector: both would make
// every lookup of a symbol, or every place made known, cost a little more.
struct TokenTrap {
    LISP symbol = NIL;  // token_to_words
    // A function of C trapped in its cell: the cell and its own function.
    LISP cell = NIL;
    LISP (*function)(LISP, LISP) = nullptr;
    // Another value, kept known to the collector for the reading, and the cell in its place.
    LISP rules = NIL;
    LISP trapping = NIL;
    const TokenChoice* choice = nullptr;
    std::vector<FailedToken>* failed = nullptr;
};

TokenTrap& Trap() {
    static auto* trap = new TokenTrap();
    return *trap;
}

// The place of a token among those of its utterance.
std::size_t PlaceInUtterance(LISP token) {
    std::size_t place = 0;
    for (EST_Item* before = iprev(item(token)); before != nullptr; before = iprev(before)) {
        ++place;
    }
    return place;
}

void NoteFailedToken(LISP token, LISP name, std::string error, std::string file) {
    TokenTrap& trap = Trap();
    if (trap.failed == nullptr) return;
    const std::size_t place = PlaceInUtterance(token);
    trap.failed->push_back(
        FailedToken{trap.choice == nullptr ? place : trap.choice->PlaceOfTaken(place),
                    Named(name) ? get_c_string(name) : "", std::move(error), std::move(file)});
}

// The setup's rules for one token, with an error in them trapped: no words then. The collector's
// and the evaluator's stack bounds stay those of the reading's trap, which covers this frame.
LISP TrappedTokenToWords(LISP token, LISP name) {
    const TokenTrap& rules = Trap();
    jmp_buf trap;
    jmp_buf* const outer = est_errjmp;
    const long outer_ok = errjmp_ok;
    const std::size_t depth = FilesBeingReadDepth();
    const uint64_t errors = Errors().count;
    est_errjmp = &trap;
    errjmp_ok = 1;
    if (setjmp(trap) == 0) {
        const LISP words = rules.function != nullptr
                               ? rules.function(token, name)
                               : apply(rules.rules, cons(token, cons(name, NIL)));
        est_errjmp = outer;
        errjmp_ok = outer_ok;
        return words;
    }
    est_errjmp = outer;
    errjmp_ok = outer_ok;
    ForgetUnwoundPlaces(__builtin_frame_address(0));
    // An error in a file that the rules had Festival read for this token (one loaded when a token
    // first needs it) is that file's, and named with it.
    std::string error = Errors().Since(errors);
    std::string file;
    if (FilesBeingReadDepth() > depth) {
        const std::vector<std::string> files(FilesBeingRead().begin() + depth,
                                             FilesBeingRead().end());
        file = files.back();
        error = WhyStoppedIn(files, error);
    }
    // The reading goes on after the error: what it read no further is not where Festival stopped.
    ReadNoFurtherThan(depth);
    NoteFailedToken(token, name, std::move(error), std::move(file));
    // Its message names this token only, not an error after it.
    Errors().message.clear();
    return NIL;
}

// Tokens are found by halving within at most this many readings of the text in all; past that,
// the rest of the text is read token by token, so that a setup failing many tokens costs some
// readings more, never the text.
constexpr std::size_t kMaxReadings = 32;

// Whether a reading that failed as a whole may have failed for one of its tokens: not when a file
// was refused or found damaged as it read.
struct FileState {
    std::string problem = LastFestivalFileProblem();
    StartUp::State state = Festival().state();

    bool Unchanged() const {
        return LastFestivalFileProblem() == problem && Festival().state() == state;
    }
};

// Why a reading failed as a whole: Festival's error, and the file it stopped part-way through
// (the error then names it), as for a token whose rules failed.
struct Failure {
    std::string error;
    std::string file;
};

// The failure of a reading that started with Festival's `errors` count, and outside any trap
// when `outermost` (inside one, where Festival stopped may be an outer reading's).
Failure FailureSince(uint64_t errors, bool outermost) {
    Failure failure{Errors().Since(errors), ""};
    const std::vector<std::string>& files = Festival().stopped_in();
    if (outermost && !files.empty()) {
        failure.file = files.back();
        failure.error = WhyStoppedIn(files, failure.error);
    }
    return failure;
}

// How many tokens readings have left out, each with its line.
uint64_t g_tokens_left_out = 0;

std::vector<FailedToken> InOrder(std::vector<FailedToken> tokens) {
    std::stable_sort(tokens.begin(), tokens.end(),
                     [](const FailedToken& a, const FailedToken& b) { return a.index < b.index; });
    return tokens;
}

}  // namespace

std::size_t TokenChoice::PlaceOfTaken(std::size_t taken) const {
    if (left_out.empty()) return taken;
    for (std::size_t place = 0; place < limit; ++place) {
        if (!Takes(place)) continue;
        if (taken == 0) return place;
        --taken;
    }
    return limit;
}

void StartTokenTrap() {
    Trap().symbol = rintern("token_to_words");
    const LISP cell = siod_get_lval("error", nullptr);
    if (cell == NIL || TYPE(cell) != tc_subr_2) return;
    g_scheme_error = cell->storage_as.subr2.f;
    cell->storage_as.subr2.f = NotingSchemeError;
}

void TrapTokenRules(const TokenChoice* choice, std::vector<FailedToken>* failed) {
    TokenTrap& trap = Trap();
    trap.choice = choice;
    trap.failed = failed;
    if (trap.symbol == NIL || symbol_boundp(trap.symbol, NIL) == NIL) return;
    const LISP rules = VCELL(trap.symbol);
    if (rules == NIL || trap.cell != NIL || trap.trapping != NIL) return;
    if (TYPE(rules) == tc_subr_2) {
        trap.cell = rules;
        trap.function = rules->storage_as.subr2.f;
        rules->storage_as.subr2.f = TrappedTokenToWords;
        return;
    }
    trap.rules = rules;
    gc_protect(&trap.rules);
    trap.trapping = subrcons(tc_subr_2, "kelpie_trapped_token_to_words", nullptr);
    trap.trapping->storage_as.subr2.f = TrappedTokenToWords;
    VCELL(trap.symbol) = trap.trapping;
}

void ReleaseTokenRules() {
    TokenTrap& trap = Trap();
    if (trap.cell != NIL) {
        trap.cell->storage_as.subr2.f = trap.function;
        trap.cell = NIL;
        trap.function = nullptr;
    }
    if (trap.trapping != NIL) {
        if (VCELL(trap.symbol) == trap.trapping) VCELL(trap.symbol) = trap.rules;
        gc_unprotect(&trap.rules);
        trap.rules = NIL;
        trap.trapping = NIL;
    }
    trap.choice = nullptr;
    trap.failed = nullptr;
}

bool ReadLeavingOut(const char* text, TokenReading read, void* context,
                    std::vector<FailedToken>* left_out) {
    left_out->clear();
    const FileState files;
    TokenChoice choice;
    std::vector<FailedToken> failed;
    std::size_t readings = 0;
    Failure failure;  // why the last reading failed
    // Whether the last reading succeeded and took every token not left out.
    bool read_whole = false;
    // One reading of the tokens before `limit`; false when it failed.
    const auto attempt = [&](std::size_t limit) {
        choice.limit = limit;
        failed.clear();
        ++readings;
        const uint64_t errors = Errors().count;
        const bool read_all = read(choice, &failed, context);
        read_whole = read_all && limit >= choice.left_out.size();
        if (!read_all) failure = FailureSince(errors, !InsideTrap());
        return read_all;
    };
    if (attempt(choice.limit)) {
        *left_out = InOrder(std::move(failed));
        return true;
    }
    // A failure that a file caused is not a token's, nor one that comes without any token (an
    // error as the language is selected).
    if (!files.Unchanged()) return false;
    Failure fails_failure = failure;
    const std::vector<std::string> names = TokenNames(text);
    const std::size_t count = names.size();
    choice.left_out.assign(count, false);
    if (count == 0 || !attempt(0)) return false;
    std::vector<FailedToken> found;
    const auto leave_out = [&](std::size_t index, const Failure& why) {
        choice.left_out[index] = true;
        found.push_back(FailedToken{index, names[index], why.error, why.file});
    };
    // The tokens before `reads` read, less those left out.
    std::size_t reads = 0;
    // By halves: the tokens before `fails` do not read; the span between is halved until the token
    // whose coming fails the reading is found, which is left out, and the whole is read again.
    while (readings < kMaxReadings) {
        std::size_t fails = count;
        while (fails - reads > 1 && readings < kMaxReadings) {
            const std::size_t middle = reads + (fails - reads) / 2;
            if (attempt(middle)) {
                reads = middle;
            } else {
                if (!files.Unchanged()) return false;
                fails = middle;
                fails_failure = failure;
            }
        }
        // The readings ran out part-way, or Festival answered otherwise for the same tokens.
        if (fails - reads != 1 || choice.left_out[reads]) break;
        leave_out(reads, fails_failure);
        reads = fails;
        if (readings >= kMaxReadings) break;
        if (attempt(count)) break;
        if (!files.Unchanged()) return false;
        fails_failure = failure;
    }
    // Token by token after those that read: each whose coming fails the reading is left out.
    for (std::size_t index = reads; index < count && !read_whole; ++index) {
        if (choice.left_out[index] || attempt(index + 1)) continue;
        if (!files.Unchanged()) return false;
        leave_out(index, failure);
    }
    if (!read_whole && !attempt(count)) return false;
    found.insert(found.end(), failed.begin(), failed.end());
    *left_out = InOrder(std::move(found));
    return true;
}

void SayLeftOut(const std::vector<FailedToken>& left_out) {
    for (const FailedToken& token : left_out) {
        ++g_tokens_left_out;
        PrintErrLine(
            "no English reading for \"" + token.name + "\": Festival failed on it (" +
            (token.error.empty() ? std::string("an error of its own, said above") : token.error) +
            "); left out of the sentence");
    }
}

uint64_t frontend_tokens_left_out() { return g_tokens_left_out; }

}  // namespace festival_frontend
