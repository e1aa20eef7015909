// UTF-8 to UTF-16 conversion of mixed Han and Latin text: the whole-string converter against the
// buffer converter that the character passes use.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/text_convert.h"
#include "common/utf_buffer.h"

namespace {

// Adds whole pieces only, so no character is cut and the text may pass `bytes` by less than one
// piece. The emoji takes four bytes in UTF-8 and a surrogate pair in UTF-16.
std::string MixedText(std::size_t bytes) {
    const std::string piece = "今天是2024年3月5日，天气很好。The quick brown fox jumps 😀 over. ";
    std::string text;
    while (text.size() < bytes) text += piece;
    return text;
}

void BM_Utf8ToUtf16String(benchmark::State& state) {
    const std::string text = MixedText(state.range(0));
    std::u16string out;
    for (auto _ : state) {
        Utf8ToUtf16(text, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Utf8ToUtf16Buffer(benchmark::State& state) {
    const std::string text = MixedText(state.range(0));
    // One UTF-8 byte yields at most one UTF-16 unit, so this leaves room to spare, a terminator
    // included.
    std::vector<char16_t> buffer(3 * text.size() + 3);
    int32_t status = 0;
    for (auto _ : state) {
        Utf8ToUtf16Buffer(text.c_str(), buffer.data(), static_cast<int>(buffer.size()), &status);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Utf16ToUtf8String(benchmark::State& state) {
    std::u16string units;
    Utf8ToUtf16(MixedText(state.range(0)), units);
    for (auto _ : state) benchmark::DoNotOptimize(Utf16ToUtf8(units));
    // Two bytes per unit: this rate counts the UTF-16 bytes read, while the other two benchmarks
    // count UTF-8 bytes, so the figures do not compare directly.
    state.SetBytesProcessed(state.iterations() * units.size() * 2);
}

BENCHMARK(BM_Utf8ToUtf16String)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_Utf8ToUtf16Buffer)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_Utf16ToUtf8String)->Arg(1 << 10)->Arg(1 << 16);

}  // namespace

BENCHMARK_MAIN();
