#include "common/reading_form.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "common/utf8_codec.h"

namespace {

std::string Utf8(char32_t cp) {
    char bytes[4];
    return std::string(bytes, static_cast<std::size_t>(EncodeUtf8(cp, bytes)));
}

struct FormCase {
    const char* what;
    std::string text;
    std::string expected;
};

// Expected forms written by hand, each character named in the row.
const std::vector<FormCase> kFormCases = {
    // Decomposed Latin, as macOS and PDF copies write it.
    {"nfd latin", "Cafe\u0301 Noe\u0308l man\u0303ana", "Café Noël mañana"},
    {"nfd capital", "A\u030Angstro\u0308m", "\u00C5ngstr\u00F6m"},
    // Vietnamese: two marks on a letter, in either order (dot below sorts before the circumflex).
    {"vietnamese stacked", "Tie\u0302\u0301ng Vie\u0323\u0302t", "Ti\u1EBFng Vi\u1EC7t"},
    {"vietnamese marks reordered", "Vie\u0302\u0323t", "Vi\u1EC7t"},
    {"vietnamese horn", "tu\u031B\u0300 O\u031B", "t\u1EEB \u01A0"},
    // Hangul written as conjoining jamo: 한국어 (syllables of two and three jamo).
    {"hangul jamo", "\u1112\u1161\u11AB\u1100\u116E\u11A8\u110B\u1165", "\uD55C\uAD6D\uC5B4"},
    // A syllable of two jamo and a final jamo after it compose too.
    {"hangul syllable and final", "\uAC00\u11A8", "\uAC01"},
    // Kana with the combining voiced and semi-voiced marks.
    {"kana voiced", "\u304B\u3099\u304F\u305B\u3044", "\u304C\u304F\u305B\u3044"},
    {"katakana semi-voiced", "\u30CF\u309A\u30F3 \u30A6\u3099", "\u30D1\u30F3 \u30F4"},
    // Each kind of default-ignorable code point inside a word.
    {"zero width joiner", "net\u200Dwork", "network"},
    {"zero width non-joiner", "net\u200Cwork", "network"},
    {"zero width space", "net\u200Bwork", "network"},
    {"word joiner", "net\u2060work", "network"},
    {"soft hyphen", "infor\u00ADmation", "information"},
    {"bidi marks", "\u200Eab\u200Fc\u061Cd", "abcd"},
    {"bidi embeddings and isolates",
     "\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee\u2066f\u2067g\u2068h\u2069", "abcdefgh"},
    {"combining grapheme joiner", "a\u034Fb", "ab"},
    {"invisible operators", "x\u2062y\u2064z", "xyz"},
    {"mongolian selectors", "\u1820\u180B\u1821\u180E", "\u1820\u1821"},
    {"hangul fillers", "\u115F\u1161 \u3164\uFFA0", "\u1161 "},
    {"tag characters", "a\U000E0001\U000E0041b", "ab"},
    // Byte-order marks at the start and inside the text.
    {"bom at start", "\uFEFFHola", "Hola"},
    {"bom inside", "Ho\uFEFFla \uFEFF\u4E2D", "Hola \u4E2D"},
    // Variation selectors after Han characters, and after an emoji.
    {"ideographic variation selector", "\u845B\U000E0100\u98FE\u533A", "\u845B\u98FE\u533A"},
    {"standard variation selector", "\u8FBB\uFE00 \u2764\uFE0F", "\u8FBB \u2764"},
    // Ignorable between a letter and its mark: the mark still composes.
    {"joiner before a mark", "e\u200D\u0301", "\u00E9"},
    // Each kind of compatibility ligature, written as its letters.
    {"latin f ligatures", "\uFB01nal o\uFB03ce \uFB02ight \uFB00 \uFB04",
     "final office flight ff ffl"},
    {"long s and st ligatures", "\uFB05 \uFB06", "st st"},
    {"ij", "\u0132sselmeer \u0133s", "IJsselmeer ijs"},
    {"dz with caron", "\u01C4 \u01C5 \u01C6", "D\u017D D\u017E d\u017E"},
    {"lj nj dz", "\u01C7\u01C8\u01C9 \u01CA\u01CB\u01CC \u01F1\u01F2\u01F3",
     "LJLjlj NJNjnj DZDzdz"},
    {"n with apostrophe", "\u0149", "\u02BCn"},
    {"a with right half ring", "\u1E9A", "a\u02BE"},
    {"armenian ligatures", "\u0587 \uFB13\uFB14\uFB15\uFB16\uFB17",
     "\u0565\u0582 \u0574\u0576\u0574\u0565\u0574\u056B\u057E\u0576\u0574\u056D"},
    {"hebrew alef lamed", "\uFB4F", "\u05D0\u05DC"},
    {"arabic high hamza", "\u0675\u0676\u0677\u0678",
     "\u0627\u0674\u0648\u0674\u06C7\u0674\u064A\u0674"},
    {"lao ho no and ho mo", "\u0EDC\u0EDD", "\u0EAB\u0E99\u0EAB\u0EA1"},
    // The Arabic presentation forms (text copied from a PDF) as the letters they show: lam with
    // alef, the four shapes of a word, a ligature of a word, alef with madda (which composes
    // again), an isolated fathatan (a space and its mark); ornate parentheses have no letters.
    {"arabic lam alef", "\uFEFB \uFEFC", "\u0644\u0627 \u0644\u0627"},
    {"arabic shapes", "\uFE8D\uFEDF\uFEE0\uFEEA", "\u0627\u0644\u0644\u0647"},
    {"arabic word ligature", "\uFDF2", "\u0627\u0644\u0644\u0647"},
    {"arabic alef with madda", "\uFE81", "\u0622"},
    {"arabic isolated mark", "\uFE70", " \u064B"},
    {"arabic forms a", "\uFB50\uFD3E", "\u0671\uFD3E"},
    // A ligature takes the mark after it on its last letter.
    {"ligature and mark", "\uFB01\u0301", "f\u00ED"},
    // Canonical equivalents that are other characters: compatibility ideographs, the ohm and
    // angstrom signs.
    {"compatibility ideographs", "\uF900\uFA25\U0002F800", "\u8C48\u9038\u4E3D"},
    {"singletons", "\u2126 \u212B", "\u03A9 \u00C5"},
    // A composition exclusion stays decomposed.
    {"composition exclusion", "\u0958", "\u0915\u093C"},
    // Bytes that are not UTF-8 stay in place; the text between them is read on its own.
    {"invalid around a change",
     "\xFF"
     "e\u0301\xC3",
     "\xFF\u00E9\xC3"},
    {"invalid between letter and mark", "e\x80\u0301", "e\x80\u0301"},
    {"surrogate and overlong kept", "\xED\xA0\x80\uFB01\xC0\xAF",
     "\xED\xA0\x80"
     "fi\xC0\xAF"},
    {"truncated sequence before a joiner", "\xE4\xB8\u200Dab",
     "\xE4\xB8"
     "ab"},
    // Already in the form: unchanged.
    {"ascii", "Hello, world. 42 <speak>&amp;</speak>\t\r\n",
     "Hello, world. 42 <speak>&amp;</speak>\t\r\n"},
    {"nfc latin", "Le café était très bon à Noël. Schöne Grüße.",
     "Le café était très bon à Noël. Schöne Grüße."},
    {"nfc vietnamese", "Tiếng Việt", "Tiếng Việt"},
    {"nfc cjk", "你好，世界！「こんにちは」한국어", "你好，世界！「こんにちは」한국어"},
    {"cyrillic", "Поезд № 7 уходит.", "Поезд № 7 уходит."},
    // Compatibility characters that are not ligatures stay as written.
    {"ellipsis and dashes", "Wait\u2026 \u2014 \u2013", "Wait\u2026 \u2014 \u2013"},
    {"full width", "\uFF21\uFF22\uFF11\uFF01\uFF5E", "\uFF21\uFF22\uFF11\uFF01\uFF5E"},
    {"parenthesized and squared", "\u3220\u337F\u2474", "\u3220\u337F\u2474"},
    {"thai sara am", "\u0E19\u0E49\u0E33", "\u0E19\u0E49\u0E33"},
    {"lao am", "\u0E99\u0EB3", "\u0E99\u0EB3"},
    {"hangul compatibility jamo", "\u3131\u314F\u3134", "\u3131\u314F\u3134"},
    {"half width kana", "\uFF76\uFF9E\uFF8A\uFF9F", "\uFF76\uFF9E\uFF8A\uFF9F"},
    {"spacing voiced marks", "\u309B\u309C", "\u309B\u309C"},
    {"one-letter compatibility forms", "\u00B5\u017F\u2135\u013F\u00AA\u00B2",
     "\u00B5\u017F\u2135\u013F\u00AA\u00B2"},
    {"roman numerals", "\u2160\u216B", "\u2160\u216B"},
    {"kangxi radical", "\u2F00\u2F08", "\u2F00\u2F08"},
    {"empty", "", ""},
};

TEST(ReadingForm, TableOfForms) {
    for (const FormCase& row : kFormCases) {
        EXPECT_EQ(ReadingForm(row.text), row.expected) << row.what;
        EXPECT_EQ(ReadingForm(row.expected), row.expected) << row.what << ": read again";
        // A text in the form already is reported so, and nothing is written.
        std::string form = "untouched";
        EXPECT_EQ(MakeReadingForm(row.text, form), row.text != row.expected) << row.what;
        EXPECT_EQ(form, row.text != row.expected ? row.expected : "untouched") << row.what;
    }
}

// The text read: the bytes that are not UTF-8 left out, each run named as a line quotes it, and
// the rest in its reading form, as if the bytes had never been there.
TEST(ReadingForm, ReadableTextLeavesOutBytesThatAreNotUtf8) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
        std::string left_out;
    };
    const Case cases[] = {
        {"latin-1 letter", "Adi\xF3s", "Adis", " \"\\xF3\""},
        {"runs named apart",
         "\xFF"
         "a\xC0\x80"
         "b\xF0\x9F\x98",
         "ab",
         " \"\\xFF\" \"\\xC0\\x80\" \"\\xF0\\x9F\\x98\""},
        {"surrogate and beyond U+10FFFF", "x\xED\xA0\x80y\xF4\x90\x80\x80", "xy",
         " \"\\xED\\xA0\\x80\" \"\\xF4\\x90\\x80\\x80\""},
        {"lone continuation after ascii run", "0123456789abcdef\x80", "0123456789abcdef",
         " \"\\x80\""},
        // What is left is read as its writer saw it: the mark joins the letter across the gap.
        {"form after the gap", "e\xFF\u0301 \uFB01", "\u00E9 fi", " \"\\xFF\""},
        {"form without a gap", "e\u0301", "\u00E9", ""},
        {"already read", "Hola, \u4E16\u754C.", "Hola, \u4E16\u754C.", ""},
        {"only bytes", "\xFE\xFF", "", " \"\\xFE\\xFF\""},
    };
    for (const Case& c : cases) {
        std::string form = "untouched";
        std::string left_out;
        const bool changed = MakeReadableText(c.text, form, left_out);
        EXPECT_EQ(changed, c.text != c.expected) << c.what;
        EXPECT_EQ(changed ? form : c.text, c.expected) << c.what;
        EXPECT_EQ(left_out, c.left_out) << c.what;
    }
}

