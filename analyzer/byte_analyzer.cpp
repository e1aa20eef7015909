#include "analyzer/byte_analyzer.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>

#include "common/char_classes.h"
#include "common/latin_letters.h"
#include "common/messages.h"
#include "common/stored_read.h"
#include "common/utf_buffer.h"
#include "module/records/utt_fragment.h"
#include "num2words/dispatch.h"
#include "num2words/refusal.h"
#include "tn/tn.h"

namespace {

constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

bool IsAsciiLetterUnit(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

bool EndsWith(std::string_view text, std::string_view end) {
    return !end.empty() && text.size() >= end.size() &&
           text.substr(text.size() - end.size()) == end;
}

const ByteLanguageLetters kFilipino{LetterSet(u"ÑñÁáÀàÂâÉéÈèÊêÍíÌìÎîÓóÒòÔôÚúÙùÛû"), {}};

// ă â đ ê ô ơ ư, then a ă â e ê i o ô ơ u ư y with grave, hook above, tilde, acute and dot below.
const ByteLanguageLetters kVietnamese{LetterSet(u"ĂăÂâĐđÊêÔôƠơƯư"
                                                u"ÀàẢảÃãÁáẠạ"
                                                u"ẰằẲẳẴẵẮắẶặ"
                                                u"ẦầẨẩẪẫẤấẬậ"
                                                u"ÈèẺẻẼẽÉéẸẹ"
                                                u"ỀềỂểỄễẾếỆệ"
                                                u"ÌìỈỉĨĩÍíỊị"
                                                u"ÒòỎỏÕõÓóỌọ"
                                                u"ỒồỔổỖỗỐốỘộ"
                                                u"ỜờỞởỠỡỚớỢợ"
                                                u"ÙùỦủŨũÚúỤụ"
                                                u"ỪừỬửỮữỨứỰự"
                                                u"ỲỳỶỷỸỹÝýỴỵ"),
                                      {}};

// The consonants, vowels and tone marks, the abbreviation mark ฯ, the repetition mark ๆ (เด็กๆ
// is เด็ก said twice: the model reads it with its word) and the Thai digits (said one by one
// where the rules left them, kept where no words are); not the currency sign, which the rules
// read beside a number.
const ByteLanguageLetters kThai{
    LetterSet(u"", {{0x0E01, 0x0E3A}, {0x0E40, 0x0E4E}, {0x0E50, 0x0E59}}), {}};

// The precomposed syllables and the extended jamo after them, the conjoining jamo and the
// compatibility jamo (ㅋㅋㅋ, ㅠㅠ, initials written alone).
const ByteLanguageLetters kKorean{
    LetterSet(u"", {{0xAC00, 0xD7FF}, {0x1100, 0x11FF}, {0x3131, 0x318E}, {0xA960, 0xA97C}}), {}};

const ByteLanguageLetters kRussian{LetterSet(u"", {{0x0400, 0x04FF}}), {}};
// The letters a language reads for a borrowed one where that is not its base letter: ç is s in
// Barça, ñ gn in Italian and French, nh in Portuguese; German reads Danish and French ø, æ, œ as
// its own ö, ä, ö.
constexpr BorrowedLetter kReadAsS[] = {{u'ç', "s"}, {u'Ç', "S"}};
constexpr BorrowedLetter kItalianBorrowed[] = {
    {u'ç', "s"}, {u'Ç', "S"}, {u'ñ', "gn"}, {u'Ñ', "Gn"}};
constexpr BorrowedLetter kFrenchBorrowed[] = {{u'ñ', "gn"}, {u'Ñ', "Gn"}};
constexpr BorrowedLetter kPortugueseBorrowed[] = {{u'ñ', "nh"}, {u'Ñ', "Nh"}};
constexpr BorrowedLetter kGermanBorrowed[] = {{u'ø', "ö"}, {u'Ø', "Ö"}, {u'æ', "ä"},
                                              {u'Æ', "Ä"}, {u'œ', "ö"}, {u'Œ', "Ö"}};

// The inverted marks count as letters here, and so do the ordinal indicators (1.º, 2.ª).
const ByteLanguageLetters kSpanish{
    LetterSet(u"ÁáÉéÍíÑñÓóÚúÜüï¡¿ºª"), {}, kReadAsS, std::size(kReadAsS)};

const ByteLanguageLetters kItalian{
    LetterSet(u"ÀàÈèÉéÌìÍíÎîÒòÓóÙùÚúºª"), {}, kItalianBorrowed, std::size(kItalianBorrowed)};

const ByteLanguageLetters kFrench{LetterSet(u"ÀàÂâÆæÇçÉéÈèÊêËëÎîÏïÔôŒœÙùÛûÜüŸÿ"),
                                  {},
                                  kFrenchBorrowed,
                                  std::size(kFrenchBorrowed)};

const ByteLanguageLetters kGerman{
    LetterSet(u"ÄäÜüÖöẞß"), {}, kGermanBorrowed, std::size(kGermanBorrowed)};

// The whole block, so the Arabic comma, semicolon, question mark and digits count as letters,
// and the Arabic question mark closes a sentence.
const ByteLanguageLetters kArabic{LetterSet(u"", {{0x0600, 0x06FF}}), "\u061F"};

const ByteLanguageLetters kPortuguese{LetterSet(u"ÀÁÂÃÇÉÊÍÒÓÔÕÚÜàáâãçéêíòóôõúüºª¡¿"),
                                      {},
                                      kPortugueseBorrowed,
                                      std::size(kPortugueseBorrowed)};

// How the language of `letters` (ASCII letters only when null) reads a Latin letter it does not
// write: the letter it reads for it, else its base letters; empty for any other unit.
std::string_view BorrowedReading(char16_t unit, const ByteLanguageLetters* letters) {
    if (unit < 0xC0) return {};
    if (letters != nullptr) {
        for (std::size_t i = 0; i < letters->borrowed_count; ++i) {
            if (letters->borrowed[i].written == unit) return letters->borrowed[i].read;
        }
    }
    return LatinLetterBase(unit);
}

}  // namespace

LetterSet::LetterSet(std::u16string_view singles, std::initializer_list<Range> ranges)
    : ranges_(ranges) {
    for (char16_t unit : singles) ranges_.push_back({unit, unit});
    std::sort(ranges_.begin(), ranges_.end(),
              [](const Range& a, const Range& b) { return a.first < b.first; });
    // Merge overlapping and adjacent ranges so that one search answers.
    std::vector<Range> merged;
    for (const Range& range : ranges_) {
        if (!merged.empty() && range.first <= merged.back().last + 1) {
            merged.back().last = std::max(merged.back().last, range.last);
        } else {
            merged.push_back(range);
        }
    }
    ranges_ = std::move(merged);
    for (const Range& range : ranges_) {
        for (char32_t unit = range.first; unit <= range.last && unit < 128; ++unit) {
            ascii_[unit / 64] |= uint64_t{1} << (unit % 64);
        }
    }
}

bool LetterSet::Contains(char16_t unit) const {
    if (unit < 128) return ((ascii_[unit / 64] >> (unit % 64)) & 1) != 0;
    // The first range that ends at or after the unit is the only one that can hold it.
    const auto it = std::lower_bound(ranges_.begin(), ranges_.end(), unit,
                                     [](const Range& range, char16_t u) { return range.last < u; });
    return it != ranges_.end() && it->first <= unit;
}

const LetterSet& LocaleTextAnalyzerByte::Punctuation() {
    static const LetterSet kPunctuation(u" !\"'(),-.:;?");
    return kPunctuation;
}

void LocaleTextAnalyzerByte::Init(const LanguageRecord* record, int32_t* status) {
    if (record == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    record_ = record;
    SetAnalyzerStatus(status, kAnalyzerOk);
}

void LocaleTextAnalyzerByte::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeWith(fragment, status, nullptr);
}

void LocaleTextAnalyzerByte::AnalyzeWith(UttFragment* fragment, int32_t* status,
                                         const ByteLanguageLetters* letters) {
    stage_texts_.clear();
    if (fragment == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    int32_t step = kAnalyzerOk;
    std::string text = JoinSentenceText(fragment, &step);
    if (step != kAnalyzerOk) {
        SetAnalyzerStatus(status, step);
        return;
    }
    text = ApplyTextNormalizer(std::move(text), &step);
    if (step != kAnalyzerOk) {
        SetAnalyzerStatus(status, step);
        return;
    }
    int32_t error = kAnalyzerOk;
    text = ReplaceCharacters(std::move(text), letters, &Punctuation(), &error);
    text = PostProcessText(std::move(text), nullptr);
    TrimText(text);
    text = CollapseSpaces(std::move(text));
    // A failed filter leaves the empty text behind, so the sentence does not keep an old one.
    fragment->ByteText = std::move(text);
    if (error == kAnalyzerOk && record_stages_) {
        stage_texts_["input"] = fragment->GetText();
        stage_texts_["byte"] = fragment->CopyText();
        stage_texts_["symbolseq"] = FormatByteSymbols(fragment->ByteText);
    }
    SetAnalyzerStatus(status, error);
}

void LocaleTextAnalyzerByte::TrimText(std::string& text) const {
    const std::size_t last = text.find_last_not_of(kAsciiSpace);
    if (last == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(last + 1);
    text.erase(0, text.find_first_not_of(kAsciiSpace));
}

std::string LocaleTextAnalyzerByte::CollapseSpaces(std::string text) const {
    const auto end =
        std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; });
    text.erase(end, text.end());
    return text;
}

std::string LocaleTextAnalyzerByte::JoinSentenceText(const UttFragment* fragment,
                                                     int32_t* status) const {
    if (fragment == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return {};
    }
    const int32_t first = fragment->StartIndex;
    const int32_t last = fragment->EndIndex;
    if (first > last) {
        SetAnalyzerStatus(status, kAnalyzerBadValue);
        return {};
    }
    // A range outside the segment list cuts nothing, like a range outside a segment's text.
    const SegmentList& segments = fragment->Segments;
    const auto count = static_cast<int64_t>(segments.size());
    const auto segment = [&segments, count](int64_t index) -> const TextSegment* {
        return index >= 0 && index < count ? segments[index] : nullptr;
    };
    // Positions are taken in 64 bits so that no difference of two of them overflows.
    const auto piece = [](const TextSegment* from, int64_t position, int64_t length) {
        if (position < INT32_MIN || position > INT32_MAX || length <= 0 || length > INT32_MAX) {
            return std::string();
        }
        return SegmentSubstr(from, static_cast<int32_t>(position), static_cast<int32_t>(length));
    };
    const int64_t start = fragment->StartPos;
    const int64_t end = fragment->EndPos;
    std::string text;
    if (first == last) {
        text = piece(segment(first), start, end - start);
    } else {
        if (const TextSegment* head = segment(first)) {
            text = piece(head, start, static_cast<int64_t>(head->Text.size()) - start);
        }
        for (int64_t i = std::max<int64_t>(first + int64_t{1}, 0);
             i < std::min<int64_t>(last, count); ++i) {
            text += ' ';
            text += segments[i]->Text;
        }
        text += ' ';
        text += piece(segment(last), 0, end);
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
    return text;
}

std::string LocaleTextAnalyzerByte::PostProcessText(std::string text, int32_t*) const {
    return text;
}

namespace {

// The code point of the UTF-16 character at `unit` and its length in units (a lone surrogate is
// itself).
char32_t CodePointAt(const char16_t* unit, std::size_t* length) {
    if (unit[0] >= 0xD800 && unit[0] <= 0xDBFF && unit[1] >= 0xDC00 && unit[1] <= 0xDFFF) {
        *length = 2;
        return 0x10000 + ((static_cast<char32_t>(unit[0]) - 0xD800) << 10) + (unit[1] - 0xDC00);
    }
    *length = 1;
    return unit[0];
}

}  // namespace

std::size_t LocaleTextAnalyzerByte::DigitRun(const char16_t* unit) {
    std::size_t run = 0, length = 0;
    while (unit[run] != 0 && DecimalDigitValue(CodePointAt(unit + run, &length)) >= 0) {
        run += length;
    }
    return run;
}

std::string LocaleTextAnalyzerByte::DigitWords(const char16_t* unit, std::size_t length) const {
    if (normalizer_ == nullptr) return {};
    std::string digits;
    for (std::size_t at = 0, step = 0; at < length; at += step) {
        digits += static_cast<char>('0' + DecimalDigitValue(CodePointAt(unit + at, &step)));
    }
    try {
        return num2words::number2Digits(std::move(digits), normalizer_->LanguageName());
    } catch (const num2words::UnreadableNumber&) {
        return {};
    }
}

std::string LocaleTextAnalyzerByte::ReplaceCharacters(std::string text,
                                                      const ByteLanguageLetters* letters,
                                                      const LetterSet* punctuation,
                                                      int32_t* status) const {
    // A UTF-8 byte never gives more than one UTF-16 unit.
    const std::size_t capacity = text.size() + 1;
    if (capacity > static_cast<std::size_t>(INT32_MAX)) {
        SetAnalyzerStatus(status, kAnalyzerBadValue);
        return {};
    }
    std::unique_ptr<char16_t[]> units(new (std::nothrow) char16_t[capacity]);
    if (!units) {
        SetAnalyzerStatus(status, kAnalyzerNoMemory);
        return {};
    }
    int32_t converted = 0;
    Utf8ToUtf16Buffer(text.c_str(), units.get(), static_cast<int>(capacity), &converted);
    if (converted != 0) {
        SetAnalyzerStatus(status, converted);
        return {};
    }

    std::string result;
    result.reserve(text.size() + 2);
    bool pending_space = false;
    bool letter_seen = false;
    const std::u16string_view all(units.get());
    std::string left_out;
    // The rules have read every sign of the language: one left here has no words in it.
    LeftOutRuns runs(&left_out, LeftOutRuns::NameSigns::kYes);
    const auto is_own_letter = [letters](char16_t unit) {
        return IsAsciiLetterUnit(unit) || (letters != nullptr && letters->letters.Contains(unit));
    };
    const auto is_letter = [&](char16_t unit) {
        return is_own_letter(unit) || !BorrowedReading(unit, letters).empty();
    };
    bool after_letter = false;
    bool after_digits =
        false;  // the last kept are the words of digits, which a letter stays apart from
    for (const char16_t* unit = units.get(); *unit != 0; ++unit) {
        // Digits the rules left are said one by one in the language's words: a digit of the text
        // never vanishes (nor is it heard as another amount).
        // Most characters are told to be no digit without a call (a lead surrogate may begin one).
        const bool may_be_digit =
            DecimalDigitValue(*unit) >= 0 || (*unit >= 0xD800 && *unit <= 0xDBFF);
        if (const std::size_t length = may_be_digit ? DigitRun(unit) : 0; length != 0) {
            std::string words = DigitWords(unit, length);
            if (!words.empty()) {
                runs.End();
                if (!result.empty() && (pending_space || after_letter)) result += ' ';
                result += words;
                pending_space = false;
                letter_seen = true;
                after_letter = false;
                after_digits = true;
                unit += length - 1;
                continue;
            }
        }
        const bool letter = is_letter(*unit);
        // The apostrophe as typesetters and word processors write it, inside a word (l’homme,
        // Don’t), is the apostrophe the rules and the voice know: the word stays one word.
        const bool apostrophe = !letter && (*unit == u'\u2019' || *unit == u'\u02BC') &&
                                after_letter && is_letter(unit[1]);
        after_letter = letter;
        if (apostrophe) {
            runs.End();
            result += '\'';
            continue;
        }
        if (!letter && (punctuation == nullptr || !punctuation->Contains(*unit))) {
            // Characters dropped before the first kept one leave no trace.
            pending_space = !result.empty();
            unit += runs.Remove(all, static_cast<std::size_t>(unit - units.get())) - 1;
            continue;
        }
        runs.End();
        if (pending_space || (after_digits && letter)) result += ' ';
        pending_space = false;
        after_digits = false;
        letter_seen = letter_seen || letter;
        if (letter && !is_own_letter(*unit)) {
            result += BorrowedReading(*unit, letters);
            continue;
        }
        char bytes[4];
        result.append(bytes, Utf16CharToUtf8(unit, bytes));
    }
    runs.End();
    if (!left_out.empty()) PrintErrLine("no reading for" + left_out + ": left out of the sentence");

    if (!letter_seen) {
        result.clear();
    } else {
        TrimText(result);
    }
    const bool closed =
        !result.empty() && (result.back() == '.' || result.back() == '!' || result.back() == '?' ||
                            (letters != nullptr && EndsWith(result, letters->final_mark)));
    if (!result.empty() && !closed) result += '.';
    SetAnalyzerStatus(status, kAnalyzerOk);
    return result;
}

std::string LocaleTextAnalyzerByte::ApplyTextNormalizer(std::string text, int32_t* status) const {
    if (normalizer_ == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return {};
    }
    std::vector<TnChange> changes;
    char* rewritten = nullptr;
    const int result = normalizer_->ApplyRules(text.c_str(), &rewritten,
                                               normalizer_->Rules(TnSection::kGeneral), changes);
    const std::unique_ptr<char, FreeDeleter> owned(rewritten);
    if (result != 0 || !owned) {
        SetAnalyzerStatus(status, kAnalyzerStepFailed);
        return {};
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
    return owned.get();
}

std::string LocaleTextAnalyzerByte::FormatByteSymbols(const std::string& text) const {
    static constexpr std::string_view kUnitEnd = "$voice} ";
    std::string symbols;
    symbols.reserve(text.size() * (1 + 3 + kUnitEnd.size()));
    for (unsigned char byte : text) {
        char digits[3];
        const auto end = std::to_chars(digits, digits + sizeof digits, unsigned{byte}).ptr;
        symbols += '{';
        symbols.append(digits, end);
        symbols += kUnitEnd;
    }
    return symbols;
}

const ByteLanguageLetters& LocaleTextAnalyzerTlPH::Letters() { return kFilipino; }

void LocaleTextAnalyzerTlPH::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeWith(fragment, status, &kFilipino);
}

const ByteLanguageLetters& LocaleTextAnalyzerViVN::Letters() { return kVietnamese; }

void LocaleTextAnalyzerViVN::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeWith(fragment, status, &kVietnamese);
}

const ByteLanguageLetters& LocaleTextAnalyzerThTH::Letters() { return kThai; }

void LocaleTextAnalyzerThTH::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeWith(fragment, status, &kThai);
}

