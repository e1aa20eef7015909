// gen_tacotron_symbols from end to end on long texts of the letter-reading languages (Spanish,
// Russian, German, French, Italian, Portuguese: prose full of numbers as each writes them), over
// the demo's resources: mark-up stage, normalisation, sentence cutting, the byte analyser and the
// byte layout. Throughput is counted in characters (code points) of the input. The formatter's
// share is measured apart, on the phone layout.
//
// English runs through Festival: gen_tacotron_symbols on American English, beside
// frontend_process_string alone and Festival's own front end (its modules from Text to PostLex,
// called through its Scheme) on the same lines, one utterance per line.
//
// Mandarin (the demo's small pinyin record) runs gen_tacotron_symbols and fast_word_seg beside the
// word segmenter alone on the same text, and beside espeak-ng's Mandarin front end (voice "cmn",
// text to phonemes, clause by clause) on the same text.
//
// Real text (bench/make_corpora.py, from Debian's fortune packages; not kept in the repository):
// Chinese prose with the Latin words it holds through gen_tacotron_symbols with the Mandarin
// record built from the public word lists (tools/make_mandarin_resources.py), beside espeak-ng's
// cmn on the same lines, with and without the lines that hold Latin letters; English prose
// through gen_tacotron_symbols beside Festival's own front end, line by line, as Festival ships it
// and with the project's setup. Each iteration of ours starts with a fresh analyser; what
// Festival's side keeps for the process (the words of texts read, the lexicon lookups) is kept
// from pass to pass, emptied before every pass, or, for English, emptied of the texts only after
// the lookups of other lines were made (new sentences). A stream of unknown Latin words, each new,
// shows whether a word costs more after thousands of others. The step profile times each Festival
// module per call, for the English lines, the English prose with numbers and the Latin runs of the
// Mandarin corpus, on the analysers' road and on Festival's own front end. bench/dump_readings.py
// writes what the engine makes of every corpus line, to compare two builds byte for byte.
//
// Cantonese and Sichuanese (the demo's small dialect records) run gen_tacotron_symbols on texts of
// the Mandarin text's length, beside it.
//
// Russian, Arabic and Korean also run gen_tacotron_symbols paragraph by paragraph on prose whose
// numbers stand at the density of everyday text (bench/make_corpora.py writes it), as do
// Vietnamese, Thai, Indonesian, Malay and Filipino.
//
// The check of a compiled lexicon that selection makes is timed on Festival's two lexicons, and
// the selection of each letters road, first in an engine and again.
//
// Japanese runs beside a plain MeCab parse of the same text with the same dictionary, the
// peer that its analysis starts with, and beside Open JTalk's own pipeline.
#include <benchmark/benchmark.h>
// Open JTalk's headers, for its pipeline alone; the passes' headers need the handles' first.
#include <jpcommon.h>
#include <mecab.h>
#include <njd.h>
// The passes.
#include <mecab2njd.h>
#include <njd2jpcommon.h>
#include <njd_set_accent_phrase.h>
#include <njd_set_accent_type.h>
#include <njd_set_digit.h>
#include <njd_set_long_vowel.h>
#include <njd_set_pronunciation.h>
#include <njd_set_unvoiced_vowel.h>
#include <text2mecab.h>
// The Mandarin peer.
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "externals/festival_frontend/festival_modules.h"
#include "module/engine.h"
#include "module/language/language_record.h"
#include "module/symbol_format.h"

// Festival's utterance modules that the entry point runs, for the step profile.
LISP FT_Token_POS_Utt(LISP utt);
LISP FT_English_Token_Utt(LISP utt);
LISP FT_Classic_POS_Utt(LISP utt);
LISP FT_Classic_Word_Utt(LISP utt);