// A mark after a character that the quick check passes joins it wherever it stands: the stretch
// that needs utf8proc starts early enough, after a run of ASCII of any length and after kana.
TEST(ReadingForm, MarkJoinsTheCharacterBeforeItAnywhere) {
    const std::string ascii(40, 'x');
    const std::string kana = "\u3042\u3044\u3046\u3048\u304A\u3042\u3044\u3046\u3048\u304A";
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
        const std::string text = ascii.substr(0, at) + "e\u0301" + ascii.substr(at);
        EXPECT_EQ(ReadingForm(text), ascii.substr(0, at) + "\u00E9" + ascii.substr(at)) << at;
    }
    for (std::size_t at = 0; at <= kana.size(); at += 3) {
        const std::string text = kana.substr(0, at) + "\u304B\u3099" + kana.substr(at);
        EXPECT_EQ(ReadingForm(text), kana.substr(0, at) + "\u304C" + kana.substr(at)) << at;
    }
}

// The compatibility ligatures, all of them: the set the definition selects from utf8proc's data.
TEST(ReadingForm, LigatureSet) {
    const std::vector<char32_t> expected = {
        0x0132, 0x0133, 0x0149, 0x01C4, 0x01C5, 0x01C6, 0x01C7, 0x01C8, 0x01C9,
        0x01CA, 0x01CB, 0x01CC, 0x01F1, 0x01F2, 0x01F3, 0x0587, 0x0675, 0x0676,
        0x0677, 0x0678, 0x0EDC, 0x0EDD, 0x1E9A, 0xFB00, 0xFB01, 0xFB02, 0xFB03,
        0xFB04, 0xFB05, 0xFB06, 0xFB13, 0xFB14, 0xFB15, 0xFB16, 0xFB17, 0xFB4F,
    };
    std::vector<char32_t> found;
    for (char32_t cp = 0; cp < 0x110000; ++cp) {
        if (IsLetterLigature(cp)) found.push_back(cp);
    }
    EXPECT_EQ(found, expected);
}

