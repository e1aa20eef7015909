#include "analyzer/mandarin_segment.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "analyzer/mandarin_analyzer.h"
#include "analyzer/nn/net_break.h"
#include "analyzer/shared_helpers.h"
#include "common/hanzi_norm.h"
#include "common/messages.h"
#include "common/string_helpers.h"
#include "common/utf8_codec.h"
#include "common/utf_buffer.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
#include "module/language/language_record.h"
#include "module/records/word_item.h"
#include "tn/text_segment.h"

namespace {

constexpr int32_t kActionSpeak = 0;
constexpr int32_t kActionPronounce = 2;
// Segmentation options of the lite word breaker, kept in the result.
constexpr uint32_t kLiteBreakerFlags = 0x20000;

constexpr char kIdeographicFullStop[] = "\xE3\x80\x82";  // 。

const SsmlState* StateOf(const TextSegment* segment) {
    return segment != nullptr ? &segment->State : nullptr;
}

bool SaysAsName(const WordItem* word) {
    return word->State != nullptr && word->State->SayAs.InterpretAs == "name";
}

// Sizes are compared before bytes, so most words cost one length test per candidate.
bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> candidates) {
    for (std::string_view candidate : candidates) {
        if (text == candidate) return true;
    }
    return false;
}

bool IsWhiteSpaceOnly(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    for (const char* c = name; *c != '\0'; ++c) {
        if (std::strchr(" \t\n\r\v\f", *c) == nullptr) return false;
    }
    return true;
}

// The caller's result, or one made for the call and freed on every path out.
class SegResultHolder {
  public:
    SegResultHolder(ws::VexTokenizer* tokenizer, ws::SegResult* reuse)
        : tokenizer_(tokenizer),
          result_(reuse != nullptr ? reuse : tokenizer->CreateSegResult()),
          owned_(reuse == nullptr) {}
    ~SegResultHolder() {
        if (owned_ && result_ != nullptr) tokenizer_->ReleaseSegResult(result_);
    }
    SegResultHolder(const SegResultHolder&) = delete;
    SegResultHolder& operator=(const SegResultHolder&) = delete;

    ws::SegResult* get() const { return result_; }

  private:
    ws::VexTokenizer* tokenizer_;
    ws::SegResult* result_;
    bool owned_;
};

}  // namespace

WordItem* NewWordItem(const char* name, const char* pos, const SsmlState* state, int32_t* status) {
    if (name == nullptr || pos == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return nullptr;
    }
    auto* word = new WordItem();
    int32_t set = word->SetName(name);
    if (set == 0) set = word->SetPos(pos);
    word->State = state;
    SetAnalyzerStatus(status, set);
    return word;
}

