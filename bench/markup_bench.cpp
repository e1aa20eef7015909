// The text passes of a request on a long mixed text: full-width conversion, break insertion and
// sentence cutting, and the sentence cutting alone. The cut of a long text converts it to
// UTF-16 once; BM_LatinRescan cuts the same text the way a scan of every remainder would,
// converting what is left before every sentence. BM_PlainTextMarkup runs the passes that every
// plain-text request goes through before them (subtitle tags, plain-text mark-up, the dots of a
// list's items) on prose without mark-up and on a text of lists, headings and tags.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "common/constants.h"
#include "markup/break_insertion.h"
#include "markup/character_norm.h"
#include "markup/list_items.h"
#include "markup/plain_markup.h"
#include "markup/sentence_separator.h"
#include "markup/subtitle_tags.h"
#include "tn/text_segment.h"

namespace {

constexpr int32_t kPinYin = 5;
constexpr int32_t kEnglish = 1;

// About 400 bytes of Chinese and English with full-width forms, a run of laughter and a clause too
// long for one sentence.
std::string MixedBlock() {
    return "今天天气很好，我们去公园散步吧。哈哈哈哈哈哈！ＡＢＣ公司的股价上涨了１２％。"
           "Mr. Smith paid $5 for it. He left early! Then he said: hello. "
           "这是一个没有标点符号的很长很长的句子它一直写下去直到超过四十一个字符的窗口为止还没有结"
           "束"
           "“你来了吗？”他问。①号选手准备好了…… "
           "The quick brown fox jumps over the lazy dog, again and again, until it tires. ";
}

std::string MixedText(int blocks) {
    std::string text;
    for (int i = 0; i < blocks; ++i) text += MixedBlock();
    return text;
}

void BM_TextPasses(benchmark::State& state) {
    const std::string text = MixedText(static_cast<int>(state.range(0)));
    int32_t status = 0;
    for (auto _ : state) {
        TextSegment segment;
        segment.Text = text;
        const std::vector<TextSegment*> segments{&segment};
        DoCharacterNorm(segments, &status);
        DoBreakInsertion(segments, &status);
        FragmentList fragments;
        DoSentenceSeparator(SeparatorLanguage{kPinYin}, segments, &fragments, &status);
        benchmark::DoNotOptimize(fragments.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TextPasses)->Arg(4)->Arg(64);

void BM_SentenceSeparator(benchmark::State& state) {
    TextSegment segment;
    segment.Text = MixedText(static_cast<int>(state.range(1)));
    const std::vector<TextSegment*> segments{&segment};
    int32_t status = 0;
    DoCharacterNorm(segments, &status);
    DoBreakInsertion(segments, &status);
    const SeparatorLanguage language{static_cast<int32_t>(state.range(0))};
    for (auto _ : state) {
        FragmentList fragments;
        DoSentenceSeparator(language, segments, &fragments, &status);
        benchmark::DoNotOptimize(fragments.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(segment.Text.size()));
}
BENCHMARK(BM_SentenceSeparator)->Args({kPinYin, 4})->Args({kPinYin, 64})->Args({kEnglish, 64});

// Latin sentences found by rescanning every remainder from its start.
void BM_LatinRescan(benchmark::State& state) {
    TextSegment segment;
    segment.Text = MixedText(static_cast<int>(state.range(0)));
    const std::vector<TextSegment*> segments{&segment};
    int32_t status = 0;
    DoCharacterNorm(segments, &status);
    DoBreakInsertion(segments, &status);
    for (auto _ : state) {
        std::vector<std::string> sentences;
        std::string rest = segment.Text;
        int32_t cut = 0;
        while (FindSentenceBoundary(rest.c_str(), &cut, nullptr, nullptr, &status)) {
            sentences.push_back(rest.substr(0, cut));
            rest.erase(0, cut);
        }
        benchmark::DoNotOptimize(sentences.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(segment.Text.size()));
}
BENCHMARK(BM_LatinRescan)->Arg(64);

}  // namespace
// range(0) 0: prose of numbers without mark-up, 1: lists, headings, emphasis and subtitle tags.
void BM_PlainTextMarkup(benchmark::State& state) {
    const char* const block =
        state.range(0) == 0
            ? "El tren de las 14:05 llegó con 25 minutos de retraso, y 1.250 pasajeros esperaban. "
              "Quedó 1.º en la carrera de 3 km; su hermano llegó 2º, a -3 grados y con viento. "
            : "## Pasos\n1. Descarga el *archivo*.\n2. Ejecuta el `instalador`.\n"
              "- <i>Hola, ¿cómo estás?</i>\n| a | b |\n|---|---|\n";
    std::string text;
    while (text.size() < 16384) text += block;
    for (auto _ : state) {
        std::string untagged;
        const bool tagged = WithoutSubtitleTags(text, untagged);
        TextSegment segment;
        segment.State.Action = CommonConstants::kActionSpeak;
        segment.Text = WithoutPlainTextMarkup(tagged ? untagged : text);
        segment.SourceText = segment.Text;
        MarkListItemDots({&segment});
        benchmark::DoNotOptimize(segment.ItemDots.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PlainTextMarkup)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
