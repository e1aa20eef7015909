#include "module/symbol_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "common/char_classes.h"
#include "common/constants.h"
#include "common/interrupt.h"
#include "common/lang_alias.h"
#include "common/messages.h"
#include "module/frontend_task.h"
#include "module/general_pass.h"

namespace {

// Every unit ends with this, and so does every "}" of a phone name: the line has always been
// built with plain "}" closings and then had each "}" in it rewritten.
constexpr std::string_view kUnitEnd = "$F7} ";
constexpr std::string_view kClosingBrace = "$F7}";
constexpr std::string_view kBreakFields = "$tone_none$s_none$word_none$emotion_none";

void AppendPhoneName(const char* name, std::string& out) {
    if (name == nullptr) return;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '}') {
            out += kClosingBrace;
        } else {
            out += *c;
        }
    }
}

void AppendPhoneUnit(const char* name, std::string_view tone_tag, const PhonePositionTags& tags,
                     std::string_view emotion_tag, std::string& out) {
    out += '{';
    AppendPhoneName(name, out);
    out += '$';
    out += tone_tag;
    out += '$';
    out += tags.syllable;
    out += '$';
    out += tags.word;
    out += '$';
    out += emotion_tag;
    out += kUnitEnd;
}

void AppendBreakUnit(int32_t level, std::string& out) {
    out += '{';
    out += BreakTag(level);
    out += kBreakFields;
    out += kUnitEnd;
}

void AppendWordUnits(const WordItem& word, std::string_view emotion_tag, std::string& out) {
    const PronList* pron = word.Pron.get();
    if (pron == nullptr || pron->Items == nullptr) return;
    const bool writes_break = word.Break >= 1 && word.Break <= 4;
    for (int32_t s = 0; s < pron->Count; ++s) {
        const WordPron& syllable = pron->Items[s];
        if (syllable.phone_list == nullptr) continue;
        const std::string_view tone_tag = ToneTag(syllable.tone);
        for (int32_t p = 0; p < syllable.phone_count; ++p) {
            const SyllableItem& phone = syllable.phone_list[p];
            if (phone.PhoneId < 0) continue;
            const PhonePositionTags tags =
                ChoosePhonePositionTags(p, syllable.phone_count, s, pron->Count);
            AppendPhoneUnit(phone.Name, tone_tag, tags, emotion_tag, out);
            const bool closes_word = tags.word == "word_end" || tags.word == "word_both";
            if (closes_word && writes_break) AppendBreakUnit(word.Break, out);
        }
    }
}

}  // namespace

bool IsByteLanguage(int32_t type_id) {
    switch (type_id) {
        case 11:  // Indonesian
        case 12:  // Malay
        case 13:  // Filipino
        case 15:  // Vietnamese
        case 16:  // Thai
        case 18:  // Korean
        case 19:  // Russian
        case 20:  // Spanish
        case 21:  // Italian
        case 22:  // French
        case 23:  // German
        case 25:  // Arabic
        case 30:  // Portuguese
            return true;
        default:
            return false;
    }
}

std::string SentenceEmotionTag(const UttFragment& sentence) {
    const int32_t end = sentence.EndIndex;
    if (end < 0 || static_cast<std::size_t>(end) >= sentence.Segments.size() ||
        sentence.Segments[end] == nullptr) {
        return "emotion_none";
    }
    const int32_t category = sentence.Segments[end]->State.Emotion.Category;
    const auto& names = CommonConstants::EmotionNames;
    if (category < 1 || static_cast<std::size_t>(category) > names.size()) return "emotion_none";
    return "emotion_" + std::string(names[category - 1]);
}

