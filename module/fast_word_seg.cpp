#include "module/fast_word_seg.h"

#include <json/value.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzer/mandarin_segment.h"
#include "analyzer/nn/net_break.h"
#include "common/json_writer.h"
#include "common/messages.h"
#include "module/frontend_task.h"
#include "module/language/language_record.h"
#include "module/records/word_item.h"
#include "tn/text_segment.h"

namespace {

// Words made for one call, released with it.
struct CallWords {
    std::vector<WordItem*> list;
    CallWords() = default;
    CallWords(const CallWords&) = delete;
    CallWords& operator=(const CallWords&) = delete;
    ~CallWords() {
        for (WordItem* word : list) delete word;
    }
};

bool IsAllLetters(std::string_view name) {
    for (char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return !name.empty();
}

bool IsWhiteSpace(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') return false;
    }
    return true;
}

std::string_view NameOf(const WordItem* word) {
    return word->Name != nullptr ? std::string_view(word->Name) : std::string_view();
}

// Segmentation, the script marks and the break network; false when a step fails.
bool PreprocessForSentBreak(const LanguageRecord& record, const char* text,
                            const TextSegment& segment, std::vector<WordItem*>& words) {
    int32_t status = 0;
    LiteWordBreakerSegment(text, record.Segmenter, nullptr, &segment, words, &status);
    if (status != 0 || words.empty()) return false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view name = NameOf(words[i]);
        words[i]->LanguageType = name.empty() || IsAllLetters(name) || IsWhiteSpace(name) ? 1 : 0;
        if (!IsWhiteSpace(name) || i == 0 || i + 1 == words.size()) continue;
        const std::string_view before = NameOf(words[i - 1]);
        const std::string_view after = NameOf(words[i + 1]);
        if (!before.empty() && !after.empty() && !IsAllLetters(before) && !IsAllLetters(after)) {
            words[i]->Break = 3;
        }
    }
    const NetBreakModel* model = nullptr;
    for (const NetBreakModel& candidate : record.NetBreakModels) {
        if (candidate.kind == kProsodicBreakModel) {
            model = &candidate;
            break;
        }
    }
    if (model == nullptr) return false;
    PredictBreakWithNet(&record, words, 0, static_cast<int>(words.size()) - 1, &status, *model);
    return status == 0;
}

}  // namespace

std::string DoFastWordSeg(const FrontendTask& task, const char* text) {
    if (text == nullptr) {
        PrintOutLine("input invalid");
        return {};
    }
    if (!task.tn || !task.analyzer) {
        PrintOutLine("tn or analyzer empty");
        return {};
    }
    const LanguageRecord* record = task.record_index < 0 ? nullptr : task.Record();
    if (record == nullptr) {
        PrintOutLine("language id invalid");
        return {};
    }
    const TextSegment segment;  // the default mark-up state of every word
    CallWords words;
    if (!PreprocessForSentBreak(*record, text, segment, words.list)) {
        PrintOutLine("PreprocessForSentBreak failed");
        return {};
    }
    // {"words":[...]} written a word at a time, each word let go once written.
    std::string answer = "{\"words\":[";
    for (std::size_t i = 0; i < words.list.size(); ++i) {
        const std::unique_ptr<WordItem> word(std::exchange(words.list[i], nullptr));
        Json::Value item(Json::objectValue);
        item["break_level"] = word->Break;
        if (word->Name != nullptr) item["name"] = word->Name;
        if (word->POS != nullptr) item["pos"] = word->POS;
        if (i > 0) answer += ',';
        AppendJson(answer, item);
    }
    answer += "]}\n";
    return answer;
}