namespace {

const char kResources[] = KELPIE_BINARY_DIR "/bench/demo_resources";
const char kRealMandarinResources[] = KELPIE_MANDARIN_REAL_RESOURCES;
const char kCorpusDir[] = KELPIE_BENCH_CORPUS_DIR;

const char* const kSpanish[] = {
    "El tren de las 14:05 llegó con 25 minutos de retraso, y 1.250 pasajeros esperaban en el "
    "andén. ",
    "¿Cuánto cuesta? Cuesta 25,50 € con el 15 % de descuento, o $40 en la otra tienda. ",
    "Quedó 1.º en la carrera de 3 km; su hermano llegó 2º, a -3 grados y con viento. ",
    "Tom & Jerry viven en la calle #12, y su correo es tom @ casa. ",
    "La reunión empezó a las 9:30 y terminó a las 11:45, después de 2 horas de debate. ",
};

const char* const kRussian[] = {
    "Поезд № 7 уходит в 9:45, а следующий прибывает в 10:15 на третий путь. ",
    "Было -12 градусов, стало 3,5; вчера 2 + 2 = 4, сегодня тоже. ",
    "Кошки & собаки живут в доме 15 уже 20 лет, и никто не жалуется. ",
};

const char* const kGerman[] = {
    "Der Zug um 7:45 Uhr kam am 31.01.2027 mit 25 Minuten Verspätung, und 48 000 Fans warteten. ",
    "Was kostet das? Es kostet 25,50 € mit 15 % Rabatt, z. B. im 2. Stock, Tel. 089 2345678. ",
    "Köln siegte 2:0; geöffnet ist Mo-Fr 8-17 Uhr, bei -3 °C und 3 km Weg seit 1962. ",
    "Die Sitzung begann um 9:30 Uhr und endete um 11:45 Uhr, nach 2 Stunden Debatte. ",
};

const char* const kFrench[] = {
    "Le train de 14h05 est arrivé le 1er juillet avec 25 minutes de retard, et 1 250 passagers. ",
    "Combien ça coûte ? Ça coûte 25,50 € avec 15 % de remise, au 2e étage, au 01 23 45 67 89. ",
    "Paris a gagné 2-0 au XXIe siècle ; il pèse 70 kg, mesure 1,80 m et fait -3 °C. ",
    "La réunion a commencé à 9h30 et s'est terminée à 11h45, après 2 heures de débat. ",
};

const char* const kItalian[] = {
    "Il treno delle 14:05 è arrivato il 31/01/2027 con 25 minuti di ritardo, e 48 000 persone. ",
    "Quanto costa? Costa 25,50 € con il 15 % di sconto, al 2° piano, tel. 02 1234 5678. ",
    "La Juve ha vinto 2-0 nel XXI secolo; pesa 70 kg, è alto 1,80 m e fa -3 °C. ",
    "La riunione è iniziata alle 9:30 ed è finita alle 11:45, dopo 2 ore di dibattito. ",
};

const char* const kPortuguese[] = {
    "O comboio das 14h05 chegou a 31/01/2027 com 25 minutos de atraso, e 48 000 pessoas. ",
    "Quanto custa? Custa 25,50 € com 15 % de desconto, no 2.º andar, telefone 912 345 678. ",
    "O Benfica ganhou 2-0 no século XXI; pesa 70 kg, mede 1,80 m e estão -3 °C. ",
    "A reunião começou às 9h30 e terminou às 11h45, depois de 2 horas de debate. ",
};

const char* const kEnglish[] = {
    "The train from the north arrived twenty minutes late, and the platform was crowded.\n",
    "How much does it cost? It costs less than the one in the other shop.\n",
    "She came first in the race, and her brother finished a little behind her.\n",
    "The meeting started in the morning and ended after two hours of debate.\n",
};

const char* const kJapanese[] = {
    "今日は、良い天気です。",
    "駅まで歩いて三分ですが、雨の日はバスに乗ります。",
    "私は学生で、毎朝七時に起きて図書館へ行きます。",
    "東京の会議は午後二時に始まり、四時に終わりました。",
};

const char* const kMandarin[] = {
    "你好，展览馆。",
    "我爱中国。",
    "银行在北京，很好。",
    "你好世界！",
    "老鼠买一起中国。",
    "今天天气不错但是我们明天去上海。",
    "我们学习汉语，老师说我们不错。",
    "所以我不喝茶。",
};

// Sentences of the dialects' own words; the texts are as long as the Mandarin one.
const char* const kCantonese[] = {
    "你好，世界。", "我係香港人。", "你好世界！", "香港人，你好。", "我係人。",
};

const char* const kSichuanese[] = {
    "你好，世界。", "我很巴适。", "你好世界！", "世界很安逸。", "我很好。",
};

template <std::size_t N>
std::string LongText(const char* const (&sentences)[N], std::size_t min_bytes) {
    std::string text;
    while (text.size() < min_bytes) {
        for (const char* sentence : sentences) text += sentence;
    }
    return text;
}

int64_t CodePoints(const std::string& text) {
    int64_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// An engine on the demo's resources with `language` selected; its own lines on standard output
// (there are none on success) would only disturb the report.
std::unique_ptr<TtsFrontendEngine> ReadyEngine(const char* language) {
    auto engine = std::make_unique<TtsFrontendEngine>();
    if (!engine->initialize(kResources) || !engine->set_lang_type(language)) return nullptr;
    return engine;
}

void RunSymbols(benchmark::State& state, const char* language, const std::string& text) {
    const auto engine = ReadyEngine(language);
    if (!engine) return state.SkipWithError("the demo's resources do not load");
    if (engine->gen_tacotron_symbols(text.c_str()).empty()) {
        return state.SkipWithError("no symbols");
    }
    for (auto _ : state) {
        std::string symbols = engine->gen_tacotron_symbols(text.c_str());
        benchmark::DoNotOptimize(symbols);
    }
    state.counters["chars/s"] = benchmark::Counter(static_cast<double>(CodePoints(text)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void BM_GenTacotronSymbolsSpanish(benchmark::State& state) {
    RunSymbols(state, "es", LongText(kSpanish, static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_GenTacotronSymbolsSpanish)->Arg(1 << 10)->Arg(1 << 14)->Unit(benchmark::kMillisecond);

void BM_GenTacotronSymbolsRussian(benchmark::State& state) {
    RunSymbols(state, "ru", LongText(kRussian, static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_GenTacotronSymbolsRussian)->Arg(1 << 14)->Unit(benchmark::kMillisecond);

// The other languages of the letters road whose rules read numbers as each writes them.
void BM_GenTacotronSymbolsGerman(benchmark::State& state) {
    RunSymbols(state, "german", LongText(kGerman, static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_GenTacotronSymbolsGerman)->Arg(1 << 14)->Unit(benchmark::kMillisecond);

void BM_GenTacotronSymbolsFrench(benchmark::State& state) {
    RunSymbols(state, "french", LongText(kFrench, static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_GenTacotronSymbolsFrench)->Arg(1 << 14)->Unit(benchmark::kMillisecond);

void BM_GenTacotronSymbolsItalian(benchmark::State& state) {
    RunSymbols(state, "it", LongText(kItalian, static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_GenTacotronSymbolsItalian)->Arg(1 << 14)->Unit(benchmark::kMillisecond);

void BM_GenTacotronSymbolsPortuguese(benchmark::State& state) {
    RunSymbols(state, "portuguese",
               LongText(kPortuguese, static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_GenTacotronSymbolsPortuguese)->Arg(1 << 14)->Unit(benchmark::kMillisecond);

void BM_GenTacotronSymbolsJapanese(benchmark::State& state) {
    RunSymbols(state, "japanese", LongText(kJapanese, static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_GenTacotronSymbolsJapanese)->Arg(1 << 12)->Unit(benchmark::kMillisecond);

void BM_GenTacotronSymbolsMandarin(benchmark::State& state) {
    RunSymbols(state, "zhcn", LongText(kMandarin, static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_GenTacotronSymbolsMandarin)->Arg(1 << 15)->Unit(benchmark::kMillisecond);

void BM_GenTacotronSymbolsCantonese(benchmark::State& state) {
    RunSymbols(state, "cantonese", LongText(kCantonese, static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_GenTacotronSymbolsCantonese)->Arg(1 << 15)->Unit(benchmark::kMillisecond);

void BM_GenTacotronSymbolsSichuanese(benchmark::State& state) {
    RunSymbols(state, "sichuan", LongText(kSichuanese, static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_GenTacotronSymbolsSichuanese)->Arg(1 << 15)->Unit(benchmark::kMillisecond);

void BM_FastWordSegMandarin(benchmark::State& state) {
    const auto engine = ReadyEngine("zhcn");
    if (!engine) return state.SkipWithError("the demo's resources do not load");
    const std::string text = LongText(kMandarin, static_cast<std::size_t>(state.range(0)));
    if (engine->fast_word_seg(text.c_str()).empty()) return state.SkipWithError("no answer");
    for (auto _ : state) {
        std::string answer = engine->fast_word_seg(text.c_str());
        benchmark::DoNotOptimize(answer);
    }
    state.counters["chars/s"] = benchmark::Counter(static_cast<double>(CodePoints(text)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FastWordSegMandarin)->Arg(1 << 15)->Unit(benchmark::kMillisecond);

// The record's word segmenter alone over the same text, in one call.
void BM_SegmentAloneMandarin(benchmark::State& state) {
    const auto engine = ReadyEngine("zhcn");
    const LanguageRecord* record = nullptr;
    if (engine) {
        for (const LanguageRecord& candidate : engine->language_data()->Records) {
            if (candidate.TypeId == 5) record = &candidate;
        }
    }
    if (record == nullptr || record->Segmenter == nullptr) {
        return state.SkipWithError("the demo's resources do not load");
    }
    const std::string text = LongText(kMandarin, static_cast<std::size_t>(state.range(0)));
    ws::SegResult* result = record->Segmenter->CreateSegResult();
    for (auto _ : state) {
        const int rc = record->Segmenter->Segment(text.data(), static_cast<uint32_t>(text.size()),
                                                  ws::kEncodingUtf8, 0x20000, nullptr, result);
        benchmark::DoNotOptimize(rc);
    }
    record->Segmenter->ReleaseSegResult(result);
    state.counters["chars/s"] = benchmark::Counter(static_cast<double>(CodePoints(text)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SegmentAloneMandarin)->Arg(1 << 15)->Unit(benchmark::kMillisecond);

void BM_EspeakTextToPhonemesMandarin(benchmark::State& state) {
    static const bool ready = espeak_Initialize(AUDIO_OUTPUT_RETRIEVAL, 0, nullptr, 0) > 0 &&
                              espeak_SetVoiceByName("cmn") == EE_OK;
    if (!ready) return state.SkipWithError("espeak-ng has no voice cmn");
    const std::string text = LongText(kMandarin, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const void* at = text.c_str();
        std::size_t phonemes = 0;
        while (at != nullptr) {
            const char* clause = espeak_TextToPhonemes(&at, espeakCHARS_UTF8, 0);
            if (clause != nullptr) phonemes += std::strlen(clause);
        }
        benchmark::DoNotOptimize(phonemes);
    }
    state.counters["chars/s"] = benchmark::Counter(static_cast<double>(CodePoints(text)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EspeakTextToPhonemesMandarin)->Arg(1 << 15)->Unit(benchmark::kMillisecond);

MeCab::Model* JapaneseModel() {
    const std::string dir = std::string(kResources) + "/jprsc";
    std::vector<std::string> arguments = {"mecab", "-d", dir, "-r", dir + "/dicrc"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    return MeCab::createModel(static_cast<int>(argv.size()), argv.data());
}

std::vector<std::string> JapaneseSentences(const std::string& text) {
    std::vector<std::string> sentences;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("。", at);
        end = end == std::string::npos ? text.size() : end + std::strlen("。");
        sentences.push_back(text.substr(at, end - at));
        at = end;
    }
    return sentences;
}

// MeCab alone on the same text, with the demo's dictionary and its dicrc, sentence by sentence
// as the analyser hands them over.
void BM_MecabParseJapanese(benchmark::State& state) {
    const std::unique_ptr<MeCab::Model> model(JapaneseModel());
    if (!model) return state.SkipWithError("the demo's dictionary does not load");
    const std::unique_ptr<MeCab::Tagger> tagger(model->createTagger());
    const std::unique_ptr<MeCab::Lattice> lattice(model->createLattice());
    const std::string text = LongText(kJapanese, static_cast<std::size_t>(state.range(0)));
    const std::vector<std::string> sentences = JapaneseSentences(text);
    for (auto _ : state) {
        for (const std::string& sentence : sentences) {
            lattice->set_sentence(sentence.c_str());
            if (!tagger->parse(lattice.get())) return state.SkipWithError("MeCab failed");
            std::size_t features = 0;
            for (const MeCab::Node* node = lattice->bos_node(); node; node = node->next) {
                features += std::strlen(node->feature);
            }
            benchmark::DoNotOptimize(features);
        }
    }
    state.counters["chars/s"] = benchmark::Counter(static_cast<double>(CodePoints(text)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MecabParseJapanese)->Arg(1 << 12)->Unit(benchmark::kMillisecond);

// Open JTalk's own text processing on the same sentences, as its program runs it: one tagger and
// lattice for all, and the full-context label made.
void BM_OpenJTalkPipelineJapanese(benchmark::State& state) {
    const std::unique_ptr<MeCab::Model> model(JapaneseModel());
    if (!model) return state.SkipWithError("the demo's dictionary does not load");
    const std::unique_ptr<MeCab::Tagger> tagger(model->createTagger());
    const std::unique_ptr<MeCab::Lattice> lattice(model->createLattice());
    Mecab mecab;
    Mecab_initialize(&mecab);
    mecab.model = model.get();
    mecab.tagger = tagger.get();
    mecab.lattice = lattice.get();
    NJD njd;
    NJD_initialize(&njd);
    JPCommon jpcommon;
    JPCommon_initialize(&jpcommon);
    const std::string text = LongText(kJapanese, static_cast<std::size_t>(state.range(0)));
    const std::vector<std::string> sentences = JapaneseSentences(text);
    std::vector<char> buffer;
    for (auto _ : state) {
        for (const std::string& sentence : sentences) {
            buffer.assign(3 * sentence.size() + 3, 0);
            text2mecab(buffer.data(), sentence.c_str());
            Mecab_analysis(&mecab, buffer.data());
            mecab2njd(&njd, Mecab_get_feature(&mecab), Mecab_get_size(&mecab));
            njd_set_pronunciation(&njd);
            njd_set_digit(&njd);
            njd_set_accent_phrase(&njd);
            njd_set_accent_type(&njd);
            njd_set_unvoiced_vowel(&njd);
            njd_set_long_vowel(&njd);
            njd2jpcommon(&jpcommon, &njd);
            JPCommon_make_label(&jpcommon);
            benchmark::DoNotOptimize(JPCommon_get_label_size(&jpcommon));
            JPCommon_refresh(&jpcommon);
            NJD_refresh(&njd);
            Mecab_refresh(&mecab);
        }
    }
    JPCommon_clear(&jpcommon);
    NJD_clear(&njd);
    Mecab_refresh(&mecab);
    state.counters["chars/s"] = benchmark::Counter(static_cast<double>(CodePoints(text)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpenJTalkPipelineJapanese)->Arg(1 << 12)->Unit(benchmark::kMillisecond);

void BM_GenTacotronSymbolsEnglish(benchmark::State& state) {
    RunSymbols(state, "enus", LongText(kEnglish, 1 << 12));
}
BENCHMARK(BM_GenTacotronSymbolsEnglish)->Unit(benchmark::kMillisecond);

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Runs `per_line` on each line of the English text under the Festival lock, Festival started
// from the demo's resources.
template <typename PerLine>
void RunFestivalLines(benchmark::State& state, PerLine per_line) {
    if (!ReadyEngine("enus")) return state.SkipWithError("the demo's resources do not load");
    const std::string text = LongText(kEnglish, 1 << 12);
    const std::vector<std::string> lines = Lines(text);
    for (auto _ : state) {
        festival_frontend::FestivalLock lock;
        for (const std::string& line : lines) {
            if (!per_line(line)) return state.SkipWithError("Festival failed");
        }
    }
    state.counters["chars/s"] = benchmark::Counter(static_cast<double>(CodePoints(text)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FrontendProcessString(benchmark::State& state) {
    RunFestivalLines(state, [](const std::string& line) {
        frontend_utt_node* head =
            festival_frontend::frontend_process_string(line.c_str(), "americanenglish");
        festival_frontend::free_utt_list(head);
        return head != nullptr;
    });
}
BENCHMARK(BM_FrontendProcessString)->Unit(benchmark::kMillisecond);

// The module methods that a voice would set, for Festival's own front end.
const char kFestivalVoiceMethods[] =
    "(begin (require 'pauses) (require 'postlex) "
    "(Parameter.set 'Token_Method 'Token_English) "
    "(Parameter.set 'POS_Method Classic_POS) "
    "(Parameter.set 'Phrasify_Method Classic_Phrasify) "
    "(Parameter.set 'Word_Method Classic_Word) "
    "(Parameter.set 'Pause_Method 'Classic_Pauses) "
    "(Parameter.set 'Int_Method Intonation_Tree) "
    "(Parameter.set 'PostLex_Method 'Classic_PostLex))";

// Festival's own front end: an utterance of type Text through its modules up to PostLex, with
// the module methods that a voice would set.
void BM_FestivalOwnFrontEnd(benchmark::State& state) {
    {
        festival_frontend::FestivalLock lock;
        festival_frontend::EvalScheme(kFestivalVoiceMethods);
    }
    RunFestivalLines(state, [](const std::string& line) {
        const std::string call = "(let ((u (Utterance Text \"" + line +
                                 "\"))) (select_language 'americanenglish) (Initialize u) "
                                 "(Text u) (Token_POS u) (Token u) (POS u) (Phrasify u) (Word u) "
                                 "(Pauses u) (Intonation u) (PostLex u) t)";
        return festival_frontend::EvalScheme(call.c_str());
    });
}
BENCHMARK(BM_FestivalOwnFrontEnd)->Unit(benchmark::kMillisecond);

// The lines of a corpus file; `latin` 0 keeps only the lines without Latin letters, and at most
// `limit` lines are kept (0: all).
std::vector<std::string> CorpusLines(const char* name, int latin = 1, std::size_t limit = 0) {
    std::ifstream in(std::string(kCorpusDir) + "/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line) && (limit == 0 || lines.size() < limit);) {
        const bool has_latin = std::any_of(line.begin(), line.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
        if (!line.empty() && (latin != 0 || !has_latin)) lines.push_back(line);
    }
    return lines;
}

int64_t CodePoints(const std::vector<std::string>& lines) {
    int64_t count = 0;
    for (const std::string& line : lines) count += CodePoints(line);
    return count;
}

void CountCharacters(benchmark::State& state, const std::vector<std::string>& lines) {
    state.counters["chars/s"] = benchmark::Counter(static_cast<double>(CodePoints(lines)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// What a corpus pass starts with, besides a fresh analyser. kWarm: all that Festival's side kept of
// earlier passes (the words of the texts read, the lexicon lookups). kCold: nothing of it, as for
// text never seen. kNewText: the lexicon lookups of other lines of the corpus, but none of the
// texts read, as for new sentences in a process that has read others.
enum class Pass { kWarm, kCold, kNewText };

// gen_tacotron_symbols line by line; the lines (kWarm) or `others` (kNewText) are read once
// before. Each pass has an analyser of its own, unless `same_analyser`: then the passes share one,
// and time the reading of the lines alone (a selection that compiles the rules again, as it did
// before they were kept, leaves no cold code or data in the passes).
void RunCorpusSymbols(benchmark::State& state, const char* resources, const char* language,
                      const std::vector<std::string>& lines, Pass pass,
                      const std::vector<std::string>& others = {}, bool same_analyser = false) {
    if (lines.empty()) return state.SkipWithError("no corpus (bench/make_corpora.py makes it)");
    auto engine = std::make_unique<TtsFrontendEngine>();
    if (!engine->initialize(resources) || !engine->set_lang_type(language)) {
        return state.SkipWithError("the resources do not load");
    }
    // Warm passes start from a pass of their own, whatever ran before.
    for (const std::string& line : pass == Pass::kNewText ? others
                                   : pass == Pass::kWarm  ? lines
                                                          : std::vector<std::string>{}) {
        engine->gen_tacotron_symbols(line.c_str());
    }
    for (auto _ : state) {
        // Selecting the language it has keeps the analyser: another one first.
        state.PauseTiming();
        bool fresh =
            same_analyser || (engine->set_lang_type("es") && engine->set_lang_type(language));
        {
            festival_frontend::FestivalLock lock;
            // Any outside evaluation empties all that Festival's side keeps.
            if (pass == Pass::kCold) fresh = fresh && festival_frontend::EvalScheme("t");
            if (pass == Pass::kNewText) festival_frontend::frontend_forget_readings();
        }
        state.ResumeTiming();
        if (!fresh) return state.SkipWithError("selection failed");
        for (const std::string& line : lines) {
            std::string symbols = engine->gen_tacotron_symbols(line.c_str());
            benchmark::DoNotOptimize(symbols);
        }
    }
    CountCharacters(state, lines);
}

// The Mandarin corpora: range(1) 0 is all of fortunes-zh, 1 its prose file alone; range(0) 0 keeps
// only the lines without Latin letters.
std::vector<std::string> MandarinCorpusLines(const benchmark::State& state) {
    return CorpusLines(state.range(1) == 0 ? "mandarin.txt" : "mandarin-prose.txt",
                       static_cast<int>(state.range(0)));
}

void BM_CorpusMandarinSymbols(benchmark::State& state) {
    RunCorpusSymbols(state, kRealMandarinResources, "zhcn", MandarinCorpusLines(state),
                     static_cast<Pass>(state.range(2)));
}
// range(2): the pass, 0 warm, 1 cold.
BENCHMARK(BM_CorpusMandarinSymbols)
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({0, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond);

// Prose with numbers at the density of everyday text (bench/make_corpora.py writes it), one
// paragraph a call, on the letters roads whose languages no Debian text package holds. range(1)
// 1: one analyser for every pass.
void BM_CorpusNumberProse(benchmark::State& state) {
    static const char* const kAliases[] = {"ru",   "arabic", "korean",     "vietnamese",
                                           "thai", "malay",  "indonesian", "filipino"};
    const char* const alias = kAliases[state.range(0)];
    state.SetLabel(alias);
    RunCorpusSymbols(state, kResources, alias,
                     CorpusLines((std::string(alias) + "-numbers.txt").c_str()), Pass::kWarm, {},
                     state.range(1) == 1);
}
BENCHMARK(BM_CorpusNumberProse)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_CorpusMandarinEspeak(benchmark::State& state) {
    static const bool ready = espeak_Initialize(AUDIO_OUTPUT_RETRIEVAL, 0, nullptr, 0) > 0 &&
                              espeak_SetVoiceByName("cmn") == EE_OK;
    if (!ready) return state.SkipWithError("espeak-ng has no voice cmn");
    const std::vector<std::string> lines = MandarinCorpusLines(state);
    if (lines.empty()) return state.SkipWithError("no corpus (bench/make_corpora.py makes it)");
    for (auto _ : state) {
        for (const std::string& line : lines) {
            const void* at = line.c_str();
            std::size_t phonemes = 0;
            while (at != nullptr) {
                const char* clause = espeak_TextToPhonemes(&at, espeakCHARS_UTF8, 0);
                if (clause != nullptr) phonemes += std::strlen(clause);
            }
            benchmark::DoNotOptimize(phonemes);
        }
    }
    CountCharacters(state, lines);
}
BENCHMARK(BM_CorpusMandarinEspeak)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

constexpr std::size_t kEnglishCorpusLines = 400;

void BM_CorpusEnglishSymbols(benchmark::State& state) {
    const std::vector<std::string> all = CorpusLines("english.txt");
    const std::size_t measured = std::min(all.size(), kEnglishCorpusLines);
    RunCorpusSymbols(state, kResources, "enus",
                     std::vector<std::string>(all.begin(), all.begin() + measured),
                     static_cast<Pass>(state.range(0)),
                     std::vector<std::string>(all.begin() + measured, all.end()));
}
// The pass: 0 warm, 1 cold, 2 new sentences.
BENCHMARK(BM_CorpusEnglishSymbols)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A Scheme string literal of `text`.
std::string SchemeString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// Festival's letter-to-sound scratch utterance as Festival ships it: the project's setup replaces
// it with one that leaves the collector less to walk. Festival's own file defines it again; the
// project's form is put back at once. Call under the lock.
bool KeepStockLetterUtterance() {
    static const bool kept = festival_frontend::EvalScheme(
        "(begin (set! kelpie_make_let_utt make_let_utt) "
        "(load (path-append datadir \"lts.scm\")) "
        "(set! stock_make_let_utt make_let_utt) "
        "(set! make_let_utt kelpie_make_let_utt) t)");
    return kept;
}

// Festival's own front end on `lines`: an utterance of type Text through its modules up to
// PostLex, with the module methods that a voice would set; `stock` runs it as Festival ships it
// (its own letter-to-sound scratch utterance and token rules, no lexicon memo), else with the
// project's setup and shortcuts.
void RunFestivalOwnLines(benchmark::State& state, const std::vector<std::string>& lines,
                         bool stock) {
    if (!ReadyEngine("enus")) return state.SkipWithError("the demo's resources do not load");
    if (lines.empty()) return state.SkipWithError("no corpus (bench/make_corpora.py makes it)");
    std::vector<std::string> calls;
    for (const std::string& line : lines) {
        calls.push_back("(let ((u (Utterance Text " + SchemeString(line) +
                        "))) (select_language 'americanenglish) (Initialize u) (Text u) "
                        "(Token_POS u) (Token u) (POS u) (Phrasify u) (Word u) (Pauses u) "
                        "(Intonation u) (PostLex u) t)");
    }
    festival_frontend::FestivalLock lock;
    if (!festival_frontend::EvalScheme(kFestivalVoiceMethods) || !KeepStockLetterUtterance()) {
        return state.SkipWithError("Festival's modules are not there");
    }
    if (stock) {
        festival_frontend::EvalScheme("(set! make_let_utt stock_make_let_utt)");
        festival_frontend::EnableFestivalShortcuts(false);
    }
    bool failed = false;
    for (auto _ : state) {
        for (const std::string& call : calls)
            failed = failed || !festival_frontend::EvalScheme(call.c_str());
        if (failed) break;
    }
    if (stock) {
        festival_frontend::EvalScheme("(set! make_let_utt kelpie_make_let_utt)");
        festival_frontend::EnableFestivalShortcuts(true);
    }
    if (failed) return state.SkipWithError("Festival failed");
    CountCharacters(state, lines);
}

// The fortune lines through Festival's own front end; range(0) 0 as Festival ships it, 1 with
// the project's setup and shortcuts.
void BM_CorpusEnglishFestivalOwn(benchmark::State& state) {
    RunFestivalOwnLines(state, CorpusLines("english.txt", 1, kEnglishCorpusLines),
                        state.range(0) == 0);
}
BENCHMARK(BM_CorpusEnglishFestivalOwn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// English prose with numbers at everyday density (bench/make_corpora.py writes it), a paragraph a
// call, as new text: each pass starts with none of its texts' readings kept, the lexicon lookups
// of the fortune lines and of the passes before made (range(0) 2); 0 keeps the readings (warm), 1
// keeps nothing (cold). Set beside Festival's own front end on the same paragraphs.
void BM_CorpusEnglishNumbers(benchmark::State& state) {
    const std::vector<std::string> lines = CorpusLines("enus-numbers.txt");
    RunCorpusSymbols(state, kResources, state.range(1) == 0 ? "enus" : "engb", lines,
                     static_cast<Pass>(state.range(0)), CorpusLines("english.txt"));
    state.counters["paragraphs/s"] = benchmark::Counter(
        static_cast<double>(lines.size()), benchmark::Counter::kIsIterationInvariantRate);
}
// range(1): 0 American, 1 British.
BENCHMARK(BM_CorpusEnglishNumbers)
    ->Args({2, 0})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);

// Festival's own front end on the same paragraphs: range(0) 0 as Festival ships it, 1 with the
// project's setup and shortcuts.
void BM_CorpusEnglishNumbersFestivalOwn(benchmark::State& state) {
    const std::vector<std::string> lines = CorpusLines("enus-numbers.txt");
    RunFestivalOwnLines(state, lines, state.range(0) == 0);
    state.counters["paragraphs/s"] = benchmark::Counter(
        static_cast<double>(lines.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CorpusEnglishNumbersFestivalOwn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The check of a compiled lexicon when the setup names it (CompiledLexiconProblem): every line of
// the CMU lexicon (range(0) 0) or the part-of-speech lexicon (1) as Debian ships them.
void BM_CompiledLexiconCheck(benchmark::State& state) {
    const char* path = state.range(0) == 0 ? "/usr/share/festival/dicts/cmu/cmudict-0.4.out"
                                           : "/usr/share/festival/dicts/wsj.wp39.poslexR";
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.empty()) return state.SkipWithError("no Festival lexicon");
    for (auto _ : state) {
        if (festival_frontend::CompiledLexiconProblem(bytes)) {
            return state.SkipWithError("the lexicon is refused");
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_CompiledLexiconCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The Latin runs of the Mandarin corpus, as the Mandarin analyser hands them to English: each
// longest stretch of printable ASCII that holds a letter, trimmed of spaces.
std::vector<std::string> LatinRuns(const std::vector<std::string>& lines) {
    std::vector<std::string> runs;
    for (const std::string& line : lines) {
        std::size_t at = 0;
        while (at < line.size()) {
            std::size_t end = at;
            while (end < line.size() && line[end] >= 0x20 && line[end] < 0x7f) ++end;
            std::string run = line.substr(at, end - at);
            const std::size_t first = run.find_first_not_of(' ');
            const std::size_t last = run.find_last_not_of(' ');
            if (first != std::string::npos) run = run.substr(first, last - first + 1);
            if (std::any_of(run.begin(), run.end(), [](char c) { return std::isalpha(c) != 0; })) {
                runs.push_back(run);
            }
            at = end;
            while (at < line.size() && !(line[at] >= 0x20 && line[at] < 0x7f)) ++at;
        }
    }
    return runs;
}

// The profile of one Festival call, step by step, in microseconds per call: the analysers' steps
// as frontend_read_words takes them (language selection, token utterance, then each module up to
// the lexicon; the lookups go through the memo as there) and Festival's
// own front end's modules as its Scheme calls them. range(0): 0 the English corpus lines, 1 the
// Latin runs of the Mandarin corpus, 2 the paragraphs of English prose with numbers.
struct StepTimes {
    std::vector<std::pair<const char*, double>> steps;
    void Add(std::size_t i, const char* name, double ns) {
        if (steps.size() <= i) steps.emplace_back(name, 0.0);
        steps[i].second += ns;
    }
};

template <typename Step>
double Nanoseconds(Step step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

std::vector<std::string> ProfileLines(const benchmark::State& state) {
    switch (state.range(0)) {
        case 0:
            return CorpusLines("english.txt", 1, kEnglishCorpusLines);
        case 1:
            return LatinRuns(CorpusLines("mandarin.txt"));
        default:
            return CorpusLines("enus-numbers.txt");
    }
}

void ReportSteps(benchmark::State& state, const StepTimes& times, std::size_t calls) {
    for (const auto& [name, ns] : times.steps) {
        state.counters[name] = ns / 1000.0 / static_cast<double>(calls);
    }
}

struct RoadProfile {
    const std::vector<std::string>* lines;
    StepTimes* times;
};

void ProfileOwnRoad(void* context) {
    auto* profile = static_cast<RoadProfile*>(context);
    static LISP utts = NIL;
    static const bool protected_once = (gc_protect(&utts), true);
    (void)protected_once;
    StepTimes& t = *profile->times;
    for (const std::string& line : *profile->lines) {
        t.Add(0, "select", Nanoseconds([] { festival_init_lang("americanenglish"); }));
        t.Add(1, "utterance",
              Nanoseconds([&] { utts = festival_frontend::tts_string_raw(line.c_str()); }));
        if (utts == NIL) continue;
        LISP u = car(utts);
        t.Add(2, "Token_POS", Nanoseconds([&] { u = FT_Token_POS_Utt(u); }));
        t.Add(3, "Token", Nanoseconds([&] { u = FT_English_Token_Utt(u); }));
        t.Add(4, "POS", Nanoseconds([&] { u = FT_Classic_POS_Utt(u); }));
        t.Add(5, "Phrasify",
              Nanoseconds([&] { u = festival_frontend::FT_Classic_Phrasify_Utt(u); }));
        t.Add(6, "Word", Nanoseconds([&] { u = FT_Classic_Word_Utt(u); }));
        utterance(u)->clear();
        utts = NIL;
    }
}

void BM_FestivalStepsOwnRoad(benchmark::State& state) {
    if (!ReadyEngine("enus")) return state.SkipWithError("the demo's resources do not load");
    const std::vector<std::string> lines = ProfileLines(state);
    if (lines.empty()) return state.SkipWithError("no corpus (bench/make_corpora.py makes it)");
    StepTimes times;
    RoadProfile profile{&lines, &times};
    festival_frontend::FestivalLock lock;
    if (state.range(1) == 0) {
        // A kept memo starts from a pass of its own, whatever ran before.
        StepTimes untimed;
        RoadProfile warm{&lines, &untimed};
        if (!festival_frontend::RunTrapped(ProfileOwnRoad, &warm)) {
            return state.SkipWithError("Festival failed");
        }
    }
    for (auto _ : state) {
        if (state.range(1) != 0) {
            state.PauseTiming();
            festival_frontend::MemoClearLexicon();
            state.ResumeTiming();
        }
        if (!festival_frontend::RunTrapped(ProfileOwnRoad, &profile)) {
            return state.SkipWithError("Festival failed");
        }
    }
    ReportSteps(state, times, state.iterations() * lines.size());
}
// range(1) 1: the lexicon memo emptied before every pass.
BENCHMARK(BM_FestivalStepsOwnRoad)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond);

void BM_FestivalStepsOwnFrontEnd(benchmark::State& state) {
    if (!ReadyEngine("enus")) return state.SkipWithError("the demo's resources do not load");
    const std::vector<std::string> lines = ProfileLines(state);
    if (lines.empty()) return state.SkipWithError("no corpus (bench/make_corpora.py makes it)");
    const char* const modules[] = {"Text", "Token_POS", "Token",      "POS",    "Phrasify",
                                   "Word", "Pauses",    "Intonation", "PostLex"};
    std::vector<std::string> creations;
    for (const std::string& line : lines) {
        creations.push_back(
            "(begin (set! kelpie_profile_u (Utterance Text " + SchemeString(line) +
            ")) (select_language 'americanenglish) (Initialize kelpie_profile_u) t)");
    }
    std::vector<std::string> calls;
    for (const char* module : modules) {
        calls.push_back(std::string("(begin (") + module + " kelpie_profile_u) t)");
    }
    festival_frontend::FestivalLock lock;
    if (!festival_frontend::EvalScheme(kFestivalVoiceMethods) || !KeepStockLetterUtterance()) {
        return state.SkipWithError("Festival's modules are not there");
    }
    festival_frontend::EvalScheme("(set! make_let_utt stock_make_let_utt)");
    festival_frontend::EnableFestivalShortcuts(false);
    StepTimes times;
    bool failed = false;
    for (auto _ : state) {
        for (const std::string& creation : creations) {
            times.Add(0, "utterance+select", Nanoseconds([&] {
                          failed |= !festival_frontend::EvalScheme(creation.c_str());
                      }));
            for (std::size_t m = 0; m < calls.size(); ++m) {
                times.Add(m + 1, modules[m], Nanoseconds([&] {
                              failed |= !festival_frontend::EvalScheme(calls[m].c_str());
                          }));
            }
        }
        if (failed) break;
    }
    festival_frontend::EvalScheme("(set! make_let_utt kelpie_make_let_utt)");
    festival_frontend::EnableFestivalShortcuts(true);
    if (failed) return state.SkipWithError("Festival failed");
    ReportSteps(state, times, state.iterations() * lines.size());
}
BENCHMARK(BM_FestivalStepsOwnFrontEnd)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Latin words that no lexicon holds, each new, inside Chinese: the time per word after
// range(0) others were read.
void BM_DistinctUnknownLatinWords(benchmark::State& state) {
    auto engine = std::make_unique<TtsFrontendEngine>();
    if (!engine->initialize(kRealMandarinResources) || !engine->set_lang_type("zhcn")) {
        return state.SkipWithError("the resources do not load");
    }
    static const char kConsonants[] = "bcdfgklmnprstvz";
    static const char kVowels[] = "aeiou";
    int64_t next = 0;
    auto word = [&next] {
        std::string w;
        for (int64_t n = next++, k = 0; k < 5; ++k) {
            w += (k % 2 == 0) ? kConsonants[n % 15] : kVowels[n % 5];
            n /= (k % 2 == 0) ? 15 : 5;
        }
        return "你好" + w + "。";
    };
    for (int64_t i = 0; i < state.range(0); ++i) engine->gen_tacotron_symbols(word().c_str());
    for (auto _ : state) {
        std::string symbols = engine->gen_tacotron_symbols(word().c_str());
        benchmark::DoNotOptimize(symbols);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DistinctUnknownLatinWords)
    ->Arg(0)
    ->Arg(4000)
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);

// The cost of one short call, which a server pays per request.
void BM_GenTacotronSymbolsShort(benchmark::State& state) { RunSymbols(state, "es", "Hola."); }
BENCHMARK(BM_GenTacotronSymbolsShort)->Unit(benchmark::kMicrosecond);

// Servers select the language per request: two selections back and forth per iteration.
void BM_SetLangTypeBackAndForth(benchmark::State& state) {
    const auto engine = ReadyEngine("es");
    if (!engine) return state.SkipWithError("the demo's resources do not load");
    for (auto _ : state) {
        if (!engine->set_lang_type("ru") || !engine->set_lang_type("es")) {
            return state.SkipWithError("a selection failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SetLangTypeBackAndForth)->Unit(benchmark::kMicrosecond);

// The first selection of a letters road in an engine, whose rules are compiled then, and the
// selections of it after another road (range(1) 1), which find them compiled.
void BM_SelectLetterRoad(benchmark::State& state) {
    static const char* const kAliases[] = {"es", "it", "portuguese", "german", "french", "ru"};
    const char* const alias = kAliases[state.range(0)];
    state.SetLabel(alias);
    const bool again = state.range(1) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<TtsFrontendEngine>();
        bool ready = engine->initialize(kResources) && engine->set_lang_type("zhcn");
        if (again) ready = ready && engine->set_lang_type(alias) && engine->set_lang_type("zhcn");
        state.ResumeTiming();
        if (!ready || !engine->set_lang_type(alias)) return state.SkipWithError("selection failed");
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectLetterRoad)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Sentences of 20 words of three syllables of three phones each, as a Mandarin analyser would
// leave them.
struct PhoneSentences {
    std::vector<std::unique_ptr<TextSegment>> segments;
    FragmentList sentences;

    explicit PhoneSentences(int count) {
        segments.push_back(std::make_unique<TextSegment>());
        const std::vector<TextSegment*> list = {segments.back().get()};
        for (int s = 0; s < count; ++s) {
            std::vector<std::unique_ptr<WordItem>> words;
            std::vector<WordItem*> pointers;
            for (int w = 0; w < 20; ++w) {
                auto word = std::make_unique<WordItem>();
                word->SetName("w");
                word->Break = w % 5 == 4 ? 3 : 1;
                word->Pron = std::make_unique<PronList>();
                word->Pron->Count = 3;
                word->Pron->Items = new WordPron[3];
                for (int y = 0; y < 3; ++y) {
                    WordPron& syllable = word->Pron->Items[y];
                    syllable.tone = (w + y) % 5 + 1;
                    syllable.phone_count = 3;
                    syllable.phone_list = new SyllableItem[3];
                    for (int p = 0; p < 3; ++p) {
                        syllable.phone_list[p].PhoneId = p;
                        syllable.phone_list[p].Name = strdup(p == 0 ? "zh" : p == 1 ? "ong" : "_");
                    }
                }
                pointers.push_back(word.get());
                words.push_back(std::move(word));
            }
            auto sentence = std::make_unique<UttFragment>();
            sentence->Init({0, 0}, {0, 0}, list, false);
            int32_t status = 0;
            sentence->SetWords(pointers, &status);
            sentences.push_back(std::move(sentence));
        }
    }
};

void BM_FormatPhoneLayout(benchmark::State& state) {
    const PhoneSentences input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string symbols = FormatSymbolSequence(5, input.sentences);
        benchmark::DoNotOptimize(symbols);
    }
    state.counters["phones/s"] = benchmark::Counter(state.range(0) * 20.0 * 9.0,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FormatPhoneLayout)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
