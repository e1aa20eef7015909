#include "externals/festival_frontend/festival_frontend.h"

#include <festival/festival.h>
#include <festival/text.h>
#include <pthread.h>

#include <csetjmp>
#include <cstdlib>
#include <string>

#include "common/messages.h"
#include "externals/festival_frontend/festival_modules.h"

// The Scheme interpreter's collector scans the C stack from here to its current depth for
// references to its cells.
extern char* stack_start_ptr;

// The library's utterance modules that the entry point runs.
LISP FT_Token_POS_Utt(LISP utt);
LISP FT_English_Token_Utt(LISP utt);
LISP FT_Classic_POS_Utt(LISP utt);
LISP FT_Classic_Word_Utt(LISP utt);
LISP FT_Intonation_Tree_Utt(LISP utt);

namespace festival_frontend {

namespace {

pthread_mutex_t g_festival_mutex = PTHREAD_MUTEX_INITIALIZER;
bool g_started = false;

// The library directory, kept for the process: the library's globals point into it.
std::string& LibraryDirectory() {
    static std::string* directory = new std::string("/projects/festival/lib/");
    return *directory;
}

// The utterances of the last call, reachable from the interpreter's roots until the next call,
// so that a collection while the caller reads them cannot take them.
LISP g_last_utterances = NIL;

void IgnoreToken(EST_Item*) {}

struct ProcessRequest {
    const char* text;
    const char* language;
    frontend_utt_node* head;
};

void ProcessString(void* context) {
    auto* request = static_cast<ProcessRequest*>(context);
    festival_init_lang(request->language);
    g_last_utterances = tts_string_raw(request->text);
    for (LISP l = g_last_utterances; CONSP(l); l = cdr(l)) {
        LISP utt = car(l);
        utt = FT_Token_POS_Utt(utt);
        utt = FT_English_Token_Utt(utt);
        utt = FT_Classic_POS_Utt(utt);
        utt = FT_Classic_Phrasify_Utt(utt);
        utt = FT_Classic_Word_Utt(utt);
        utt = FT_Intonation_Tree_Utt(utt);
        auto* node = static_cast<frontend_utt_node*>(std::malloc(sizeof(frontend_utt_node)));
        if (node == nullptr) continue;
        node->utterance = utterance(utt);
        node->next = request->head;
        request->head = node;
    }
}

struct StartRequest {
    int load_init_files;
    int heap_size;
};

void StartFestival(void* context) {
    const auto* request = static_cast<const StartRequest*>(context);
    ::festival_initialize(request->load_init_files, request->heap_size);
    gc_protect(&g_last_utterances);
}

}  // namespace

int festival_mutex_lock() { return pthread_mutex_lock(&g_festival_mutex); }

int festival_mutex_unlock() { return pthread_mutex_unlock(&g_festival_mutex); }

void festival_initialize(int load_init_files, int heap_size) {
    if (g_started) {
        PrintErrLine("festival_initialize() called more than once");
        return;
    }
    // Debian's Festival reads "init.scm" and its load path from the data directory: both name
    // the one directory of the setup.
    ::festival_libdir = LibraryDirectory().c_str();
    ::festival_datadir = LibraryDirectory().c_str();
    // An error in the setup's files is reported and leaves the interpreter as far as it got.
    StartRequest request{load_init_files, heap_size};
    RunTrapped(StartFestival, &request);
    g_started = true;
}

int festival_initialize_bylibdir(int load_init_files, int heap_size, const char* libdir) {
    if (libdir == nullptr) return -1;
    // A later call replaces the kept text only once Festival no longer reads it.
    if (!g_started) LibraryDirectory() = libdir;
    festival_initialize(load_init_files, heap_size);
    return 0;
}

bool festival_started() { return g_started; }

bool RunTrapped(void (*work)(void*), void* context) {
    // The collector must see every frame that `work` opens, whatever depth Festival was started
    // from: its scan starts at this frame for the time of the call.
    char stack_top = 0;
    char* const outer_stack = stack_start_ptr;
    stack_start_ptr = &stack_top;
    jmp_buf* const outer = est_errjmp;
    const long outer_ok = errjmp_ok;
    auto* trap = static_cast<jmp_buf*>(std::malloc(sizeof(jmp_buf)));
    if (trap == nullptr) return false;
    est_errjmp = trap;
    errjmp_ok = 1;
    if (setjmp(*trap) != 0) {
        std::free(trap);
        est_errjmp = outer;
        errjmp_ok = outer_ok;
        stack_start_ptr = outer_stack;
        return false;
    }
    work(context);
    std::free(trap);
    est_errjmp = outer;
    errjmp_ok = outer_ok;
    stack_start_ptr = outer_stack;
    return true;
}

bool EvalScheme(const char* expression) {
    struct Request {
        const char* expression;
        bool ok;
    } request{expression, false};
    const bool ran = RunTrapped(
        [](void* context) {
            auto* r = static_cast<Request*>(context);
            r->ok = festival_eval_command(r->expression) != 0;
        },
        &request);
    return ran && request.ok;
}

frontend_utt_node* frontend_process_string(const char* text, const char* language) {
    if (!g_started || text == nullptr || language == nullptr) return nullptr;
    ProcessRequest request{text, language, nullptr};
    if (!RunTrapped(ProcessString, &request)) {
        free_utt_list(request.head);
        g_last_utterances = NIL;
        return nullptr;
    }
    return request.head;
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
    stream.set_SingleCharSymbols(EST_Token_Default_SingleCharSymbols);
    stream.set_PunctuationSymbols(EST_Token_Default_PunctuationSymbols);
    stream.set_PrePunctuationSymbols(EST_Token_Default_PrePunctuationSymbols);
    const LISP whitespace = siod_get_lval("token.whitespace", nullptr);
    stream.set_WhiteSpaceChars(whitespace == NIL ? EST_Token_Default_WhiteSpaceChars
                                                 : EST_String(get_c_string(whitespace)));
    const LISP punctuation = siod_get_lval("token.punctuation", nullptr);
    if (punctuation != NIL) stream.set_PunctuationSymbols(get_c_string(punctuation));
    const LISP prepunctuation = siod_get_lval("token.prepunctuation", nullptr);
    if (prepunctuation != NIL) stream.set_PrePunctuationSymbols(get_c_string(prepunctuation));
    const LISP single = siod_get_lval("token.singlecharsymbols", nullptr);
    if (single != NIL) stream.set_SingleCharSymbols(get_c_string(single));
    const LISP eou_tree = siod_get_lval("eou_tree", "No end of utterance tree set");
    const LISP utts =
        tts_chunk_stream_multi_utt(stream, IgnoreToken, collect_token_utts, eou_tree, NIL);
    stream.close();
    return utts;
}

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

LISP collect_token_utts(LISP list, LISP utt) {
    if (utt == NIL) return NIL;
    const EST_Relation* tokens = utterance(utt)->relation("Token");
    if (tokens == nullptr || tokens->head() == nullptr) return NIL;
    return cons(utt, list);
}

}  // namespace festival_frontend
