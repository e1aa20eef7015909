// The text normaliser's step of the general pass (DoTn) with the Mandarin rules of
// language_data/tn/mandarin.tnrules, on a long text that mixes prose with dates, times, money,
// measures, telephone numbers and plain numbers. The reference runs the same rules on PCRE's
// interpreter, without the study data (machine code) that compiling the rules adds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/constants.h"
#include "tn/tn.h"

namespace {

const char* const kSentences[] = {
    "今天是2024年3月5日，气温-5℃，会议在14:30开始。",
    "这件衣服¥199.5，那件$25，增长了12.5%，共3,456,789人。",
    "请拨打13812345678或010-87654321咨询，工作时间9:00到18:00。",
    "我买了2个苹果和5kg大米，跑了3.5km，时速12km/h。",
    "据报道，该公司第3季度营收为1,234.56亿元，同比增长8%，员工人数达到20000人。",
    "The meeting starts at 9:45 in room 1201, bring 3 copies.",
    "他说：“这本书一共有365页，我已经读了一半。”",
    "3+4=7，8×9=72，3/4的学生通过了考试。",
};

// The Mandarin rules as the engine builds them for a task: loaded for the record, then copied;
// `interpreted` drops the study data of the copy's rules.
struct Normaliser {
    TN record;
    TN task;
    bool ready = false;

    explicit Normaliser(bool interpreted) {
        std::FILE* file = std::fopen(KELPIE_TN_BLOCK, "rb");
        if (file == nullptr) return;
        const int32_t loaded = record.LoadFromFile(file);
        std::fclose(file);
        record.SetLanguageName("Chinese");
        int32_t status = -1;
        task.BuildFromRules(&record, &status);
        ready = loaded == 0 && status == 0;
        if (!interpreted) return;
        for (TnSection section : kTnCompileOrder) {
            for (TnRule& rule : task.MutableRules(section)) {
                rule.PrepareSearch();
                rule.study.reset();
            }
        }
    }
};

Normaliser& Mandarin() {
    static Normaliser normaliser(false);
    return normaliser;
}

// The same rules without their study data: every search runs on PCRE's interpreter.
Normaliser& MandarinInterpreted() {
    static Normaliser normaliser(true);
    return normaliser;
}

std::vector<std::string> Sentences(std::size_t bytes) {
    std::vector<std::string> out;
    std::size_t total = 0;
    for (std::size_t i = 0; total < bytes; ++i) {
        out.emplace_back(kSentences[i % std::size(kSentences)]);
        total += out.back().size();
    }
    return out;
}

std::string Joined(const std::vector<std::string>& sentences) {
    std::string text;
    for (const std::string& sentence : sentences) text += sentence;
    return text;
}

void RunDoTn(benchmark::State& state, const TN& tn, const std::vector<std::string>& pieces) {
    std::vector<TextSegment> segments(pieces.size());
    std::vector<TextSegment*> list;
    for (TextSegment& segment : segments) list.push_back(&segment);
    std::size_t bytes = 0;
    for (const std::string& piece : pieces) bytes += piece.size();
    for (auto _ : state) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            segments[i].State.Action = CommonConstants::kActionSpeak;
            segments[i].Text = pieces[i];
        }
        int32_t status = -1;
        tn.DoTn(list, &status);
        benchmark::DoNotOptimize(segments.front().Text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// One segment holding the whole text: every rule scans all of it once.
void BM_DoTnOneLongSegment(benchmark::State& state) {
    if (!Mandarin().ready) return state.SkipWithError("no Mandarin rules at " KELPIE_TN_BLOCK);
    RunDoTn(state, Mandarin().task, {Joined(Sentences(state.range(0)))});
}

// The text cut into sentence-sized segments, as SSML or script runs leave it.
void BM_DoTnSentenceSegments(benchmark::State& state) {
    if (!Mandarin().ready) return state.SkipWithError("no Mandarin rules at " KELPIE_TN_BLOCK);
    RunDoTn(state, Mandarin().task, Sentences(state.range(0)));
}

void BM_DoTnOneLongSegmentInterpreted(benchmark::State& state) {
    if (!MandarinInterpreted().ready) {
        return state.SkipWithError("no Mandarin rules at " KELPIE_TN_BLOCK);
    }
    RunDoTn(state, MandarinInterpreted().task, {Joined(Sentences(state.range(0)))});
}

// A letters road's rules as a language record keeps them (checked, not compiled), and the copy
// that its first selection in a process compiles from them: most of what that selection costs.
// range(1) 1: with the search of every rule prepared too, as the first searches of all of them
// would.
void BM_CompileLanguageRules(benchmark::State& state) {
    static const char* const kLanguages[] = {"spanish",    "italian", "portuguese", "german",
                                             "french",     "russian", "vietnamese", "malay",
                                             "indonesian", "filipino"};
    const char* const language = kLanguages[state.range(0)];
    state.SetLabel(language);
    TN source;
    const std::string path = std::string(KELPIE_TN_BLOCK_DIR "/") + language + ".tnblock";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return state.SkipWithError("no rules for that language");
    const int32_t loaded = source.LoadFromFile(file, TN::Load::kSourcesOnly);
    std::fclose(file);
    if (loaded != 0) return state.SkipWithError("the rules do not load");
    std::size_t rules = 0;
    for (TnSection section : kTnCompileOrder) rules += source.Rules(section).size();
    for (auto _ : state) {
        auto compiled = std::make_unique<TN>();
        int32_t status = -1;
        compiled->BuildFromRules(&source, &status);
        if (status != 0) return state.SkipWithError("a rule did not compile");
        if (state.range(1) == 1) {
            for (TnSection section : kTnCompileOrder) {
                for (const TnRule& rule : compiled->Rules(section)) rule.PrepareSearch();
            }
        }
        benchmark::DoNotOptimize(compiled.get());
        state.PauseTiming();
        compiled.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rules));
}

BENCHMARK(BM_CompileLanguageRules)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 9, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoTnOneLongSegment)->Arg(1 << 10)->Arg(16 << 10)->Arg(64 << 10);
BENCHMARK(BM_DoTnSentenceSegments)->Arg(1 << 10)->Arg(16 << 10)->Arg(64 << 10);
BENCHMARK(BM_DoTnOneLongSegmentInterpreted)->Arg(1 << 10)->Arg(16 << 10)->Arg(64 << 10);

}  // namespace

BENCHMARK_MAIN();
