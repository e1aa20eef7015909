// The mark-up stage of one request: a marked-up news paragraph read into segments, against the
// bare XML parse of the same text, so the ratio shows what the checks before the parse and the
// element walk add; and a text full of references, read as a document and as a refused one's
// text. The size argument is the number of repeated paragraphs.
#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <string>

#include "markup/ssml_reader.h"
#include "markup/ssml_text.h"

namespace {

constexpr char kWav[] = "UklGRiYAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQIAAAAAAA==";

std::string Document(int paragraphs) {
    std::string text = "<speak version=\"1.0\" voice=\"anna\" sampleRate=\"24000\">\n";
    for (int i = 0; i < paragraphs; ++i) {
        text +=
            "  <p>\n"
            "    <s>The council met on <say-as interpret-as=\"date\" format=\"ymd\">2024-03-"
            "05</say-as> and voted <say-as interpret-as=\"cardinal\">12</say-as> to 3.</s>\n"
            "    <s><prosody rate=\"90%\" pitch=\"+5%\">The motion, in the words of the "
            "chair,</prosody><break time=\"300ms\"/><emotion category=\"happy\" "
            "intensity=\"0.8\">passed with ease.</emotion></s>\n"
            "    <s>Read <sub alias=\"World Wide Web\">WWW</sub> as <w role=\"noun\">web</w>, "
            "<phoneme alphabet=\"py\" ph=\"zhong1\">\xE4\xB8\xAD</phoneme>.</s>\n"
            "  </p>\n"
            "  <audio src=\"" +
            std::string(kWav) + "\" clipBegin=\"100ms\"/>\n";
    }
    return text + "</speak>\n";
}

void BM_ReadSsml(benchmark::State& state) {
    const std::string text = Document(static_cast<int>(state.range(0)));
    TextProcessor processor;
    for (auto _ : state) {
        processor.Reset();
        benchmark::DoNotOptimize(ParseRequestText(processor, text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A page of text full of references of every kind HTML reads (names with and without their ';',
// numbers with and without it, Windows-1252's), read as a document and, refused, as its text.
std::string ReferenceDocument(int paragraphs) {
    std::string text = "<speak>\n";
    for (int i = 0; i < paragraphs; ++i) {
        text +=
            "  <p>Caf&eacute; &amp; cr&egrave;me&nbsp;br&ucirc;l&eacute;e &mdash; Smith &amp Sons, "
            "&copy 2024, Don&#146;t &#39;quote&#39s&#x2019; &#XA9; &lt;tag&gt; &hellip; R&D, "
            "&notit; &co; 5&#x20AC</p>\n";
    }
    return text + "</speak>\n";
}

void BM_ReadReferences(benchmark::State& state) {
    const std::string text = ReferenceDocument(static_cast<int>(state.range(0)));
    TextProcessor processor;
    for (auto _ : state) {
        processor.Reset();
        benchmark::DoNotOptimize(ParseRequestText(processor, text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ReadReferencesAsText(benchmark::State& state) {
    const std::string text = ReferenceDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(MarkupTextOnly(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The reference: TinyXML's parse alone, as the reader calls it.
void BM_ParseXmlOnly(benchmark::State& state) {
    const std::string text = Document(static_cast<int>(state.range(0)));
    TiXmlBase::SetCondenseWhiteSpace(false);
    for (auto _ : state) {
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        benchmark::DoNotOptimize(document.Error());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ReadSsml)->Arg(1)->Arg(50);
BENCHMARK(BM_ReadReferences)->Arg(50);
BENCHMARK(BM_ReadReferencesAsText)->Arg(50);
BENCHMARK(BM_ParseXmlOnly)->Arg(1)->Arg(50);

}  // namespace

BENCHMARK_MAIN();
