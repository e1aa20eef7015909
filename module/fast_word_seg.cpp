#include "module/fast_word_seg.h"

#include <json/value.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzer/mandarin_segment.h"
#include "analyzer/nn/net_break.h"
#include "common/hanzi_norm.h"
#include "common/interrupt.h"
#include "common/json_writer.h"
#include "common/messages.h"
#include "common/utf8_codec.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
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

// Word types and the blank breaks of words[i]: 1 for empty, all-letter and blank words, else 0;
// a blank between two words that are neither empty nor all letters breaks with 3. `name_at(k)`
// gives the name of word k of `count`.
template <class Names>
void MarkScriptAndBlanks(WordItem* word, std::size_t i, std::size_t count, Names name_at) {
    const std::string_view name = NameOf(word);
    word->LanguageType = name.empty() || IsAllLetters(name) || IsWhiteSpace(name) ? 1 : 0;
    if (!IsWhiteSpace(name) || i == 0 || i + 1 == count) return;
    const std::string_view before = name_at(i - 1);
    const std::string_view after = name_at(i + 1);
    if (!before.empty() && !after.empty() && !IsAllLetters(before) && !IsAllLetters(after)) {
        word->Break = 3;
    }
}

const NetBreakModel* ProsodicModel(const LanguageRecord& record) {
    for (const NetBreakModel& candidate : record.NetBreakModels) {
        if (candidate.kind == kProsodicBreakModel) return &candidate;
    }
    return nullptr;
}

// Segmentation, the script marks and the break network; false when a step fails. `written`: the
// text as written, when the Han character maps rewrote it into `text`.
bool PreprocessForSentBreak(const LanguageRecord& record, const char* text, const char* written,
                            const TextSegment& segment, std::vector<WordItem*>& words) {
    int32_t status = 0;
    LiteWordBreakerSegment(text, record.Segmenter, nullptr, &segment, words, &status, nullptr, true,
                           written);
    if (status != 0 || words.empty()) return false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        MarkScriptAndBlanks(words[i], i, words.size(),
                            [&words](std::size_t k) { return NameOf(words[k]); });
    }
    const NetBreakModel* model = ProsodicModel(record);
    if (model == nullptr) return false;
    PredictBreakWithNet(&record, words, 0, static_cast<int>(words.size()) - 1, &status, *model);
    return status == 0;
}

// A word is named as the text wrote it.
void AppendWord(const WordItem& word, bool first, std::string& answer) {
    Json::Value item(Json::objectValue);
    item["break_level"] = word.Break;
    if (word.WrittenName() != nullptr) item["name"] = word.WrittenName();
    if (word.POS != nullptr) item["pos"] = word.POS;
    if (!first) answer += ',';
    AppendJson(answer, item);
}

// Pieces of a long text are segmented this many UTF-16 units at least at a time.
constexpr std::size_t kPieceUnits = 1 << 14;
// Words are rebuilt and read by the network this many at a time.
constexpr std::size_t kWordsPerPart = 4096;

// The words of the whole text between the two passes of ReadInPieces: names as written and tags
// only (a name as the segmenter read it is the written one rewritten again).
struct KeptWords {
    std::string names;                // every name, one after another
    std::vector<uint32_t> name_ends;  // where each word's name ends in `names`
    std::vector<uint16_t> tags;       // each word's tag, an index into `tag_names`
    std::vector<std::string> tag_names;
    std::map<std::string, uint16_t, std::less<>> tag_ids;

    std::size_t size() const { return name_ends.size(); }
    std::string_view Name(std::size_t i) const {
        const uint32_t start = i == 0 ? 0 : name_ends[i - 1];
        return std::string_view(names).substr(start, name_ends[i] - start);
    }
    // False when the text is too long to index.
    bool Add(const WordItem& word) {
        const std::string_view tag = word.POS != nullptr ? word.POS : "";
        auto found = tag_ids.find(tag);
        if (found == tag_ids.end()) {
            if (tag_names.size() > UINT16_MAX) return false;
            found =
                tag_ids.emplace(std::string(tag), static_cast<uint16_t>(tag_names.size())).first;
            tag_names.emplace_back(tag);
        }
        if (word.WrittenName() != nullptr) names += word.WrittenName();
        if (names.size() > UINT32_MAX) return false;
        name_ends.push_back(static_cast<uint32_t>(names.size()));
        tags.push_back(found->second);
        return true;
    }
};

