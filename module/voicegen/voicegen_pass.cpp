#include "module/voicegen/voicegen_pass.h"

#include <json/value.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/hanzi_norm.h"
#include "common/interrupt.h"
#include "common/json_writer.h"
#include "common/messages.h"
#include "common/reading_form.h"
#include "common/stored_read.h"
#include "common/text_convert.h"
#include "common/utf8_codec.h"
#include "module/frontend_task.h"
#include "module/voicegen/char_passes.h"
#include "module/voicegen/sentence_building.h"
#include "tn/tn.h"
#include "tokenizer/tokenizer.h"

namespace {

// The pass keeps the Han units only (KeepAllowedChars): a radical or compatibility ideograph whose
// unified ideograph is none stays as written, and the filter names it so.
bool IsKeptHanzi(char32_t cp) { return cp <= 0xFFFF && IsHanziUnit(static_cast<char16_t>(cp)); }

constexpr HanziRoad kVoicegenHanzi{true, true, IsKeptHanzi};

// The scripts of the text as received, decided once, before anything is rewritten.
struct ScriptFlags {
    bool han = false;
    bool latin = false;
    bool kana = false;
    bool hangul = false;

    explicit ScriptFlags(std::u16string_view units) {
        for (std::size_t i = 0; i < units.size(); ++i) {
            const char16_t u = units[i];
            latin = latin || IsAsciiLetterUnit(u);
            kana = kana || IsKanaUnit(u);
            hangul = hangul || IsHangul(u);
            if (han || IsHanziUnit(u)) {
                han = true;
                continue;
            }
            // A radical or compatibility ideograph (a pair, in the supplement) that reads as a
            // Han unit counts as one.
            char32_t cp = u;
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (units[++i] - 0xDC00);
            }
            han = HanziReading(cp, kVoicegenHanzi) != cp;
        }
    }

    // Texts of ideographs, kana or Hangul take the full-width clean-up.
    bool EastAsian() const { return han || kana || hangul; }
    // Chinese mode of the sentence building: a Han unit, or no Latin letter at all.
    bool ChineseMode() const { return han || !latin; }
};

// The clean-up chain of one plain segment; appends to `left_out` the runs of letters, numbers and
// marks that the character filter removes (KeepAllowedChars).
void CleanUp(std::string& text, const ScriptFlags& scripts, std::string& left_out) {
    std::u16string units;
    Utf8ToUtf16(text, units);
    units.erase(std::remove(units.begin(), units.end(), u'\t'), units.end());
    if (scripts.EastAsian()) {
        MapPunctChars(units, kToFullWidthPunctMap, /*spacing=*/false);
        KeepAllowedChars(units, kZhPunctSet, &left_out);
        MergePunctRunsZh(units);
        NormalizeSpaces(units);
        if (scripts.latin) SpellCapitalRuns(units);
    } else {
        MapPunctChars(units, kToHalfWidthPunctMap, /*spacing=*/true);
        KeepAllowedChars(units, kEnPunctSet, &left_out);
        MergePunctRunsEn(units);
        NormalizeSpaces(units);
    }
    text = Utf16ToUtf8(units);
}

std::string TokenList(const std::vector<uint64_t>& ids) {
    std::string list;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) list += ", ";
        list += std::to_string(ids[i]);
    }
    return list;
}

}  // namespace

std::string RunVoicegenPass(std::string_view text, const TN& main_normaliser,
                            const TN* auxiliary_normaliser, Tokenizer* tokenizer) {
    // Bytes that are not UTF-8 cannot be read: they are left out, and named.
    std::string utf8;
    std::string not_utf8;
    if (LeaveOutNonUtf8(text, utf8, not_utf8)) {
        PrintErrLine("not UTF-8:" + not_utf8 + " left out of the text");
        text = utf8;
    }
    // The tags and bracket spans stay as written; the text between them is read in its reading
    // form, which never reaches into them.
    std::vector<MarkupSegment> segments;
    SplitMarkupSegments(text, segments);
    std::string().swap(utf8);
    std::string working;
    for (MarkupSegment& segment : segments) {
        if (segment.kind == MarkupSegment::kPlain) segment.text = ReadingForm(segment.text);
        working += segment.text;
    }
    std::u16string units;
    Utf8ToUtf16(working, units);
    std::string().swap(working);
    const ScriptFlags scripts(units);

    if (scripts.han) {
        for (MarkupSegment& segment : segments) {
            std::string rewritten;
            if (RewriteHanzi(segment.text, kVoicegenHanzi, rewritten)) {
                segment.text = std::move(rewritten);
            }
        }
    }
    const TN& normaliser = !scripts.han && scripts.latin && auxiliary_normaliser != nullptr
                               ? *auxiliary_normaliser
                               : main_normaliser;
    const std::vector<TnRule>& rules = normaliser.Rules(TnSection::kGeneral);

    std::string joined;
    std::vector<TnChange> changes;  // collected, not used
    std::string left_out;           // the runs of every segment, named on one line
    for (MarkupSegment& segment : segments) {
        if (Interrupted()) return {};
        if (segment.kind == MarkupSegment::kPlain) {
            char* raw = nullptr;
            const int status = normaliser.ApplyRules(segment.text.c_str(), &raw, rules, changes);
            const std::unique_ptr<char, FreeDeleter> normalised(raw);
            if (status != 0 || !normalised) {
                PrintOutLine("TN Failed");
                return {};
            }
            segment.text = normalised.get();
            CleanUp(segment.text, scripts, left_out);
        }
        joined += segment.text;
    }
    if (!left_out.empty()) PrintErrLine("no reading for" + left_out + ": left out of the sentence");

    Utf8ToUtf16(joined, units);
    StripLeadingPunct(units, scripts.EastAsian() ? kZhPunctSet : kEnPunctSet);
    FixTextEnd(units, scripts.han ? u'。' : u'.');
    joined = Utf16ToUtf8(units);

    // {"sentences":[...]}, or {"sentences":null} when no sentence remains, written a sentence at
    // a time rather than as one document in memory.
    std::vector<std::string> sentences =
        BuildVoicegenSentences(joined, scripts.ChineseMode(), tokenizer);
    std::string().swap(joined);
    if (sentences.empty()) return "{\"sentences\":null}\n";
    std::string answer = "{\"sentences\":[";
    std::vector<uint64_t> ids;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        // A long request stops between sentences when its caller asks (common/interrupt.h).
        if (Interrupted()) return {};
        std::string sentence = std::move(sentences[i]);
        ids.clear();
        if (tokenizer != nullptr) tokenizer->encode(sentence, ids);
        Json::Value item(Json::objectValue);
        item["lang_type"] = ContainsChinese(sentence) ? "zh" : "en";
        item["tokens"] = TokenList(ids);
        item["text"] = std::move(sentence);
        if (i > 0) answer += ',';
        AppendJson(answer, item);
    }
    answer += "]}\n";
    return answer;
}

std::string DoVoicegenProcess(const FrontendTask& task, const char* text) {
    if (text == nullptr) {
        PrintOutLine("input invalid");
        return {};
    }
    if (!task.tn || !task.analyzer) {
        PrintOutLine("tn or analyzer empty");
        return {};
    }
    if (task.record_index < 0) {
        PrintOutLine("language id invalid");
        return {};
    }
    if (!task.text_processor) {
        PrintOutLine("text processor empty");
        return {};
    }
    return RunVoicegenPass(text, *task.tn, task.aux_tn.get(), task.tokenizer.get());
}
