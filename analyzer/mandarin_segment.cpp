#include "analyzer/mandarin_segment.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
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

namespace {

// What a replacement of bytes [at, at + length) of `text` by `value` does to the written text
// beside it: the characters beside those bytes become `value` too. False, with nothing changed,
// when the bytes do not begin and end on characters of both.
bool ReplaceBeside(std::string_view text, std::size_t at, std::size_t length, std::string& written,
                   std::string_view value) {
    Utf8SideBySide walk(text, written);
    if (!walk.MoveTo(at)) return false;
    const std::size_t first = walk.written_at();
    if (!walk.MoveTo(at + length)) return false;
    written.replace(first, walk.written_at() - first, value);
    return true;
}

}  // namespace

void ReadHanziText(std::string& text, const HanziRoad& road, std::string& written) {
    std::string rewritten;
    if (!RewriteHanzi(text, road, rewritten)) {
        written.clear();
        return;
    }
    written = std::move(text);
    text = std::move(rewritten);
}

std::string ApplyReplacementMap(std::string text, const std::map<std::string, std::string>& map,
                                std::string* written) {
    bool beside = written != nullptr;
    for (const auto& [key, value] : map) {
        if (key.empty()) continue;
        for (std::size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value.size())) {
            if (beside) beside = ReplaceBeside(text, at, key.size(), *written, value);
            text.replace(at, key.size(), value);
        }
    }
    // A key that cut a character leaves the two texts out of step: the written one is given up.
    if (written != nullptr && !beside) *written = text;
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

namespace {

// Chinese punctuation: the ideographic marks and brackets, the full-width forms of ASCII
// punctuation, and the ellipsis, dash and double quotes of Chinese text.
bool IsChinesePunctuation(char32_t c) {
    return (c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011) ||
           (c >= 0x3014 && c <= 0x301F) || (c >= 0xFF01 && c <= 0xFF0F) ||
           (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
           (c >= 0xFF5B && c <= 0xFF65) || c == 0x2014 || c == 0x2026 || c == 0x201C || c == 0x201D;
}

// The bytes of Chinese punctuation that end `run` (every such character is three bytes long).
std::size_t TrailingChinesePunctuation(std::string_view run) {
    std::size_t end = run.size();
    while (end >= 3) {
        const auto* b = reinterpret_cast<const unsigned char*>(run.data()) + end - 3;
        if ((b[0] & 0xF0) != 0xE0 || !IsUtf8Continuation(b[1]) || !IsUtf8Continuation(b[2])) {
            break;
        }
        const char32_t c =
            (char32_t(b[0] & 0x0F) << 12) | (char32_t(b[1] & 0x3F) << 6) | char32_t(b[2] & 0x3F);
        if (!IsChinesePunctuation(c)) break;
        end -= 3;
    }
    return run.size() - end;
}

// Chinese punctuation that ends a run of other characters goes to the Chinese run after it (or a
// run of its own at the end): there it is a punctuation word of the sentence, as after Chinese,
// where English would fold it into its own punctuation or drop it ("Apple。"). A run of nothing
// else stays as it is.
void GiveChinesePunctuationToHanRuns(std::vector<std::pair<bool, std::string>>& runs) {
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (runs[r].first) continue;
        std::string& run = runs[r].second;
        const std::size_t tail = TrailingChinesePunctuation(run);
        if (tail == 0 || tail == run.size()) continue;
        std::string moved = run.substr(run.size() - tail);
        run.resize(run.size() - tail);
        if (r + 1 < runs.size() && runs[r + 1].first) {
            runs[r + 1].second.insert(0, moved);
        } else {
            runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(r) + 1,
                        {true, std::move(moved)});
        }
    }
}

// The written text beside each run: the runs follow one another through `text`, and each takes
// the characters of `written` beside its own. Empty when they do not (nothing is named then).
std::vector<std::string> WrittenRuns(const std::string& text, const std::string& written,
                                     const std::vector<std::pair<bool, std::string>>& runs) {
    if (runs.size() == 1 && runs[0].second == text) return {written};
    std::vector<std::string> beside;
    Utf8SideBySide walk(text, written);
    std::size_t at = 0;
    for (const auto& run : runs) {
        const std::string& run_text = run.second;
        const std::size_t first = walk.written_at();
        if (text.compare(at, run_text.size(), run_text) != 0 || !walk.MoveTo(at + run_text.size()))
            return {};
        at += run_text.size();
        beside.push_back(written.substr(first, walk.written_at() - first));
    }
    if (!walk.AtBothEnds()) return {};
    return beside;
}

}  // namespace