// Byte offsets at which the segmenter's chunks of `text` end, as its own conversion and chunker
// find them, taken so that each piece holds at least kPieceUnits units; the last is the text's
// end. Between two such offsets the segmenter gives the words it gives there in the whole text.
std::vector<std::size_t> PieceEnds(std::string_view text) {
    std::vector<uint16_t> units;
    std::vector<uint32_t> unit_ends;  // byte offset after each unit
    units.reserve(text.size() / 2);
    unit_ends.reserve(text.size() / 2);
    for (std::size_t read = 0; read < text.size();) {
        uint16_t character[2];
        int made = 0;
        read += static_cast<std::size_t>(ws::EncodeConverter::decodeCharacter(
            text.data() + read, static_cast<int>(text.size() - read), character, &made));
        // No chunk ends between the halves of a pair, so both may end where the pair does.
        for (int k = 0; k < made; ++k) {
            units.push_back(character[k]);
            unit_ends.push_back(static_cast<uint32_t>(read));
        }
    }
    std::vector<std::size_t> ends;
    ws::Chunker chunker(ws::VexTokenizerImp::kChunkUnits);
    std::vector<ws::CHUNK_T> chunks;
    if (!chunker.init() ||
        chunker.getChunks(units.data(), static_cast<uint32_t>(units.size()), chunks) <= 0) {
        return ends;
    }
    std::size_t piece_start = 0;
    for (const ws::CHUNK_T& chunk : chunks) {
        const std::size_t end = static_cast<std::size_t>(chunk.text - units.data()) +
                                static_cast<std::size_t>(chunk.length);
        if (end - piece_start < kPieceUnits && end < units.size()) continue;
        ends.push_back(unit_ends[end - 1]);
        piece_start = end;
    }
    return ends;
}

