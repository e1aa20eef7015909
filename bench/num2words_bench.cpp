// One dispatched reading per call, as the text normaliser makes them: the converter and its
// tables are built, asked once and destroyed every time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "num2words/dispatch.h"

namespace {

const char* const kLanguages[] = {"Arabic",  "French",   "German",   "Indonesian", "Italian",
                                  "Spanish", "Japanese", "Korean",   "Malay",      "Portuguese",
                                  "Russian", "Thai",     "Filipino", "Vietnamese"};
constexpr int kLanguageCount = sizeof(kLanguages) / sizeof(kLanguages[0]);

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

// A long number written in Thai digits, read by the local cardinal: one "ล้าน" per six digits.
void BM_ThaiLongLocalCardinal(benchmark::State& state) {
    std::string number;
    for (int64_t i = 0; i < state.range(0); ++i) number += "๑๒๓๔๕๖";
    for (auto _ : state) {
        benchmark::DoNotOptimize(num2words::number2Cardinal_local(number, "Thai"));
    }
    state.SetBytesProcessed(state.iterations() * number.size());
}

BENCHMARK(BM_DispatchCardinal)->DenseRange(0, kLanguageCount - 1);
BENCHMARK(BM_DispatchOrdinal)->DenseRange(0, kLanguageCount - 1);
BENCHMARK(BM_ThaiLongLocalCardinal)->Arg(10)->Arg(10000);
BENCHMARK(BM_DispatchUnknownLanguage);

}  // namespace

BENCHMARK_MAIN();