void MarkBreakBefore(WordItem* before, const WordItem* mark) {
    before->HardBreak = 1;
    const std::string pos = mark->POS != nullptr ? mark->POS : "";
    before->Break = pos == "wo" ? 1 : pos == "wj" ? 4 : 3;
}

void SegmentTextRuns(ILocaleTextAnalyzer* analyzer, ws::VexTokenizer* tokenizer,
                     const std::string& text, const TextSegment* segment,
                     std::vector<WordItem*>& words, int32_t* status, ws::SegResult* reuse,
                     RunSplit split, const std::string* written) {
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
    if (result == kAnalyzerOk && segment->State.Action == kActionSpeak) {
        GiveChinesePunctuationToHanRuns(runs);
    }
    std::vector<std::string> written_runs;
    if (result == kAnalyzerOk && written != nullptr) {
        written_runs = WrittenRuns(text, *written, runs);
    }
    const auto run_count = static_cast<int>(runs.size());
    for (int r = 0; r < run_count && result == kAnalyzerOk; ++r) {
        std::vector<WordItem*> run_words;
        const auto& [han, run_text] = runs[static_cast<std::size_t>(r)];
        const std::string* run_written =
            written_runs.empty() ? nullptr : &written_runs[static_cast<std::size_t>(r)];
        if (run_written != nullptr && *run_written == run_text) run_written = nullptr;
        if (han) {
            const std::string tidied = TidyRunSpaces(run_text.c_str(), &result);
            // Spaces are never rewritten, so the written run tidies alike and stays beside.
            std::string written_tidied;
            const char* beside = nullptr;
            if (run_written != nullptr) {
                int32_t written_tidy = kAnalyzerOk;
                written_tidied = TidyRunSpaces(run_written->c_str(), &written_tidy);
                if (written_tidy == kAnalyzerOk) beside = written_tidied.c_str();
            }
            if (result == kAnalyzerOk) {
                SegmentChineseRun(tidied.c_str(), run_count, segment, tokenizer,
                                  analyzer->GetUserDict(), run_words, &result, reuse, beside);
            }
            if (result == kAnalyzerOk) TagPunctuation(run_words, &result);
            if (result == kAnalyzerOk) MarkHardBreaks(run_words, &result);
            for (WordItem* word : run_words) word->LanguageType = 0;
            // Punctuation that opens the run marks the last word of the run before, as it would
            // mark the word before it inside the run.
            if (result == kAnalyzerOk && !words.empty() && !run_words.empty() &&
                run_words.front()->IsPunctuation()) {
                MarkBreakBefore(words.back(), run_words.front());
            }
        } else {
            analyzer->AnalyzeLatinRun(run_written != nullptr ? *run_written : run_text, segment,
                                      run_words, &result);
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
    // Spaces never stand inside a multi-byte character, so the bytes can be searched directly:
    // each stretch between spaces is copied whole.
    std::string out;
    out.reserve(input.size() + 8);
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t space = std::min(input.find(' ', at), input.size());
        if (space > at) {
            if (!out.empty()) out += "\xEF\xBC\x8C";  // ，for the spaces before
            out.append(input, at, space - at);
        }
        at = input.find_first_not_of(' ', space);
        if (at == std::string_view::npos) break;
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
    return out;
}

void SegmentChineseRun(const char* text, int run_count, const TextSegment* segment,
                       ws::VexTokenizer* tokenizer, void* user_dict, std::vector<WordItem*>& words,
                       int32_t* status, ws::SegResult* reuse, const char* written) {
    if (text == nullptr || segment == nullptr || tokenizer == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    switch (segment->State.Action) {
        case kActionSpeak:
            LiteWordBreakerSegment(text, tokenizer, user_dict, segment, words, status, reuse, true,
                                   written);
            return;
        case kActionPronounce: {
            if (run_count != 1) {
                SetAnalyzerStatus(status, kAnalyzerStepFailed);
                return;
            }
            const std::size_t mark = std::strlen(kIdeographicFullStop);
            const auto cut_stop = [mark](std::string& piece) {
                const bool stop = piece.size() >= mark && piece.compare(piece.size() - mark, mark,
                                                                        kIdeographicFullStop) == 0;
                if (stop) piece.resize(piece.size() - mark);
                return stop;
            };
            std::string whole = text;
            const bool final_stop = cut_stop(whole);
            // The stop is never rewritten, so the written text ends with it too.
            std::string whole_written = written != nullptr ? written : "";
            if (final_stop) cut_stop(whole_written);
            int32_t made = kAnalyzerOk;
            WordItem* word = NewWordItem(whole.c_str(), "g", &segment->State, &made);
            if (word != nullptr) words.push_back(word);
            if (made == kAnalyzerOk && written != nullptr && whole_written != whole) {
                made = word->SetWritten(whole_written.c_str());
            }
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
                            int32_t* status, ws::SegResult* reuse, bool name_left_out,
                            const char* written) {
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
    // The tokens follow one another through the text; each stands beside the written characters
    // that the walk reaches with it.
    std::string_view whole;
    std::optional<Utf8SideBySide> beside;
    if (written != nullptr) {
        whole = text;
        beside.emplace(whole, written);
    }
    std::size_t at = 0;
    // A word holds characters of the Basic Multilingual Plane only: a token beyond it, or one
    // that is not UTF-8, is left out, and named as written.
    std::string beyond_bmp;
    std::string not_utf8;
    for (const ws::SegToken* token = result.get()->GetFirstToken(1); token != nullptr;
         token = token->next) {
        const std::string name(token->text != nullptr ? token->text : "",
                               token->text != nullptr ? token->length : 0);
        std::string_view as_written = name;
        if (beside) {
            const std::size_t first = beside->written_at();
            if (whole.compare(at, name.size(), name) == 0 && beside->MoveTo(at + name.size())) {
                as_written = std::string_view(written + first, beside->written_at() - first);
            } else {
                beside.reset();  // out of step: the names stand for themselves
            }
            at += name.size();
        }
        const char* pos = result.get()->GetPosTagName(token->posTag);
        int32_t made = kAnalyzerOk;
        WordItem* word = NewWordItem(name.c_str(), pos, StateOf(segment), &made);
        if (word != nullptr && made == kAnalyzerOk && beside && as_written != name) {
            made = word->SetWritten(std::string(as_written).c_str());
        }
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
        if (IsStrictUtf8(as_written)) {
            beyond_bmp += " \"" + std::string(as_written) + "\"";
        } else {
            not_utf8 += " \"" + EscapedBytes(std::string(as_written)) + "\"";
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
        if (i > 0) MarkBreakBefore(words[i - 1], word);
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
}

void LocaleTextAnalyzerZhCN::AnalyzeSegment(std::string text, const TextSegment* segment,
                                            std::vector<WordItem*>& words, int32_t* status) {
    if (record_ == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    if (!IsStrictUtf8(text)) {
        ReleaseWords(words);
        SetAnalyzerStatus(status, kAnalyzerBadValue);
        return;
    }
    // Radicals and compatibility ideographs, then (where the dictionaries hold simplified
    // characters) the traditional and variant characters that simplified text never writes, to
    // the form that the dictionaries hold; the text as written names what is left out.
    std::string written;
    ReadHanziText(text, *Form().hanzi, written);
    text = ApplyReplacementMap(std::move(text), record_->ReplaceMap,
                               written.empty() ? nullptr : &written);
    int32_t result = kAnalyzerOk;
    if (seg_result_ == nullptr && record_->Segmenter != nullptr) {
        seg_result_ = record_->Segmenter->CreateSegResult();
    }
    SegmentTextRuns(this, record_->Segmenter, text, segment, words, &result, seg_result_,
                    RunSplit::kLetters, written.empty() ? nullptr : &written);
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
