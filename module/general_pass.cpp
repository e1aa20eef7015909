#include "module/general_pass.h"

#include <json/value.h>

#include <exception>
#include <memory>
#include <set>
#include <string_view>

#include "common/constants.h"
#include "common/hanzi_norm.h"
#include "common/interrupt.h"
#include "common/json_writer.h"
#include "common/messages.h"
#include "markup/break_insertion.h"
#include "markup/character_norm.h"
#include "markup/comma_insertion.h"
#include "markup/list_items.h"
#include "markup/sentence_separator.h"
#include "markup/ssml_reader.h"
#include "markup/ssml_values.h"
#include "module/frontend_task.h"
#include "module/language/language_record.h"
#include "module/record_splitter.h"

namespace {

constexpr std::string_view kVhmlOpening = "<vhml";
constexpr std::string_view kIdeographicFullStop = "\xE3\x80\x82";  // U+3002

// Strict UTF-8 in which a zero byte is an ordinary character: a zero can never sit inside a
// multi-byte sequence, so each piece between zeros must be well-formed on its own.
bool IsStrictUtf8WithZeros(std::string_view text) {
    for (std::size_t start = 0;;) {
        const std::size_t zero = text.find('\0', start);
        if (!IsWellFormedText(text.substr(start, zero - start))) return false;
        if (zero == std::string_view::npos) return true;
        start = zero + 1;
    }
}

// The last character of well-formed, non-empty UTF-8.
char32_t LastCodePoint(std::string_view text) {
    std::size_t lead = text.size() - 1;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    const auto first = static_cast<unsigned char>(text[lead]);
    const std::size_t length = text.size() - lead;
    if (length == 1) return first;
    char32_t cp = first & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[lead + k]) & 0x3F);
    }
    return cp;
}

// A radical or compatibility ideograph counts as the unified ideograph that every road taking the
// stop reads it as, so that a text ends alike however it writes its last character.
bool EndsClauseWithoutMark(char32_t c) {
    c = HanziReading(c, kUnifiedHanzi);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x4E00 && c <= 0x9FFF);
}

// The languages whose plain text is cut into runs of Latin letters and of ideographs.
bool SplitsScripts(int32_t type_id) { return type_id == 5 || type_id == 26 || type_id == 28; }

// American English leaves its punctuation in place for the pronunciation listings.
bool KeepsEnglishPunctuation(const FrontendTask& task, const std::string& info_type) {
    return task.lang_type_id == 1 && task.language_set &&
           (info_type == "pronplus" || info_type == "wordlist");
}

int32_t Normalize(const FrontendTask& task, const std::vector<TextSegment*>& segments,
                  GeneralPassMode mode, const std::string& info_type) {
    static const std::set<std::string> kEnglishPunctuationActions = {
        "ClearupStartEnPunct", "ClearupEndEnPunct", "ClearupEnPunct"};
    int32_t status = 0;
    if (mode == GeneralPassMode::kExtraInfo && KeepsEnglishPunctuation(task, info_type)) {
        task.tn->DoTnExcept(segments, &status, kEnglishPunctuationActions);
    } else {
        task.tn->DoTn(segments, &status);
    }
    return status;
}

std::string JoinSentenceTexts(const FragmentList& sentences) {
    std::string joined;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        if (i > 0) joined += "##";
        joined += sentences[i]->GetText();
    }
    return joined;
}

// Analyses every sentence and hands it to `sink`, if any; in extra-information mode returns the
// analysed sentences' texts of stage `info_type`, one line each. A sentence with nothing in that
// stage writes no line, as it writes no line of symbols, so the lines of a stage and of the
// symbols stay those of the same sentences.
std::string AnalyzeSentences(ILocaleTextAnalyzer& analyzer, FragmentList& sentences,
                             GeneralPassMode mode, const std::string& info_type,
                             const AnalysedSentenceSink& sink) {
    std::string answer;
    bool wrote = false;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        // Between sentences a long request stops when its caller asks (Ctrl-C): every road
        // analyses here, English through Festival too.
        if (Interrupted()) break;
        UttFragment& sentence = *sentences[i];
        const bool last = i + 1 == sentences.size();
        int32_t status = 0;
        analyzer.Analyze(&sentence, &status);
        if (status != 0) {
            PrintOutLine("process sentence=>" + sentence.Dump() + " failed with " +
                         std::to_string(status) + ", skip it!");
        } else if (mode == GeneralPassMode::kExtraInfo) {
            const StageTexts stages = analyzer.GetStageTexts();
            const auto stage = stages.find(info_type);
            if (stage != stages.end() && !stage->second.empty()) {
                if (wrote) answer += '\n';
                answer += stage->second;
                wrote = true;
            }
        }
        if (sink) sink(sentence, last);
    }
    return answer;
}

}  // namespace

