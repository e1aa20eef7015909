// The memory of one engine that reads words it has never seen, as a long-running service does
// (names, numbers, typos), beside the same number of calls that repeat 500 words.
//
// Each run feeds invented words (letters only, base-26 counters such as "baaa") through
// gen_tacotron_symbols on the demo's resources, one word a call: inside a Mandarin sentence
// ("我看见baaa了。", zhcn) or an English one ("I saw baaa today.", enus). It reports the resident
// memory after the first checkpoint (100k calls; 0 for a shorter run) and after the last (1M, or
// KELPIE_MEMORY_WORDS), what malloc holds in use then, the symbols of Festival's interpreter, and
// the two stores of Festival's side (texts kept, lexicon memo cells), which fill to their bounds.
// Each run is a process of its own, forked before Festival starts, so that one run's memory does
// not hide another's. Memory is counted, not timed: each run is made once.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "externals/festival_frontend/festival_modules.h"
#include "module/engine.h"

// The interpreter's symbol table: `obarray_dim` lists of the symbols of each hash.
extern LISP* obarray;
extern long obarray_dim;

namespace {

const char kResources[] = KELPIE_BINARY_DIR "/bench/demo_resources";

constexpr int64_t kRepeated = 500;
constexpr int64_t kFirstCheckpoint = 100000;

int64_t WordCount() {
    const char* given = std::getenv("KELPIE_MEMORY_WORDS");
    if (given == nullptr) return 1000000;
    int64_t count = 0;
    for (const char* c = given; *c >= '0' && *c <= '9' && count < (int64_t{1} << 40); ++c) {
        count = count * 10 + (*c - '0');
    }
    return count > 0 ? count : 1000000;
}

// The `n`th invented word: n in base 26, letters a to z, at least four of them.
std::string InventedWord(int64_t n) {
    std::string reversed;
    for (int64_t v = n + 26 * 26 * 26; v > 0; v /= 26) reversed += static_cast<char>('a' + v % 26);
    return std::string(reversed.rbegin(), reversed.rend());
}

std::string Sentence(const char* language, const std::string& word) {
    if (std::strcmp(language, "zhcn") == 0) return "我看见" + word + "了。";
    return "I saw " + word + " today.";
}

// The second field of /proc/self/statm: resident pages.
double ResidentMB() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    char text[128] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, statm);
    std::fclose(statm);
    const char* end = text + length;
    const char* space = std::find(static_cast<const char*>(text), end, ' ');
    long resident = 0;
    if (space == end || std::from_chars(space + 1, end, resident).ec != std::errc()) return 0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

double MallocInUseMB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / 1e6;
}

double InterpreterSymbols() {
    if (obarray == nullptr) return 0;
    int64_t count = 0;
    for (long i = 0; i < obarray_dim; ++i) {
        for (LISP l = obarray[i]; CONSP(l); l = cdr(l)) ++count;
    }
    return static_cast<double>(count);
}

struct Checkpoint {
    double resident_mb = 0;
    double in_use_mb = 0;
    double symbols = 0;
    double kept_readings = 0;  // texts whose words Festival's side keeps
    double memo_cells = 0;     // interpreter cells of the lexicon memo
};

struct Figures {
    bool ok = false;
    Checkpoint start;  // after the first call
    Checkpoint first;  // after kFirstCheckpoint calls
    Checkpoint last;   // after all of them
};

Checkpoint Measure() {
    festival_frontend::FestivalLock lock;
    return Checkpoint{ResidentMB(), MallocInUseMB(), InterpreterSymbols(),
                      static_cast<double>(festival_frontend::frontend_kept_readings()),
                      static_cast<double>(festival_frontend::LexiconMemoCells().first)};
}

// In the child: an engine, `count` calls, the figures.
Figures Feed(const char* language, bool repeat, int64_t count) {
    Figures figures;
    TtsFrontendEngine engine;
    if (!engine.initialize(kResources) || !engine.set_lang_type(language)) return figures;
    for (int64_t i = 0; i < count; ++i) {
        const std::string text = Sentence(language, InventedWord(repeat ? i % kRepeated : i));
        if (engine.gen_tacotron_symbols(text.c_str()).empty()) return figures;
        if (i == 0) figures.start = Measure();
        if (i + 1 == kFirstCheckpoint) figures.first = Measure();
    }
    figures.last = Measure();
    figures.ok = true;
    return figures;
}

// Runs Feed in a child process whose standard output (the engine's lines) is dropped.
bool FeedApart(const char* language, bool repeat, int64_t count, Figures* figures) {
    int channel[2];
    if (pipe(channel) != 0) return false;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(channel[0]);
        std::freopen("/dev/null", "w", stdout);
        const Figures made = Feed(language, repeat, count);
        const bool written = write(channel[1], &made, sizeof made) == sizeof made;
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    const bool read = ::read(channel[0], figures, sizeof *figures) == sizeof *figures;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0 && figures->ok;
}

void Report(benchmark::State& state, const Figures& figures, int64_t count) {
    state.counters["rss_start_MB"] = figures.start.resident_mb;
    state.counters["rss_100k_MB"] = figures.first.resident_mb;
    state.counters["rss_end_MB"] = figures.last.resident_mb;
    state.counters["malloc_100k_MB"] = figures.first.in_use_mb;
    state.counters["malloc_end_MB"] = figures.last.in_use_mb;
    state.counters["symbols_100k"] = figures.first.symbols;
    state.counters["symbols_end"] = figures.last.symbols;
    state.counters["kept_texts_end"] = figures.last.kept_readings;
    state.counters["memo_cells_end"] = figures.last.memo_cells;
    // What a call adds after the first checkpoint, when the bounded stores are full.
    state.counters["bytes_per_call"] =
        count > kFirstCheckpoint ? (figures.last.resident_mb - figures.first.resident_mb) * 1e6 /
                                       static_cast<double>(count - kFirstCheckpoint)
                                 : 0;
    state.counters["calls"] = static_cast<double>(count);
}

void RunWords(benchmark::State& state, const char* language, bool repeat) {
    const int64_t count = WordCount();
    for (auto _ : state) {
        Figures figures;
        if (!FeedApart(language, repeat, count, &figures)) {
            return state.SkipWithError("the demo's resources do not load or a call failed");
        }
        Report(state, figures, count);
    }
}

void BM_NewWordsMandarin(benchmark::State& state) { RunWords(state, "zhcn", false); }
void BM_RepeatedWordsMandarin(benchmark::State& state) { RunWords(state, "zhcn", true); }
void BM_NewWordsEnglish(benchmark::State& state) { RunWords(state, "enus", false); }
void BM_RepeatedWordsEnglish(benchmark::State& state) { RunWords(state, "enus", true); }

BENCHMARK(BM_RepeatedWordsMandarin)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_NewWordsMandarin)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RepeatedWordsEnglish)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_NewWordsEnglish)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