// ICU as the independent reference: its data for the default-ignorable code points, the
// decomposition types, categories and both normalisation forms.
class IcuReference {
  public:
    IcuReference() {
        UErrorCode status = U_ZERO_ERROR;
        nfc_ = icu::Normalizer2::getNFCInstance(status);
        nfkd_ = icu::Normalizer2::getNFKDInstance(status);
        ok_ = U_SUCCESS(status);
    }
    bool ok() const { return ok_; }

    static bool Assigned(char32_t cp) {
        return u_charType(static_cast<UChar32>(cp)) != U_UNASSIGNED;
    }
    static bool Ignorable(char32_t cp) {
        return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    }
    static bool Letter(UChar32 cp) { return (U_GET_GC_MASK(cp) & U_GC_L_MASK) != 0; }
    static bool Mark(UChar32 cp) { return (U_GET_GC_MASK(cp) & U_GC_M_MASK) != 0; }

    bool Ligature(char32_t cp) const {
        const auto c = static_cast<UChar32>(cp);
        if (!Letter(c) || u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE) != U_DT_COMPAT) {
            return false;
        }
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString parts = nfkd_->normalize(icu::UnicodeString(c), status);
        int letters = 0;
        for (int32_t i = 0; i < parts.length(); i = parts.moveIndex32(i, 1)) {
            const UChar32 part = parts.char32At(i);
            if (Letter(part)) {
                ++letters;
            } else if (!Mark(part)) {
                return false;
            }
        }
        return letters >= 2;
    }

    // The blocks of the Arabic presentation forms.
    static bool PresentationForm(char32_t cp) {
        const UBlockCode block = ublock_getCode(static_cast<UChar32>(cp));
        return block == UBLOCK_ARABIC_PRESENTATION_FORMS_A ||
               block == UBLOCK_ARABIC_PRESENTATION_FORMS_B;
    }

    // The reading form of code points, by its definition: ignorables out, ligatures and Arabic
    // presentation forms decomposed, then NFC.
    std::string Form(const std::u32string& text) const {
        icu::UnicodeString mapped;
        UErrorCode status = U_ZERO_ERROR;
        for (const char32_t cp : text) {
            if (Assigned(cp) && Ignorable(cp)) continue;
            if (Ligature(cp) || PresentationForm(cp)) {
                mapped += nfkd_->normalize(icu::UnicodeString(static_cast<UChar32>(cp)), status);
            } else {
                mapped += static_cast<UChar32>(cp);
            }
        }
        std::string out;
        nfc_->normalize(mapped, status).toUTF8String(out);
        return out;
    }

    // Whether `cp` stays as it is wherever it stands: unchanged by NFC, no character before it
    // composes with it or reorders with it, and the reading form removes or splits nothing.
    bool StaysAnywhere(char32_t cp) const {
        const auto c = static_cast<UChar32>(cp);
        UErrorCode status = U_ZERO_ERROR;
        return nfc_->hasBoundaryBefore(c) && nfc_->isNormalized(icu::UnicodeString(c), status) &&
               !Ignorable(cp) && !Ligature(cp) && !PresentationForm(cp);
    }

  private:
    const icu::Normalizer2* nfc_ = nullptr;
    const icu::Normalizer2* nfkd_ = nullptr;
    bool ok_ = false;
};