std::string RemoveVhmlStartTags(const std::string& text) {
    std::size_t tag = text.find(kVhmlOpening);
    if (tag == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (tag != std::string::npos) {
        const std::size_t close = text.find('>', tag);
        if (close == std::string::npos) break;
        out.append(text, offset, tag - offset);
        offset = close + 1;
        // A blank where the tag stood keeps the words on both sides apart ("one<vhml/>three"),
        // unless a blank or mark-up already parts them.
        if (!out.empty() && offset < text.size() && !blank(out.back()) && out.back() != '>' &&
            !blank(text[offset]) && text[offset] != '<') {
            out += ' ';
        }
        tag = text.find(kVhmlOpening, offset);
    }
    out.append(text, offset, std::string::npos);
    return out;
}

bool ReadRequestText(TextProcessor& processor, const std::string& text) {
    try {
        // A refused document is read as its text without tags; the reader says
        // on standard error what it needs to, and the refusal's message is of no use here.
        ParseRequestText(processor, text);
        return true;
    } catch (const std::exception&) {
        PrintOutLine("text invalid");
        return false;
    }
}

bool TakesSentenceFinalStop(int32_t type_id) {
    switch (type_id) {
        case 0:
        case 2:
        case 4:   // Cantonese
        case 5:   // Mandarin
        case 6:   // Sichuanese
        case 8:   // Japanese
        case 24:  // the Mandarin variants
        case 26:
        case 28:
            return true;
        default:
            return false;
    }
}

int32_t AppendSentenceFinalStop(const std::vector<TextSegment*>& segments, int32_t* status) {
    int32_t result = 0;
    TextSegment* last = segments.empty() ? nullptr : segments.back();
    if (last != nullptr && last->State.Action == CommonConstants::kActionSpeak &&
        !last->Text.empty()) {
        if (!IsStrictUtf8WithZeros(last->Text)) {
            result = 16;
        } else if (EndsClauseWithoutMark(LastCodePoint(last->Text))) {
            last->Text += kIdeographicFullStop;
        }
    }
    if (status != nullptr) *status = result;
    return result;
}

std::string TnChangesJson(const std::vector<TextSegment*>& segments) {
    Json::Value changes(Json::nullValue);
    for (const TextSegment* segment : segments) {
        if (segment == nullptr) continue;
        for (const TnChange& change : segment->TnChanges) {
            Json::Value item(Json::objectValue);
            item["new_word"] = change.NewText;
            item["origin_word"] = change.OriginText;
            changes.append(std::move(item));
        }
    }
    Json::Value root(Json::objectValue);
    root["tn"] = std::move(changes);
    return WriteJson(root);
}

void ReleaseAnalysis(UttFragment& sentence) {
    sentence.Utt.reset();
    std::string().swap(sentence.ByteText);
}

bool DoGeneralQmxProcess(FrontendTask& task, const char* text, FragmentList* sentences,
                         GeneralPassMode mode, const std::string& info_type, std::string* result,
                         const AnalysedSentenceSink& sink) {
    if (text == nullptr) {
        PrintOutLine("input invalid");
        return false;
    }
    if (!task.tn || !task.analyzer) {
        PrintOutLine("tn or analyzer empty");
        return false;
    }
    const LanguageRecord* record = task.Record();
    if (record == nullptr) {
        PrintOutLine("language id invalid");
        return false;
    }
    if (!task.text_processor) {
        PrintOutLine("text processor empty");
        return false;
    }

    TextProcessor& processor = *task.text_processor;
    processor.Reset();
    processor.SplitScripts = SplitsScripts(record->TypeId);
    {
        // The request is held once more only while it is read, and copied again only when it
        // has vhml tags to remove.
        std::string request(text);
        if (request.find(kVhmlOpening) != std::string::npos) {
            request = RemoveVhmlStartTags(request);
        }
        if (!ReadRequestText(processor, request)) return false;
    }
    if (Interrupted()) return false;
    const std::vector<TextSegment*> segments = processor.SegmentList();

    int32_t status = 0;
    if (DoCharacterNorm(segments, &status) != 0) {
        PrintOutLine("do character norm failed");
        return false;
    }
    if (Normalize(task, segments, mode, info_type) != 0) {
        PrintOutLine("do tn failed");
        return false;
    }
    if (Interrupted()) return false;
    if (mode == GeneralPassMode::kExtraInfo && info_type == "tn") {
        *result = TnChangesJson(segments);
        return true;
    }
    // Once normalised: which dots of the text still stand after a list's item number.
    MarkListItemDots(segments);
    if (DoBreakInsertion(segments, &status) != 0) {
        PrintOutLine("do break insertion failed");
        return false;
    }
    status = 0;
    if (TakesSentenceFinalStop(task.lang_type_id)) AppendSentenceFinalStop(segments, &status);
    // The comma pass reports for both steps: a failed full stop counts only when it does not run.
    if (record->CommaTrie) DoCommaInsertion(record->CommaTrie.get(), segments, &status);
    if (status != 0) {
        PrintOutLine("DoCommaInsertion failed");
        return false;
    }
    // A long unpunctuated text is cut at a phrase boundary that the language's word segmenter (or
    // MeCab) and break network find; without either it is cut at the length limit.
    std::unique_ptr<RecordSentenceSplitter> splitter;
    if (record->Segmenter != nullptr || record->MecabModel != nullptr) {
        splitter = std::make_unique<RecordSentenceSplitter>(*record);
    }
    const SeparatorLanguage language{record->TypeId, splitter.get()};
    if (DoSentenceSeparator(language, segments, sentences, &status) != 0) {
        PrintOutLine("DoSentenceSeparator failed");
        return false;
    }
    if (Interrupted()) return false;

    // Stages are recorded for the call that asks for one, and for no call after it.
    task.analyzer->SetRecordStages(mode == GeneralPassMode::kExtraInfo);
    if (mode == GeneralPassMode::kExtraInfo) {
        if (info_type == "sentbreak") {
            *result = JoinSentenceTexts(*sentences);
            return true;
        }
    }
    std::string answer = AnalyzeSentences(*task.analyzer, *sentences, mode, info_type, sink);
    if (Interrupted()) return false;
    if (mode == GeneralPassMode::kExtraInfo) *result = std::move(answer);
    return true;
}