const ByteLanguageLetters& LocaleTextAnalyzerKoKR::Letters() { return kKorean; }

void LocaleTextAnalyzerKoKR::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeWith(fragment, status, &kKorean);
}

const ByteLanguageLetters& LocaleTextAnalyzerRuRU::Letters() { return kRussian; }

void LocaleTextAnalyzerRuRU::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeWith(fragment, status, &kRussian);
}

const ByteLanguageLetters& LocaleTextAnalyzerEsES::Letters() { return kSpanish; }

void LocaleTextAnalyzerEsES::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeWith(fragment, status, &kSpanish);
}

const ByteLanguageLetters& LocaleTextAnalyzerItIT::Letters() { return kItalian; }

void LocaleTextAnalyzerItIT::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeWith(fragment, status, &kItalian);
}

const ByteLanguageLetters& LocaleTextAnalyzerFrFR::Letters() { return kFrench; }

void LocaleTextAnalyzerFrFR::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeWith(fragment, status, &kFrench);
}

const ByteLanguageLetters& LocaleTextAnalyzerDeDE::Letters() { return kGerman; }

void LocaleTextAnalyzerDeDE::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeWith(fragment, status, &kGerman);
}

const ByteLanguageLetters& LocaleTextAnalyzerArSA::Letters() { return kArabic; }

void LocaleTextAnalyzerArSA::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeWith(fragment, status, &kArabic);
}

const ByteLanguageLetters& LocaleTextAnalyzerPtPT::Letters() { return kPortuguese; }

void LocaleTextAnalyzerPtPT::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeWith(fragment, status, &kPortuguese);
}