std::string Utf8Of(const std::u32string& text) {
    std::string out;
    for (const char32_t cp : text) out += Utf8(cp);
    return out;
}

// Every assigned code point alone, after a letter, and before marks that compose or reorder,
// against ICU's reading of the same definition.
TEST(ReadingForm, AgreesWithIcuOnEveryAssignedCodePoint) {
    const IcuReference icu;
    ASSERT_TRUE(icu.ok());
    int disagreements = 0;
    for (char32_t cp = 0; cp < 0x110000 && disagreements < 20; ++cp) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0 || !IcuReference::Assigned(cp)) continue;
        for (const std::u32string& text :
             {std::u32string{cp}, std::u32string{U'a', cp}, std::u32string{cp, 0x0301},
              std::u32string{cp, 0x0301, 0x0323}, std::u32string{0x1100, cp},
              std::u32string{0x304B, cp, 0x3099}}) {
            const std::string got = ReadingForm(Utf8Of(text));
            const std::string want = icu.Form(text);
            if (got != want) {
                ++disagreements;
                ADD_FAILURE() << std::hex << "U+" << static_cast<uint32_t>(cp) << ": \"" << got
                              << "\" where ICU gives \"" << want << "\"";
            }
        }
    }
}

// The quick check passes only code points that stay as they are wherever they stand, by ICU's
// data.
TEST(ReadingForm, QuickCheckPassesOnlyCodePointsThatStay) {
    const IcuReference icu;
    ASSERT_TRUE(icu.ok());
    int wrong = 0;
    for (char32_t cp = 0; cp < 0x110000 && wrong < 20; ++cp) {
        if (KeepsReadingForm(cp) && !icu.StaysAnywhere(cp)) {
            ++wrong;
            ADD_FAILURE() << std::hex << "U+" << static_cast<uint32_t>(cp);
        }
    }
}

}  // namespace