void AppendByteUnits(std::string_view byte_text, std::string_view emotion_tag, std::string& out) {
    // Each unit is "{", the byte's decimal value, "$", the tag and kUnitEnd. They are written
    // through a pointer into room made at once for the sentence (grown geometrically), then cut
    // to size: appending them piece by piece cost a call and a check of the room per piece.
    const std::size_t most = byte_text.size() * (emotion_tag.size() + kUnitEnd.size() + 5);
    const std::size_t start = out.size();
    if (start + most > out.capacity()) out.reserve(std::max(start + most, 2 * out.capacity()));
    out.resize(start + most);
    char* at = out.data() + start;
    for (const char c : byte_text) {
        const unsigned value = static_cast<unsigned char>(c);
        *at++ = '{';
        if (value >= 100) *at++ = static_cast<char>('0' + value / 100);
        if (value >= 10) *at++ = static_cast<char>('0' + value / 10 % 10);
        *at++ = static_cast<char>('0' + value % 10);
        *at++ = '$';
        std::memcpy(at, emotion_tag.data(), emotion_tag.size());
        at += emotion_tag.size();
        std::memcpy(at, kUnitEnd.data(), kUnitEnd.size());
        at += kUnitEnd.size();
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
}

void AppendPhoneUnits(const Utterance& utterance, std::string_view emotion_tag, std::string& out) {
    if (utterance.Words.Items == nullptr) return;
    for (int32_t w = 0; w < utterance.Words.Count; ++w) {
        AppendWordUnits(utterance.Words.Items[w], emotion_tag, out);
    }
}

SymbolSequenceWriter::SymbolSequenceWriter(int32_t type_id)
    : byte_layout_(IsByteLanguage(type_id)) {}

void SymbolSequenceWriter::Expect(std::size_t text_bytes) {
    // A byte's unit is some 22 bytes with the plain tag, and a text read out as words is some
    // twice as long as its digits and signs.
    if (byte_layout_) out_.reserve(text_bytes * 48);
}

void SymbolSequenceWriter::Add(const UttFragment& sentence, bool last) {
    // A sentence with nothing to read (punctuation, symbols, emoji, or words left out, each with
    // its own line) writes nothing and takes no number; a sentence whose analysis failed has said
    // so where it failed.
    std::string byte_text;
    if (byte_layout_) {
        byte_text = sentence.CopyText();
        if (!HasWordCharacter(byte_text)) return;
    } else if (!sentence.Utt) {
        return;
    }
    const std::size_t line_start = out_.size();
    if (number_ > 0) out_ += '\n';
    out_ += std::to_string(number_);
    out_ += '\t';
    const std::size_t units_start = out_.size();
    const std::string emotion_tag = SentenceEmotionTag(sentence);
    if (byte_layout_) {
        AppendByteUnits(byte_text, emotion_tag, out_);
    } else {
        AppendPhoneUnits(*sentence.Utt, emotion_tag, out_);
    }
    if (out_.size() == units_start) {
        out_.resize(line_start);
        return;
    }
    ++number_;
}

std::string SymbolSequenceWriter::Finish() { return std::move(out_); }

std::string FormatSymbolSequence(int32_t type_id, const FragmentList& sentences) {
    SymbolSequenceWriter writer(type_id);
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        writer.Add(*sentences[i], i + 1 == sentences.size());
    }
    return writer.Finish();
}

std::string FormatProsodicUtterance(FrontendTask& task, const char* text) {
    FragmentList sentences;
    std::string unused;
    SymbolSequenceWriter writer(task.lang_type_id);
    writer.Expect(text != nullptr ? std::strlen(text) : 0);
    // Each sentence's line is written as soon as it is analysed, and its analysis let go.
    const auto write_and_release = [&writer](UttFragment& sentence, bool last) {
        writer.Add(sentence, last);
        ReleaseAnalysis(sentence);
    };
    if (!DoGeneralQmxProcess(task, text, &sentences, GeneralPassMode::kSymbols, "", &unused,
                             write_and_release)) {
        if (!Interrupted()) PrintOutLine("general qmx process failed...");
        return {};
    }
    return writer.Finish();
}