// The answer of a long text read a piece at a time, for a network that reads each word's level
// from its own characters: the first pass segments the pieces and keeps the names and tags of
// their words and the network's input magnitude; the second rebuilds the words a part at a time,
// reads their levels and writes them. Only the kept names and the answer grow with the text.
// False when a step fails, as PreprocessForSentBreak. `written`: the text as written, when the
// Han character maps rewrote it into `text` (empty otherwise).
bool ReadInPieces(const LanguageRecord& record, const NetBreakModel& model, std::string_view text,
                  std::string_view written, const std::vector<std::size_t>& piece_ends,
                  const TextSegment& segment, std::string& answer) {
    KeptWords kept;
    float magnitude = 0.0f;
    {
        ws::SegResult* reuse = record.Segmenter->CreateSegResult();
        if (reuse == nullptr) return false;
        const std::unique_ptr<ws::SegResult, std::function<void(ws::SegResult*)>> result(
            reuse, [&record](ws::SegResult* r) { record.Segmenter->ReleaseSegResult(r); });
        Utf8SideBySide beside(text, written);
        bool in_step = !written.empty();
        std::size_t start = 0;
        for (const std::size_t end : piece_ends) {
            // A long text stops between pieces when its caller asks (common/interrupt.h).
            if (Interrupted()) return false;
            const std::string piece(text.substr(start, end - start));
            start = end;
            const std::size_t written_start = beside.written_at();
            in_step = in_step && beside.MoveTo(end);
            const std::string written_piece =
                in_step ? std::string(
                              written.substr(written_start, beside.written_at() - written_start))
                        : std::string();
            CallWords words;
            int32_t status = 0;
            LiteWordBreakerSegment(piece.c_str(), record.Segmenter, nullptr, &segment, words.list,
                                   &status, reuse, true, in_step ? written_piece.c_str() : nullptr);
            if (status != 0) return false;
            if (words.list.empty()) continue;
            for (WordItem* word : words.list) {
                // Only the word's type counts for the magnitude; the blank breaks come later.
                const std::string_view name = NameOf(word);
                word->LanguageType =
                    name.empty() || IsAllLetters(name) || IsWhiteSpace(name) ? 1 : 0;
                if (!kept.Add(*word)) return false;
            }
            const int last = static_cast<int>(words.list.size()) - 1;
            magnitude = std::max(magnitude,
                                 BreakInputMagnitude(record, words.list, 0, last, model, &status));
            if (status != 0) return false;
        }
    }
    if (kept.size() == 0) return false;
    answer = "{\"words\":[";
    const auto name_at = [&kept](std::size_t k) { return kept.Name(k); };
    for (std::size_t first = 0; first < kept.size(); first += kWordsPerPart) {
        if (Interrupted()) return false;
        const std::size_t end = std::min(kept.size(), first + kWordsPerPart);
        CallWords words;
        for (std::size_t i = first; i < end; ++i) {
            int32_t made = 0;
            const std::string as_written(kept.Name(i));
            std::string name;
            const bool rewritten =
                !written.empty() && RewriteHanzi(as_written, kUnifiedHanzi, name);
            if (!rewritten) name = as_written;
            WordItem* word = NewWordItem(name.c_str(), kept.tag_names[kept.tags[i]].c_str(),
                                         &segment.State, &made);
            if (word != nullptr && made == 0 && rewritten) {
                made = word->SetWritten(as_written.c_str());
            }
            if (word == nullptr || made != 0) {
                delete word;
                return false;
            }
            words.list.push_back(word);
            MarkScriptAndBlanks(word, i, kept.size(), name_at);
        }
        int32_t status = 0;
        PredictBreakWithNetPart(&record, words.list, 0, static_cast<int>(words.list.size()) - 1,
                                &status, model, magnitude, end < kept.size());
        if (status != 0) return false;
        for (std::size_t k = 0; k < words.list.size(); ++k) {
            AppendWord(*words.list[k], first + k == 0, answer);
        }
    }
    answer += "]}\n";
    return true;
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
    // Radicals and compatibility ideographs are segmented as the unified ideographs they stand
    // for, traditional ones staying traditional; the words are named as the text writes them.
    const std::string_view as_written(text);
    std::string rewritten;
    const bool rewrote = RewriteHanzi(as_written, kUnifiedHanzi, rewritten);
    const std::string_view whole = rewrote ? std::string_view(rewritten) : as_written;
    const std::string_view written = rewrote ? as_written : std::string_view();
    // A long text whose words the network reads one by one is read a piece at a time, so that
    // the call holds no word record and no segmenter token for each word of it.
    const NetBreakModel* model = ProsodicModel(*record);
    if (model != nullptr && BreaksWordByWord(*record, *model) &&
        dynamic_cast<ws::VexTokenizerImp*>(record->Segmenter) != nullptr) {
        const std::vector<std::size_t> piece_ends = PieceEnds(whole);
        if (piece_ends.size() > 1) {
            std::string answer;
            if (!ReadInPieces(*record, *model, whole, written, piece_ends, segment, answer)) {
                if (!Interrupted()) PrintOutLine("PreprocessForSentBreak failed");
                return {};
            }
            return answer;
        }
    }
    CallWords words;
    if (!PreprocessForSentBreak(*record, rewrote ? rewritten.c_str() : text,
                                rewrote ? text : nullptr, segment, words.list)) {
        PrintOutLine("PreprocessForSentBreak failed");
        return {};
    }
    // {"words":[...]} written a word at a time, each word let go once written.
    std::string answer = "{\"words\":[";
    for (std::size_t i = 0; i < words.list.size(); ++i) {
        const std::unique_ptr<WordItem> word(std::exchange(words.list[i], nullptr));
        AppendWord(*word, i == 0, answer);
    }
    answer += "]}\n";
    return answer;
}
