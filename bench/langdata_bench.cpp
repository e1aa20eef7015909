// Loading "languagedata_embedded.bin": a generated file of about 14 MB (make_langdata.py) read into
// records, beside a plain read of the same bytes. Counters: the heap the loaded records hold and
// the process's peak resident size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "module/language/language_data.h"

namespace {

const std::string kDirectory = std::string(KELPIE_BINARY_DIR) + "/bench/langdata";

double FileBytes() {
    return static_cast<double>(
        std::filesystem::file_size(kDirectory + "/" + kLanguageDataFileName));
}

double PeakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void BM_LoadLanguageData(benchmark::State& state) {
    double held = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        LanguageData data;
        if (LoadLanguageData(data, kDirectory.c_str()) != 0) {
            state.SkipWithError("the language data did not load");
            return;
        }
        state.PauseTiming();
        held = static_cast<double>(mallinfo2().uordblks - before);
        data.Release();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileBytes()));
    state.counters["held_MB"] = held / (1 << 20);
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_LoadLanguageData)->Unit(benchmark::kMillisecond);

// The same bytes read whole with no parsing: the floor that the reader is measured against.
void BM_ReadFileBytes(benchmark::State& state) {
    std::vector<char> buffer(static_cast<std::size_t>(FileBytes()));
    const std::string path = kDirectory + "/" + kLanguageDataFileName;
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            state.SkipWithError("no language data file");
            return;
        }
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), file));
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
