// One dispatched reading per call, as the text normaliser makes them: the converter and its
// tables are built, asked once and destroyed every time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "num2words/dispatch.h"

namespace {

const char* const kLanguages[] = {"Arabic", "French", "German", "Indonesian", "Italian", "Spanish"};

// Numbers as texts meet them: small counts, years, prices, large amounts.
const std::vector<std::string> kNumbers = {"7",       "21",  "365", "1999", "2024",        "48500",
                                           "1234567", "-12", "3,5", "0.25", "999999999999"};

// The cardinal and the ordinal of every number, in one language per benchmark argument.
void BM_DispatchCardinal(benchmark::State& state) {
    const std::string language = kLanguages[state.range(0)];
    for (auto _ : state) {
        for (const std::string& number : kNumbers) {
            try {
                benchmark::DoNotOptimize(num2words::number2Cardinal(number, language));
            } catch (const std::exception&) {
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kNumbers.size());
    state.SetLabel(language);
}

void BM_DispatchOrdinal(benchmark::State& state) {
    const std::string language = kLanguages[state.range(0)];
    for (auto _ : state) {
        for (const std::string& number : kNumbers) {
            try {
                benchmark::DoNotOptimize(num2words::number2Ordinal(number, language));
            } catch (const std::exception&) {
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kNumbers.size());
    state.SetLabel(language);
}

// A name without a converter: the cost of the dispatch alone.
void BM_DispatchUnknownLanguage(benchmark::State& state) {
    const std::string language = "English";
    for (auto _ : state) {
        for (const std::string& number : kNumbers) {
            benchmark::DoNotOptimize(num2words::number2Cardinal(number, language));
        }
    }
    state.SetItemsProcessed(state.iterations() * kNumbers.size());
}

BENCHMARK(BM_DispatchCardinal)->DenseRange(0, 5);
BENCHMARK(BM_DispatchOrdinal)->DenseRange(0, 5);
BENCHMARK(BM_DispatchUnknownLanguage);

}  // namespace

BENCHMARK_MAIN();