std::string ApplyReplacementMap(std::string text, const std::map<std::string, std::string>& map) {
    for (const auto& [key, value] : map) {
        if (key.empty()) continue;
        for (std::size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value.size())) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

namespace {

// The text cut into Chinese runs (U+4E00 to U+9FFF) and runs of every other character, as
// (Chinese, UTF-8 text) pairs. 16 for text that is not UTF-8.
int32_t SplitHanBlockRuns(const std::string& text,
                          std::vector<std::pair<bool, std::string>>& runs) {
    std::vector<char16_t> units(text.size() * 3 + 3);
    int32_t status = kAnalyzerOk;
    Utf8ToUtf16Buffer(text.c_str(), units.data(), static_cast<int>(units.size()), &status);
    if (status != kAnalyzerOk) return status;
    const int length = Utf16Length(units.data());
    std::vector<char> bytes;
    for (int i = 0; i < length;) {
        const bool han = units[i] >= 0x4E00 && units[i] <= 0x9FFF;
        int j = i;
        while (j < length && (units[j] >= 0x4E00 && units[j] <= 0x9FFF) == han) ++j;
        const std::u16string run(units.data() + i, units.data() + j);
        bytes.assign(run.size() * 3 + 1, '\0');
        Utf16ToUtf8Buffer(run.c_str(), bytes.data(), static_cast<int>(bytes.size()), &status);
        if (status != kAnalyzerOk) return status;
        runs.emplace_back(han, std::string(bytes.data()));
        i = j;
    }
    return kAnalyzerOk;
}

// The runs of SplitScriptRuns: letters apart, everything else with the ideographs.
int32_t SplitLetterRuns(const std::string& text, std::vector<std::pair<bool, std::string>>& runs) {
    int run_count = 0;
    int32_t split = kAnalyzerOk;
    ScriptRun* split_runs = SplitScriptRuns(text.c_str(), &run_count, &split);
    if (split_runs == nullptr || split != kAnalyzerOk) {
        if (split_runs != nullptr) FreeScriptRuns(split_runs, run_count);
        return split != kAnalyzerOk ? split : kAnalyzerNoMemory;
    }
    for (int r = 0; r < run_count; ++r) {
        runs.emplace_back(split_runs[r].type == kScriptRunHan, split_runs[r].utf8);
    }
    FreeScriptRuns(split_runs, run_count);
    return kAnalyzerOk;
}

}  // namespace

void SegmentTextRuns(ILocaleTextAnalyzer* analyzer, ws::VexTokenizer* tokenizer,
                     const std::string& text, const TextSegment* segment,
                     std::vector<WordItem*>& words, int32_t* status, ws::SegResult* reuse,
                     RunSplit split) {
    if (text.empty()) {
        SetAnalyzerStatus(status, kAnalyzerOk);
        return;
    }
    if (segment == nullptr || analyzer == nullptr) {
        ReleaseWords(words);
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    std::vector<std::pair<bool, std::string>> runs;
    int32_t result =
        split == RunSplit::kHanBlock ? SplitHanBlockRuns(text, runs) : SplitLetterRuns(text, runs);
    const auto run_count = static_cast<int>(runs.size());
    for (int r = 0; r < run_count && result == kAnalyzerOk; ++r) {
        std::vector<WordItem*> run_words;
        const auto& [han, run_text] = runs[static_cast<std::size_t>(r)];
        if (han) {
            const std::string tidied = TidyRunSpaces(run_text.c_str(), &result);
            if (result == kAnalyzerOk) {
                SegmentChineseRun(tidied.c_str(), run_count, segment, tokenizer,
                                  analyzer->GetUserDict(), run_words, &result, reuse);
            }
            if (result == kAnalyzerOk) TagPunctuation(run_words, &result);
            if (result == kAnalyzerOk) MarkHardBreaks(run_words, &result);
            for (WordItem* word : run_words) word->LanguageType = 0;
        } else {
            analyzer->AnalyzeLatinRun(run_text, segment, run_words, &result);
            for (WordItem* word : run_words) word->LanguageType = 1;
        }
        if (result != kAnalyzerOk) {
            ReleaseWords(run_words);
            break;
        }
        if (!run_words.empty() && run_words.back()->HardBreak == 0) run_words.back()->Break = 1;
        words.insert(words.end(), run_words.begin(), run_words.end());
    }
    if (result != kAnalyzerOk) ReleaseWords(words);
    SetAnalyzerStatus(status, result);
}

std::string TidyRunSpaces(const char* text, int32_t* status) {
    if (text == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return "";
    }
    const std::string_view input(text);
    if (!IsStrictUtf8(input)) {
        SetAnalyzerStatus(status, kAnalyzerBadValue);
        return "";
    }
    // Spaces never stand inside a multi-byte character, so the bytes can be walked directly.
    std::string out;
    out.reserve(input.size() + 8);
    bool pending_space = false;
    for (char c : input) {
        if (c == ' ') {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += "\xEF\xBC\x8C";  // ，
        pending_space = false;
        out += c;
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
    return out;
}

void SegmentChineseRun(const char* text, int run_count, const TextSegment* segment,
                       ws::VexTokenizer* tokenizer, void* user_dict, std::vector<WordItem*>& words,
                       int32_t* status, ws::SegResult* reuse) {
    if (text == nullptr || segment == nullptr || tokenizer == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    switch (segment->State.Action) {
        case kActionSpeak:
            LiteWordBreakerSegment(text, tokenizer, user_dict, segment, words, status, reuse);
            return;
        case kActionPronounce: {
            if (run_count != 1) {
                SetAnalyzerStatus(status, kAnalyzerStepFailed);
                return;
            }
            std::string whole = text;
            const std::size_t mark = std::strlen(kIdeographicFullStop);
            const bool final_stop =
                whole.size() >= mark &&
                whole.compare(whole.size() - mark, mark, kIdeographicFullStop) == 0;
            if (final_stop) whole.resize(whole.size() - mark);
            int32_t made = kAnalyzerOk;
            WordItem* word = NewWordItem(whole.c_str(), "g", &segment->State, &made);
            if (word != nullptr) words.push_back(word);
            if (made == kAnalyzerOk && final_stop) {
                word = NewWordItem(kIdeographicFullStop, "wj", &segment->State, &made);
                if (word != nullptr) words.push_back(word);
            }
            if (made != kAnalyzerOk) ReleaseWords(words);
            SetAnalyzerStatus(status, made);
            return;
        }
        default:
            SetAnalyzerStatus(status, kAnalyzerOk);
            return;
    }
}

void LiteWordBreakerSegment(const char* text, ws::VexTokenizer* tokenizer, void* user_dict,
                            const TextSegment* segment, std::vector<WordItem*>& words,
                            int32_t* status, ws::SegResult* reuse, bool name_left_out) {
    if (text == nullptr || tokenizer == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerNoMemory);
        return;
    }
    SegResultHolder result(tokenizer, reuse);
    if (result.get() == nullptr) {
        PrintErrLine("init lite word breaker segment result wrong");
        SetAnalyzerStatus(status, kAnalyzerNoMemory);
        return;
    }
    if (tokenizer->Segment(text, static_cast<uint32_t>(std::strlen(text)), ws::kEncodingUtf8,
                           kLiteBreakerFlags, user_dict, result.get()) != 0) {
        PrintErrLine("generate lite word breaker segment result wrong");
        SetAnalyzerStatus(status, kAnalyzerNoMemory);
        return;
    }
    // A word holds characters of the Basic Multilingual Plane only: a token beyond it, or one
    // that is not UTF-8, is left out, and named.
    std::string beyond_bmp;
    std::string not_utf8;
    for (const ws::SegToken* token = result.get()->GetFirstToken(1); token != nullptr;
         token = token->next) {
        const std::string name(token->text != nullptr ? token->text : "",
                               token->text != nullptr ? token->length : 0);
        const char* pos = result.get()->GetPosTagName(token->posTag);
        int32_t made = kAnalyzerOk;
        WordItem* word = NewWordItem(name.c_str(), pos, StateOf(segment), &made);
        if (word != nullptr && made == kAnalyzerOk) {
            words.push_back(word);
            continue;
        }
        delete word;
        if (made != kAnalyzerBadValue) {
            ReleaseWords(words);
            SetAnalyzerStatus(status, made);
            return;
        }
        if (IsStrictUtf8(name)) {
            beyond_bmp += " \"" + name + "\"";
        } else {
            not_utf8 += " \"" + EscapedBytes(name) + "\"";
        }
    }
    if (name_left_out && !beyond_bmp.empty()) {
        PrintErrLine("no word can hold a character beyond U+FFFF:" + beyond_bmp +
                     " left out of the sentence");
    }
    if (name_left_out && !not_utf8.empty()) {
        PrintErrLine("not UTF-8:" + not_utf8 + " left out of the sentence");
    }
    bool in_name = false;
    for (WordItem* word : words) {
        const bool name = SaysAsName(word);
        if (name && !in_name) word->SAYAS_FIRST = 1;
        in_name = name;
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
}

void TagPunctuation(std::vector<WordItem*>& words, int32_t* status) {
    std::vector<bool> removed(words.size(), false);
    int32_t result = kAnalyzerOk;
    for (std::size_t i = 0; i < words.size() && result == kAnalyzerOk; ++i) {
        if (removed[i]) continue;
        WordItem* word = words[i];
        const std::string_view cur = word->Name != nullptr ? word->Name : "";
        const std::string_view next =
            i + 1 < words.size() && words[i + 1]->Name != nullptr ? words[i + 1]->Name : "";
        if (IsOneOf(cur, {"。", "？", "！"}) && next == "”") {
            result = word->SetName((std::string(cur) + std::string(next)).c_str());
            if (result == kAnalyzerOk) result = word->SetPos("wj");
            removed[i + 1] = true;
        } else if (IsOneOf(cur, {"。", "？", "！", "……", ".", "?", "!"})) {
            result = word->SetPos("wj");
        } else if (cur == "：" && next == "“") {
            result = word->SetName((std::string(cur) + std::string(next)).c_str());
            if (result == kAnalyzerOk) result = word->SetPos("w");
            removed[i + 1] = true;
        } else if (IsOneOf(cur, {",", ";", "，", "；", "/", "~"})) {
            result = word->SetPos("w");
        } else if (word->POS != nullptr && std::strcmp(word->POS, "w") == 0) {
            result = word->SetPos("wo");
        }
    }
    for (std::size_t i = words.size(); i-- > 0;) {
        if (!removed[i]) continue;
        delete words[i];
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
    }
    SetAnalyzerStatus(status, result);
}

void MarkHardBreaks(std::vector<WordItem*>& words, int32_t* status) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        WordItem* word = words[i];
        const bool hard =
            (word->Name != nullptr && word->Name[0] != '\0' && word->IsPunctuation()) ||
            IsWhiteSpaceOnly(word->Name);
        if (!hard) {
            word->HardBreak = 0;
            continue;
        }
        word->HardBreak = 1;
        if (i == 0) continue;
        WordItem* before = words[i - 1];
        before->HardBreak = 1;
        const std::string pos = word->POS != nullptr ? word->POS : "";
        before->Break = pos == "wo" ? 1 : pos == "wj" ? 4 : 3;
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
}

void LocaleTextAnalyzerZhCN::AnalyzeSegment(std::string text, const TextSegment* segment,
                                            std::vector<WordItem*>& words, int32_t* status) {
    if (record_ == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    // Radicals, then traditional and variant characters, to the simplified characters that the
    // dictionaries hold.
    try {
        NormalizeHanzi(text);
        SimplifyHanzi(text);
    } catch (const std::range_error&) {
        ReleaseWords(words);
        SetAnalyzerStatus(status, kAnalyzerBadValue);
        return;
    }
    text = ApplyReplacementMap(std::move(text), record_->ReplaceMap);
    int32_t result = kAnalyzerOk;
    if (seg_result_ == nullptr && record_->Segmenter != nullptr) {
        seg_result_ = record_->Segmenter->CreateSegResult();
    }
    SegmentTextRuns(this, record_->Segmenter, text, segment, words, &result, seg_result_);
    if (result != kAnalyzerOk) {
        ReleaseWords(words);
        SetAnalyzerStatus(status, result);
        return;
    }
    if (segment != nullptr && segment->State.SayAs.InterpretAs == "address") {
        PredictProsodyBreak(record_, 1, words, &result, break_model_index_, transf_break_runs());
        if (result != kAnalyzerOk) {
            ReleaseWords(words);
            SetAnalyzerStatus(status, result);
            return;
        }
        if (!words.empty() && words.back()->HardBreak == 0) words.back()->Break = 1;
        for (WordItem* word : words) word->DomainBreak = 1;
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
}
