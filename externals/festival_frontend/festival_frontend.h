// What the front end adds around the Festival library: the process-wide Festival lock, Festival's
// start-up from a library directory chosen at run time, and the entry point that turns one text
// into analysed utterances (tokens, words, parts of speech, phrase breaks, syllables, phones,
// accents).
//
// Festival is one Scheme interpreter per process. It starts once; the first start-up fixes its
// library directory. Every use of it after that happens under the lock. Festival's own errors are
// caught here and never end the host process: the entry point then returns null.
//
// The library defines functions and globals of several of these names; the front end's own live
// in this namespace.
#pragma once

class EST_Utterance;

// One analysed utterance; the list is newest first. The caller frees each node with free(); the
// utterance stays with Festival's interpreter.
struct frontend_utt_node {
    EST_Utterance* utterance;
    frontend_utt_node* next;
};

namespace festival_frontend {

// The POSIX lock and unlock of the Festival lock; 0 on success.
int festival_mutex_lock();
int festival_mutex_unlock();

// Holds the Festival lock for its scope.
class FestivalLock {
  public:
    FestivalLock() { festival_mutex_lock(); }
    ~FestivalLock() { festival_mutex_unlock(); }
    FestivalLock(const FestivalLock&) = delete;
    FestivalLock& operator=(const FestivalLock&) = delete;
};

// Starts Festival once per process with a heap of `heap_size` cells, loading "init.scm" from the
// library directory when `load_init_files` is non-zero. A later call writes "festival_initialize()
// called more than once" on standard error and changes nothing.
void festival_initialize(int load_init_files, int heap_size);

// Keeps `libdir` as Festival's library directory and starts Festival; -1 for a null directory,
// else 0. A directory given after the start is kept but not used.
int festival_initialize_bylibdir(int load_init_files, int heap_size, const char* libdir);

// True once Festival has started in this process.
bool festival_started();

// Selects `language` ("americanenglish", "britishenglish") through the setup's select_language
// and analyses `text` as one utterance. Null for a text without tokens, before the start, and
// after any Festival error (its message is on standard error). Call under the lock and read the
// utterances before releasing it.
frontend_utt_node* frontend_process_string(const char* text, const char* language);

// Frees the nodes of a list (not the utterances).
void free_utt_list(frontend_utt_node* head);

}  // namespace festival_frontend
