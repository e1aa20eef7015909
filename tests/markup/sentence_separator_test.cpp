#include "markup/sentence_separator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/text_convert.h"
#include "tests/support/test_paths.h"
#include "text_repeat.h"

namespace {

using namespace CommonConstants;

constexpr int32_t kEnglish = 1;
constexpr int32_t kPinYin = 5;
constexpr int32_t kChinese = 0;
constexpr int32_t kJapanese = 8;

// ---- the Latin rule on its own ---------------------------------------------------------------

TEST(FindSentenceBoundaryTest, CutsAfterTheFirstSentence) {
    struct Case {
        std::string text;
        std::string first;  // empty: no boundary
    };
    const std::string letters400 = std::string(400, 'a');
    const Case cases[] = {
        {"Mr. Smith came home. He slept.", "Mr. Smith came home. "},
        {"He slept.", ""},  // a full stop at the end of the text is no boundary
        {"e.g. the test", ""},
        {"Stop! he said.", ""},
        {"Stop!\" he said.", ""},
        {"Stop! He said.", "Stop! "},
        {"Stop!\" He said.", "Stop!\" "},
        {"Is it? Yes.", "Is it? "},
        {"Wait... what", ""},
        {"Wait... What", "Wait... "},
        {"It costs 3.5 dollars. Next", "It costs 3.5 dollars. "},
        {"(Hi.) There", "(Hi.) "},
        {"Dr. Who. Then", "Dr. Who. "},
        {"Prof. X left. So", "Prof. X left. "},
        {"Hi!\nThere", "Hi!\n"},
        // An end mark before a line end ends its sentence, whatever follows: LF, CR LF, CR, the
        // next-line control, the line and the paragraph separator, after blanks too.
        {"Hi!\n\nthere", "Hi!\n\n"},
        {"It is late.\nWe leave now.", "It is late.\n"},
        {"It is late.\r\nwe leave now.", "It is late.\r\n"},
        {"It is late.\rWe leave now.", "It is late.\r"},
        {"Es tarde.\r\nNos vamos.\rAdi\u00F3s.", "Es tarde.\r\n"},
        {"Es tarde.\u2028Nos vamos.", "Es tarde.\u2028"},
        {"Es tarde.\u2029Nos vamos.", "Es tarde.\u2029"},
        {"Es tarde.\u0085Nos vamos.", "Es tarde.\u0085"},
        {"Late. \nwe go", "Late. \n"},
        {"Late! \t\nwe go", "Late! \t\n"},
        {"Late.\n", "Late.\n"},
        {"Late\nwe go", ""},          // a line end alone ends nothing: a line wrapped in a sentence
        {"See Mr.\nSmith now.", ""},  // an abbreviation's dot ends nothing
        // Titles before a name; an abbreviation is a word of its own.
        {"Lt. Col. White came. Then", "Lt. Col. White came. "},
        {"Capt. Sgt. Gov. Hon. Fr. Mx. Pres. Supt. Maj. Adm. Cmdr. Cpl. X left. So",
         "Capt. Sgt. Gov. Hon. Fr. Mx. Pres. Supt. Maj. Adm. Cmdr. Cpl. X left. "},
        {"It runs the Protocol. Then", "It runs the Protocol. "},
        {"It is NextGen. Then", "It is NextGen. "},
        // An initial before a name or another initial, after a title, another initial, a
        // capitalised word or the start, ends no sentence; a letter after a word in lower case,
        // a comma, a word all in capitals, or against a dot, and "I", end one.
        {"John F. Kennedy spoke. Then", "John F. Kennedy spoke. "},
        {"J. R. R. Tolkien wrote. Then", "J. R. R. Tolkien wrote. "},
        {"Dr. A. M\u00FCller kam. Dann", "Dr. A. M\u00FCller kam. "},
        {"It rained. J. \u00C9mile came. Then", "It rained. "},
        {"(J. Smith) came. Then", "(J. Smith) came. "},
        {"\u0410. \u0421. \u041F\u0443\u0448\u043A\u0438\u043D. \u0414\u0430",
         "\u0410. \u0421. \u041F\u0443\u0448\u043A\u0438\u043D. "},
        {"I saw plan B. Then we left.", "I saw plan B. "},
        {"Smith, J. Then", "Smith, J. "},
        {"He met C. S. Lewis there. Then", "He met C. S. Lewis there. "},
        {"He met C. Lewis there. Then", "He met C. "},
        {"It was NASA F. Smith", "It was NASA F. "},
        {"at ten A M. Come", "at ten A M. "},
        {"World War I. The end", "World War I. "},
        {"We left the U.S. Then", "We left the U.S. "},
        {"He met John F.\nKennedy", "He met John F.\n"},
        {"He met John F. 5 times", "He met John F. "},
        {"He met John F. K", "He met John F. "},
        // A closing quote or bracket after an end mark stays with its sentence, which goes on
        // before a clause, a word in lower case or a word written right after the quote.
        {"\u201EKommst du mit?\u201C, fragte er. Ja", "\u201EKommst du mit?\u201C, fragte er. "},
        {"\u201CReally?\u201D he said. Yes", "\u201CReally?\u201D he said. "},
        {"\u201CReally?\u201D He left.", "\u201CReally?\u201D "},
        {"\u00AB Vraiment ? \u00BB dit-il. Oui", "\u00AB Vraiment ? \u00BB dit-il. "},
        {"\u00AB Vraiment\u00A0?\u00A0\u00BB dit-il. Oui",
         "\u00AB Vraiment\u00A0?\u00A0\u00BB dit-il. "},
        {"\u00AB Je pars. \u00BB Il partit.", "\u00AB Je pars. \u00BB "},
        {"\u00AB Je pars. \u00BB dit-il.", ""},
        {"\u00BBKommst du?\u00AB fragte er. Ja", "\u00BBKommst du?\u00AB fragte er. "},
        {"Er ging. \u00BBKommst du?\u00AB Ja", "Er ging. "},
        {"\uADF8\uB294 \u201C\uC88B\uC544!\u201D\uB77C\uACE0 \uC678\uCCE4\uB2E4. \uB124",
         "\uADF8\uB294 \u201C\uC88B\uC544!\u201D\uB77C\uACE0 \uC678\uCCE4\uB2E4. "},
        {"He said \u201Cgo.\u201D She went.", "He said \u201Cgo.\u201D "},
        {"He said \u201Cgo.\u201D she went.", ""},
        {"He said \u201Cgo.\u201D, and went.", ""},
        // A dialogue's dash before the words that go on.
        {"\u00ABPravda?\u00BB \u2014 sprosil on. Da", "\u00ABPravda?\u00BB \u2014 sprosil on. "},
        {"\u2014\u00BFVienes? \u2014pregunt\u00F3 ella. S\u00ED",
         "\u2014\u00BFVienes? \u2014pregunt\u00F3 ella. "},
        {"Wow! \u2014 Next.", "Wow! "},
        {"(Wow!) Next", "(Wow!) "},
        {"Why?!\" He left.", "Why?!\" "},
        // A word in lower case goes on the sentence in any script with cases.
        {"Hola! \u00E9l vino. Bien", "Hola! \u00E9l vino. "},
        {"\u041F\u0440\u0438\u0432\u0435\u0442! \u043A\u0430\u043A \u0434\u0435\u043B\u0430. "
         "\u0414\u0430",
         "\u041F\u0440\u0438\u0432\u0435\u0442! \u043A\u0430\u043A \u0434\u0435\u043B\u0430. "},
        {"One!, two", ""},  // a clause pattern after the terminator
        {"Go!, 'and' she", ""},
        {"Wow!!", "Wow!!"},  // a terminator at the end of the text cuts there
        {"Done. ", "Done. "},
        {"\u0647\u0644\u061F \u0646\u0639\u0645", "\u0647\u0644\u061F "},
        {"Hi! \"Quoted\" rest", "Hi! "},
        {"Hi! \"quoted\" rest", ""},  // opening marks before a lowercase letter
        {"Hi! (Aside) rest", "Hi! "},
        {"Hi! (aside) rest", ""},
        {letters400, std::string(300, 'a')},
        {std::string(200, 'a') + ", " + std::string(198, 'a'), std::string(200, 'a') + ", "},
        {Repeat("word ", 80), Repeat("word ", 59) + "word "},
        // The clause after "Wow!" is not counted, so the limit is met at unit 302; the cut goes
        // after a clause mark at unit 299 at the latest, else after the earlier one.
        {"Wow!, " + std::string(293, 'a') + ";" + std::string(100, 'a'),
         "Wow!, " + std::string(293, 'a') + ";"},
        {"Wow!, " + std::string(294, 'a') + ";" + std::string(99, 'a'), "Wow!, "},
        {"Wow!, " + std::string(295, 'a') + ";" + std::string(98, 'a'), "Wow!, "},
        // A sentence of exactly 300 counted units ends at its terminator; one of 301 is cut
        // back to its clause mark.
        {std::string(150, 'a') + "; " + std::string(147, 'a') + "!Next",
         std::string(150, 'a') + "; " + std::string(147, 'a') + "!"},
        {std::string(150, 'a') + "; " + std::string(148, 'a') + "!Next",
         std::string(150, 'a') + ";"},
        {"", ""},
    };
    for (const Case& c : cases) {
        int32_t cut = -1, units = -1, rest = -1, status = -1;
        const bool found = FindSentenceBoundary(c.text.c_str(), &cut, &units, &rest, &status);
        EXPECT_EQ(status, 0) << c.text;
        EXPECT_EQ(found, !c.first.empty()) << c.text;
        if (!found) continue;
        EXPECT_EQ(c.text.substr(0, cut), c.first) << c.text;
        EXPECT_EQ(rest, cut);
        std::u16string first16;
        Utf8ToUtf16(c.first, first16);
        EXPECT_EQ(units, static_cast<int32_t>(first16.size()));
    }
}

// The titles of the language data (language_data/titles.txt: the language, the title, what it
// stands for), read here on their own: every title written there, in any language, ends no
// sentence in any text, while a word that is none ends one.
TEST(FindSentenceBoundaryTest, EveryTitleOfTheLanguageDataEndsNoSentence) {
    std::ifstream in(kelpie_test::SourceDir() + "/language_data/titles.txt");
    ASSERT_TRUE(in) << "language_data/titles.txt";
    std::vector<std::string> titles;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string language, title;
        if (!(fields >> language) || language[0] == '#' || !(fields >> title)) continue;
        titles.push_back(title);
    }
    ASSERT_FALSE(titles.empty());
    for (const std::string& title : titles) {
        for (const std::string& text :
             {"Vino " + title + ". P\u00E9rez ayer.", title + ". \u00C9mile lleg\u00F3.",
              "Vino el " + title + ".\nP\u00E9rez ayer."}) {
            EXPECT_FALSE(FindSentenceBoundary(text.c_str(), nullptr, nullptr, nullptr, nullptr))
                << text;
        }
        // Within a longer word it is no title ("Col" of "Protocol"), nor with a letter more.
        for (const std::string& text :
             {"Vino X" + title + ". P\u00E9rez ayer.", "Vino " + title + "x. P\u00E9rez ayer."}) {
            EXPECT_TRUE(FindSentenceBoundary(text.c_str(), nullptr, nullptr, nullptr, nullptr))
                << text;
        }
    }
}

// A paragraph of `letters` + 4 counted units: a clause mark and its space, a line end written
// `eol`, a full stop; 300 counted units for 296 letters.
std::string Paragraph(const std::string& eol, int letters = 296) {
    return std::string(100, 'a') + ", " + std::string(96, 'b') + eol +
           std::string(static_cast<std::size_t>(letters - 196), 'c') + ".";
}

// Neither its line ends (LF, CR LF, CR) nor what follows it (blanks, a blank line, the next
// paragraph) change where a sentence ends: the blanks that end a sentence do not count towards
// its length, and a line end counts one unit however it is written.
TEST(FindSentenceBoundaryTest, LineEndsAndWhatFollowsChangeNoCut) {
    struct Case {
        std::string text;
        std::string first;  // empty: no boundary, the text is one sentence
    };
    const std::string front = std::string(100, 'a') + ", ";  // the cut of a paragraph too long
    std::vector<Case> cases;
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        const std::string p300 = Paragraph(eol);
        const std::string p301 = Paragraph(eol, 297);
        const std::string blank_line = eol + eol;
        cases.push_back({p300, ""});
        cases.push_back({p300 + eol, p300 + eol});                  // cut at its end
        cases.push_back({p300 + " \t" + eol, p300 + " \t" + eol});  // cut at its end
        cases.push_back({p300 + blank_line, p300 + blank_line});
        cases.push_back({p300 + blank_line + "Next one.", p300 + blank_line});
        cases.push_back({p300 + " Next one.", p300 + " "});
        cases.push_back({p301 + blank_line + "Next one.", front});
        cases.push_back({p301 + " Next one.", front});
        cases.push_back({p301 + eol, front});
    }
    for (const Case& c : cases) {
        int32_t cut = -1, units = -1, rest = -1, status = -1;
        const bool found = FindSentenceBoundary(c.text.c_str(), &cut, &units, &rest, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(found, !c.first.empty()) << c.text;
        if (found) EXPECT_EQ(c.text.substr(0, cut), c.first) << c.text;
    }
}

TEST(FindSentenceBoundaryTest, NeverCutsInsideASurrogatePair) {
    // Cut for length at 300 units, which falls between the halves of the emoji.
    const std::string text = std::string(299, 'a') + "😀" + std::string(10, 'a');
    int32_t cut = -1, units = -1, rest = -1, status = -1;
    ASSERT_TRUE(FindSentenceBoundary(text.c_str(), &cut, &units, &rest, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cut, 299);
    EXPECT_EQ(units, 299);
}

TEST(FindSentenceBoundaryTest, ReportsBadInput) {
    int32_t status = -1;
    EXPECT_FALSE(FindSentenceBoundary(nullptr, nullptr, nullptr, nullptr, &status));
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(FindSentenceBoundary("Hi! \xC0\x80 There", nullptr, nullptr, nullptr, &status));
    EXPECT_EQ(status, 16);
}

// ---- the separator over segments -------------------------------------------------------------

struct Seg {
    int32_t action = kActionSpeak;
    std::string text;
    int32_t duration = kUnsetValue;
    int32_t emotion = 1;
    int32_t script = -1;
    std::string vhml;
};

Seg Text(const std::string& text, int32_t script = -1) {
    Seg seg;
    seg.text = text;
    seg.script = script;
    return seg;
}
Seg Felt(const std::string& text, int32_t emotion, int32_t action = kActionSpeak) {
    Seg seg;
    seg.action = action;
    seg.text = text;
    seg.emotion = emotion;
    return seg;
}
Seg Mark(int32_t action) {
    Seg seg;
    seg.action = action;
    return seg;
}
Seg Break(int32_t ms) {
    Seg seg = Mark(kActionSilence);
    seg.duration = ms;
    return seg;
}
Seg Audio() { return Mark(kActionPlayAudio); }
Seg Vhml(const std::string& src) {
    Seg seg = Mark(kActionParseUnknownTag);
    seg.vhml = src;
    return seg;
}

class Request {
  public:
    explicit Request(const std::vector<Seg>& segs) {
        for (const Seg& s : segs) {
            auto segment = std::make_unique<TextSegment>();
            segment->State.Action = s.action;
            segment->State.Duration = s.duration;
            segment->State.Emotion.Category = s.emotion;
            segment->State.Vhml = s.vhml;
            segment->ScriptType = s.script;
            segment->Text = s.text;
            list_.push_back(segment.get());
            owned_.push_back(std::move(segment));
        }
    }
    std::vector<TextSegment*>& List() { return list_; }

    // Each sentence as its text and the properties that are set.
    std::vector<std::string> Separate(int32_t type_id, LongSentenceSplitter* splitter = nullptr,
                                      int32_t expected_status = 0,
                                      std::size_t search_units = kPhraseSearchUnits) {
        int32_t status = -1;
        const SeparatorLanguage language{type_id, splitter, search_units};
        EXPECT_EQ(DoSentenceSeparator(language, list_, &fragments_, &status), expected_status);
        EXPECT_EQ(status, expected_status);
        std::vector<std::string> out;
        for (const auto& f : fragments_) {
            std::string line = f->GetText();
            if (f->PauseBefore != kUnsetValue) line += " |before=" + std::to_string(f->PauseBefore);
            if (f->PauseAfter != kUnsetValue) line += " |after=" + std::to_string(f->PauseAfter);
            if (f->CutFlag) line += " |split";
            if (!f->LeadingVhml.empty()) line += " |lead=" + f->LeadingVhml;
            if (!f->TrailingVhml.empty()) line += " |trail=" + f->TrailingVhml;
            out.push_back(line);
        }
        return out;
    }
    // Each sentence's range as "[start index, pos]-[end index, pos]".
    std::vector<std::string> Ranges() const {
        std::vector<std::string> out;
        for (const auto& f : fragments_) {
            out.push_back("[" + std::to_string(f->StartIndex) + " " + std::to_string(f->StartPos) +
                          "]-[" + std::to_string(f->EndIndex) + " " + std::to_string(f->EndPos) +
                          "]");
        }
        return out;
    }
    const FragmentList& Fragments() const { return fragments_; }

  private:
    std::vector<std::unique_ptr<TextSegment>> owned_;
    std::vector<TextSegment*> list_;
    FragmentList fragments_;
};

using Lines = std::vector<std::string>;

struct SeparatorCase {
    const char* label;
    int32_t type_id;
    std::vector<Seg> segments;
    Lines sentences;
};

void RunCases(const std::vector<SeparatorCase>& cases) {
    for (const SeparatorCase& c : cases) {
        Request request(c.segments);
        EXPECT_EQ(request.Separate(c.type_id), c.sentences) << c.label;
    }
}

TEST(SentenceSeparatorTest, CjkRuleCutsAtTerminatorsClauseMarksAndTheWindow) {
    const std::string stop = "。", comma = "，";
    RunCases({
        {"terminator with closing quote",
         kPinYin,
         {Text(Han(30) + "。”" + Han(10), 0)},
         {Han(30) + "。”", Han(10)}},
        {"clause mark for a long text",
         kPinYin,
         {Text(Han(20) + comma + Han(39), 0)},
         {Han(20) + comma + " |split", Han(39) + " |split"}},
        {"41 units are not cut", kPinYin, {Text(Han(41), 0)}, {Han(41)}},
        {"42 units are cut at the window",
         kPinYin,
         {Text(Han(42), 0)},
         {Han(41) + " |split", Han(1) + " |split"}},
        // A terminator that starts at unit 41 ends beyond the window: cut after it when there
        // is no clause mark; a sentence cut at a terminator is not split for length.
        {"a terminator beyond the window",
         kPinYin,
         {Text(Han(41) + stop + Han(3), 0)},
         {Han(41) + stop + " |split", Han(3) + " |split"}},
        {"trailing marks beyond the window",
         kPinYin,
         {Text(Han(40) + "。。。" + Han(3), 0)},
         {Han(40) + "。。。 |split", Han(3) + " |split"}},
        {"a clause mark before a terminator beyond the window",
         kPinYin,
         {Text(Han(30) + comma + Han(10) + stop + Han(3) + stop, 0)},
         {Han(30) + comma + " |split", Han(10) + stop, Han(3) + stop}},
        {"a terminator after the window is not looked for",
         kPinYin,
         {Text(Han(45) + stop + Han(3), 0)},
         {Han(41) + " |split", Han(4) + stop, Han(3)}},
        {"a clause mark at the first unit is not looked at",
         kPinYin,
         {Text(comma + Han(45), 0)},
         {comma + Han(40) + " |split", Han(5) + " |split"}},
        // A full stop between two letters or digits is inside a number, a version or an
        // address; with a blank after it, or beside anything else, it ends the sentence.
        {"a full stop between digits is a decimal point", kPinYin, {Text("3.5元", 0)}, {"3.5元"}},
        {"a version", kPinYin, {Text("升级到v2.4.1版。好", 0)}, {"升级到v2.4.1版。", "好"}},
        {"a web address", kPinYin, {Text("访问www.a-b.org获取。", 0)}, {"访问www.a-b.org获取。"}},
        {"an e-mail address", kPinYin, {Text("发到x@y.cn即可", 0)}, {"发到x@y.cn即可"}},
        {"in Japanese text", kJapanese, {Text("0.5リットル", 0)}, {"0.5リットル"}},
        {"a full stop before a blank", kPinYin, {Text("是3. 5元", 0)}, {"是3.", " 5元"}},
        {"a full stop after an ideograph", kPinYin, {Text("好.OK", 0)}, {"好.", "OK"}},
        {"a full stop before an ideograph", kPinYin, {Text("OK.好", 0)}, {"OK.", "好"}},
        {"a full stop at the end", kPinYin, {Text("v2.", 0)}, {"v2."}},
        // A capital standing alone before a capitalised name or another initial is an initial.
        {"an initial before a name",
         kPinYin,
         {Text("我很喜欢Mary J. Blige的歌。好", 0)},
         {"我很喜欢Mary J. Blige的歌。", "好"}},
        {"initials before a name",
         kJapanese,
         {Text("J. R. R. Tolkienの本。下", 0)},
         {"J. R. R. Tolkienの本。", "下"}},
        {"a letter after a letter is no initial",
         kPinYin,
         {Text("买了USB. Mac", 0)},
         {"买了USB.", " Mac"}},
        {"an initial before a word in capitals", kPinYin, {Text("选B. OK", 0)}, {"选B.", " OK"}},
        {"I is no initial", kPinYin, {Text("第I. Then", 0)}, {"第I.", " Then"}},
        {"two full stops", kPinYin, {Text("a..b", 0)}, {"a..", "b"}},
        {"trailing marks stay with the sentence",
         kPinYin,
         {Text("好！！”再见", 0)},
         {"好！！”", "再见"}},
        {"line ends", kPinYin, {Text("你好。\n\n下", 0)}, {"你好。\n\n", "下"}},
        // A line end alone ends nothing: a subtitle wraps its sentence over lines. A blank line
        // ends one.
        {"a line end alone",
         kPinYin,
         {Text("今天我们要去\n参观博物馆。下\r\n雨", 0)},
         {"今天我们要去\n参观博物馆。", "下\r\n雨"}},
        {"the line and paragraph separators and the next-line control",
         kJapanese,
         {Text("雨が\u2028降って\u0085きた\u2029よ\r", 0)},
         {"雨が\u2028降って\u0085きた\u2029よ\r"}},
        {"a blank line",
         kPinYin,
         {Text("你好\n\n下\r\r再\r\n\r\n见", 0)},
         {"你好\n\n", "下\r\r", "再\r\n\r\n", "见"}},
        // A closing quote or bracket after a terminator stays with its sentence, which goes on
        // before a clause mark: no sentence begins with a comma.
        {"a closing bracket", kJapanese, {Text("（注意！）明日", 0)}, {"（注意！）", "明日"}},
        // and before the particle that quotes it.
        {"a particle after a closing corner bracket",
         kJapanese,
         {Text("「すごい！」と言った。「はい。」って。「本当？」下", 0)},
         {"「すごい！」と言った。", "「はい。」って。", "「本当？」", "下"}},
        {"a clause after a closing quote",
         kPinYin,
         {Text("他说：“好！”，然后走了。下", 0)},
         {"他说：“好！”，然后走了。", "下"}},
        {"a clause after a terminator",
         kJapanese,
         {Text("すごい！、と言った。下", 0)},
         {"すごい！、と言った。", "下"}},
        {"an ideographic space after a terminator is no clause",
         kPinYin,
         {Text("好！\u3000下", 0)},
         {"好！", "\u3000下"}},
        // Line ends with nothing but blanks before them go with the sentence after them.
        {"line ends first", kPinYin, {Text("\r\n\n你好。下", 0)}, {"\r\n\n你好。", "下"}},
        {"a line of blanks between lines is no blank line",
         kPinYin,
         {Text("你好\n \u3000\n下。", 0)},
         {"你好\n \u3000\n下。"}},
        {"unsplit segments take the CJK rule",
         kChinese,
         {Text("你好。再见。")},
         {"你好。", "再见。"}},
        {"Latin runs of a CJK language take the Latin rule",
         kPinYin,
         {Text("Hello world. Next one", 1)},
         {"Hello world. ", "Next one"}},
        // There the end marks of Han text end a sentence too.
        {"a Han end mark in a Latin run",
         kPinYin,
         {Text("我们走吧。\nLet's go. 好的。OK！Fine？“好。”Yes", 1)},
         {"我们走吧。\n", "Let's go. ", "好的。", "OK！", "Fine？", "“好。”", "Yes"}},
        {"a clause after a Han end mark in a Latin run",
         kPinYin,
         {Text("好！，OK then", 1)},
         {"好！，OK then"}},
        {"the Latin rule ignores ideographic stops",
         kEnglish,
         {Text("你好。再见。")},
         {"你好。再见。"}},
        {"no rule past the last language",
         32,
         {Text("你好。再见。 Hi. There")},
         {"你好。再见。 Hi. There"}},
        {"no rule for a negative id", -1, {Text("Hi! There")}, {"Hi! There"}},
    });
}

TEST(SentenceSeparatorTest, CutsNeverSplitSurrogatePairs) {
    RunCases({
        {"the window falls inside a pair",
         kPinYin,
         {Text(Han(40) + "𠀀" + Han(5), 0)},
         {Han(40) + " |split", "𠀀" + Han(5) + " |split"}},
        {"a pair just inside the window",
         kPinYin,
         {Text(Han(39) + "𠀀" + Han(5), 0)},
         {Han(39) + "𠀀" + " |split", Han(5) + " |split"}},
        {"a pair after a terminator",
         kPinYin,
         {Text(Han(3) + "。😀" + Han(2), 0)},
         {Han(3) + "。", "😀" + Han(2)}},
        {"the Latin limit",
         kEnglish,
         {Text(std::string(299, 'a') + "😀" + "bc")},
         {std::string(299, 'a'), "😀bc"}},
    });
}

TEST(SentenceSeparatorTest, SentencesRunAcrossSegmentsOfOneEmotion) {
    RunCases({
        {"default emotion", kEnglish, {Text("Hello "), Text("world")}, {"Hello world"}},
        {"different emotions",
         kEnglish,
         {Felt("Hello ", 2), Felt("world", 3)},
         {"Hello ", "world"}},
        {"the same emotion", kEnglish, {Felt("Hello ", 2), Felt("world", 2)}, {"Hello world"}},
        // The next Speak segment decides; a Pronounce segment in between has its own emotion.
        {"next Speak segment",
         kEnglish,
         {Felt("a ", 2), Felt("b ", 3, kActionPronounce), Felt("c", 2)},
         {"a b ", "c"}},
        {"a cut inside the second segment",
         kEnglish,
         {Text("Hello wor"), Text("ld. Next")},
         {"Hello world. ", "Next"}},
        {"CJK across segments",
         kPinYin,
         {Text(Han(30), 0), Text(Han(20) + "。", 0)},
         {Han(41) + " |split", Han(9) + "。"}},
        // An end mark where a segment's text ends is judged with what the next segment holds,
        // as in one text: mark-up between a sentence's words and its quotes changes nothing.
        {"a quote and a lower-case word after the segment",
         kEnglish,
         {Text("\"Really?"), Text("\" he asked. Yes")},
         {"\"Really?\" he asked. ", "Yes"}},
        {"a capital after the segment", kEnglish, {Text("Wow!"), Text(" Next")}, {"Wow! ", "Next"}},
        {"a clause mark after the segment",
         kPinYin,
         {Text("好！", 0), Text("”，他说。下", 0)},
         {"好！”，他说。", "下"}},
        {"nothing after the segment", kEnglish, {Text("Wow!")}, {"Wow!"}},
    });
    Request request({Text("Hello wor"), Text("ld. Next")});
    request.Separate(kEnglish);
    EXPECT_EQ(request.Ranges(), (Lines{"[0 0]-[1 4]", "[1 4]-[1 8]"}));
}

TEST(SentenceSeparatorTest, BreaksBecomePauses) {
    const int32_t kSentence = kActionStartSentence;
    RunCases({
        {"split between two texts",
         kEnglish,
         {Text("Hello"), Break(500), Text("World")},
         {"Hello |after=250", "World |before=250"}},
        {"odd pause: the larger half goes after",
         kEnglish,
         {Text("Hello"), Break(501), Text("World")},
         {"Hello |after=251", "World |before=250"}},
        {"only a break", kEnglish, {Break(20000)}, {" |before=10000"}},
        {"at the end", kEnglish, {Text("Hello"), Break(300)}, {"Hello |after=300"}},
        {"at the start", kEnglish, {Break(300), Text("Hello")}, {"Hello |before=300"}},
        {"a run of breaks adds up",
         kEnglish,
         {Text("Hello"), Break(300), Break(400), Text("World")},
         {"Hello |after=350", "World |before=350"}},
        {"a run is clamped",
         kEnglish,
         {Break(8000), Break(8000), Text("Hi")},
         {"Hi |before=10000"}},
        {"a break of unknown length only closes the sentence",
         kEnglish,
         {Text("Hello"), Break(kUnsetValue), Text("World")},
         {"Hello", "World"}},
        {"a break of unknown length in a run adds nothing",
         kEnglish,
         {Text("Hello"), Break(500), Break(kUnsetValue), Text("World")},
         {"Hello |after=250", "World |before=250"}},
        {"before an empty-text audio clip",
         kEnglish,
         {Text("Hello"), Break(500), Audio(), Text("World")},
         {"Hello |after=500", "", "World"}},
        {"after an empty text",
         kEnglish,
         {Text(""), Break(400), Text("World")},
         {"World |before=400"}},
        {"after a sentence mark",
         kEnglish,
         {Mark(kSentence), Break(400), Text("World")},
         {"World |before=400"}},
        {"before a sentence mark",
         kEnglish,
         {Text("Hello"), Break(400), Mark(kSentence)},
         {"Hello |after=400"}},
        {"between marks it is dropped",
         kEnglish,
         {Mark(kSentence), Break(400), Mark(kSentence), Text("Hi")},
         {"Hi"}},
        // A break of no time (time="0ms", strength="none") is no pause and ends nothing.
        {"a break of no time", kEnglish, {Text("Uno"), Break(0), Text(" dos.")}, {"Uno dos."}},
        {"a run of breaks of no time",
         kEnglish,
         {Text("Uno"), Break(0), Break(0), Text(" dos.")},
         {"Uno dos."}},
        {"no time beside some time",
         kEnglish,
         {Text("Uno"), Break(0), Break(400), Text("dos")},
         {"Uno |after=200", "dos |before=200"}},
        {"no time first", kEnglish, {Break(0), Text("Hi")}, {"Hi"}},
        {"no time last", kEnglish, {Text("Hi"), Break(0)}, {"Hi"}},
    });
}

TEST(SentenceSeparatorTest, MarksCloseSentencesAndCarryVhml) {
    RunCases({
        {"audio between sentences",
         kEnglish,
         {Text("Hello."), Audio(), Text("World.")},
         {"Hello.", "", "World."}},
        {"sentence start",
         kEnglish,
         {Text("Hello"), Mark(kActionStartSentence), Text("World")},
         {"Hello", "World"}},
        {"paragraph start",
         kEnglish,
         {Text("Hello"), Mark(kActionStartParagraph), Text("World")},
         {"Hello", "World"}},
        {"a start at the end leaves the rest to the end",
         kEnglish,
         {Text("Hello"), Mark(kActionStartSentence)},
         {"Hello"}},
        {"leading vhml",
         kEnglish,
         {Vhml("v1"), Text("Hello! World")},
         {"Hello!  |lead=v1", "World"}},
        {"leading vhml before a sentence made after the loop",
         kEnglish,
         {Vhml("v1"), Text("Hello")},
         {"Hello"}},
        {"trailing vhml",
         kEnglish,
         {Text("Hello! World"), Vhml("v2"), Text("Again")},
         {"Hello! ", "World |trail=v2", "Again"}},
        {"unknown actions are passed over",
         kEnglish,
         {Text("Hi! "), Mark(-1), Text("There")},
         {"Hi! ", "There"}},
    });
    Request audio({Text("Hello."), Audio(), Text("World.")});
    audio.Separate(kEnglish);
    EXPECT_EQ(audio.Ranges(), (Lines{"[0 0]-[0 6]", "[0 6]-[1 0]", "[1 0]-[2 6]"}));
    Request start({Text("Hello"), Mark(kActionStartSentence)});
    start.Separate(kEnglish);
    EXPECT_EQ(start.Ranges(), (Lines{"[0 0]-[1 0]"}));
}

TEST(SentenceSeparatorTest, SentencesShareOneCopyOfTheSegmentList) {
    Request request({Text("One. Two. "), Break(300), Text("Three. Four.")});
    FragmentList fragments;
    {
        // The caller's list may go before the sentences do.
        const std::vector<TextSegment*> list = request.List();
        ASSERT_EQ(DoSentenceSeparator(SeparatorLanguage{kEnglish}, list, &fragments, nullptr), 0);
    }
    ASSERT_EQ(fragments.size(), 4u);
    for (const auto& fragment : fragments) {
        EXPECT_EQ(&fragment->Segments.List(), &fragments[0]->Segments.List());
    }
    EXPECT_EQ(fragments[0]->Segments.List(), request.List());
    EXPECT_EQ(fragments[3]->GetText(), "Four.");
}

TEST(SentenceSeparatorTest, NullEntriesAndFailures) {
    Request with_null({Text("Hi! ")});
    with_null.List().push_back(nullptr);
    with_null.List().push_back(nullptr);
    EXPECT_EQ(with_null.Separate(kEnglish), (Lines{"Hi! "}));

    Request none({});
    FragmentList fragments;
    fragments.push_back(std::make_unique<UttFragment>());
    int32_t status = -1;
    EXPECT_EQ(DoSentenceSeparator(SeparatorLanguage{kEnglish}, none.List(), &fragments, &status),
              1);
    EXPECT_TRUE(fragments.empty());

    // The loop stops at the malformed segment; the rest up to the end becomes one sentence, with
    // the text before it whose end waited for the text after it.
    Request bad({Text("Good. Fine. "), Text("bad\xC0"), Text("Later. Done.")});
    EXPECT_EQ(bad.Separate(kEnglish, nullptr, 16), (Lines{"Good. ", "Fine. bad\xC0Later. Done."}));
    Request bad_cjk({Text(Han(3) + "。" + Han(2) + "\xFF", 0)});
    EXPECT_EQ(bad_cjk.Separate(kPinYin, nullptr, 16), (Lines{Han(3) + "。" + Han(2) + "\xFF"}));
}

// ---- the word-segmenter cut ------------------------------------------------------------------

// Splits the text it is given into words of `chunk` units (one more to keep a surrogate pair
// whole), each run of spaces a word of its own, and marks the chosen words as phrase ends.
class FakeSplitter : public LongSentenceSplitter {
  public:
    int chunk = 2;
    std::set<std::size_t> phrase_ends;
    int32_t segment_status = 0;
    int32_t predict_status = 0;
    bool drop_last_unit = false;

    std::vector<std::string> texts;              // every text it was given
    std::vector<int32_t> language_types;         // as the separator set them, last call
    std::vector<int32_t> breaks_before_predict;  // last call

    int32_t SegmentWords(const std::string& text, const SsmlState* state,
                         std::vector<std::unique_ptr<WordItem>>* words) override {
        texts.push_back(text);
        if (segment_status != 0) return segment_status;
        std::u16string units;
        Utf8ToUtf16(text, units);
        if (drop_last_unit) units.pop_back();
        for (std::size_t at = 0; at < units.size();) {
            std::size_t end = at;
            if (units[at] == u' ') {
                while (end < units.size() && units[end] == u' ') ++end;
            } else {
                while (end < units.size() && units[end] != u' ' && end - at < std::size_t(chunk))
                    ++end;
                if (end < units.size() && (units[end] & 0xFC00) == 0xDC00) ++end;  // a whole pair
            }
            auto word = std::make_unique<WordItem>();
            word->SetName(Utf16ToUtf8(units.substr(at, end - at)).c_str());
            word->State = state;
            words->push_back(std::move(word));
            at = end;
        }
        return 0;
    }

    int32_t PredictBreaks(const std::vector<WordItem*>& words) override {
        language_types.clear();
        breaks_before_predict.clear();
        for (const WordItem* word : words) {
            language_types.push_back(word->LanguageType);
            breaks_before_predict.push_back(word->Break);
        }
        if (predict_status != 0) return predict_status;
        for (std::size_t index : phrase_ends) {
            if (index < words.size()) words[index]->Break = 3;
        }
        return 0;
    }
};

std::vector<std::string> SplitWith(FakeSplitter& splitter, const std::string& text) {
    Request request({Text(text, 0)});
    return request.Separate(kPinYin, &splitter);
}

TEST(SentenceSeparatorTest, LongTextsWithoutPunctuationCutAtAPhraseBoundary) {
    // 50 ideographs in words of two: the 21st word (k = 20) passes 40 units.
    struct Case {
        const char* label;
        std::set<std::size_t> phrase_ends;
        int first_units;
    };
    const Case cases[] = {
        {"a boundary five words back", {15, 18}, 32},
        {"a boundary four words back", {16}, 34},
        {"three words back is too close", {17}, 42},
        {"no boundary: after the word that passes the limit", {}, 42},
        {"an early boundary", {4}, 10},
    };
    for (const Case& c : cases) {
        FakeSplitter splitter;
        splitter.phrase_ends = c.phrase_ends;
        EXPECT_EQ(SplitWith(splitter, Han(50)),
                  (Lines{Han(c.first_units) + " |split", Han(50 - c.first_units) + " |split"}))
            << c.label;
        ASSERT_EQ(splitter.texts.size(), 1u) << c.label;
        EXPECT_EQ(splitter.texts[0], Han(50)) << "the whole working text";
    }
}

TEST(SentenceSeparatorTest, ASpaceBetweenHanWordsIsAPhraseBoundary) {
    FakeSplitter splitter;
    const std::string text = Han(20) + " " + Han(30);
    EXPECT_EQ(SplitWith(splitter, text), (Lines{Han(20) + "  |split", Han(30) + " |split"}));
    // Words: ten of two ideographs, the space, fifteen of two ideographs.
    ASSERT_EQ(splitter.language_types.size(), 26u);
    EXPECT_EQ(splitter.language_types[9], 0);
    EXPECT_EQ(splitter.language_types[10], 1);
    EXPECT_EQ(splitter.breaks_before_predict[10], 3);
    EXPECT_EQ(splitter.breaks_before_predict[9], -1);
}

TEST(SentenceSeparatorTest, LatinWordsAndSpacesBetweenThemAreNoPhraseBoundary) {
    FakeSplitter splitter;
    splitter.chunk = 3;
    const std::string text = Han(30) + "abc def" + Han(20);
    SplitWith(splitter, text);
    // Words: ten of three ideographs, "abc", " ", "def", ...
    ASSERT_GE(splitter.language_types.size(), 13u);
    EXPECT_EQ(splitter.language_types[10], 1);
    EXPECT_EQ(splitter.language_types[11], 1);
    EXPECT_EQ(splitter.language_types[12], 1);
    EXPECT_EQ(splitter.breaks_before_predict[11], -1);
}

TEST(SentenceSeparatorTest, FailingWordCutsFallBackToTheWindow) {
    const Lines at_window{Han(41) + " |split", Han(9) + " |split"};
    FakeSplitter segment_fails;
    segment_fails.segment_status = 2;
    EXPECT_EQ(SplitWith(segment_fails, Han(50)), at_window);
    // Without the break model the words still place the cut: after the word that passes the
    // limit, never inside it.
    FakeSplitter predict_fails;
    predict_fails.phrase_ends = {15};
    predict_fails.predict_status = 1;
    EXPECT_EQ(SplitWith(predict_fails, Han(50)), (Lines{Han(42) + " |split", Han(8) + " |split"}));
    FakeSplitter short_words;
    short_words.phrase_ends = {15};
    short_words.drop_last_unit = true;
    EXPECT_EQ(SplitWith(short_words, Han(50)), at_window);

    Request no_splitter({Text(Han(50), 0)});
    EXPECT_EQ(no_splitter.Separate(kPinYin), at_window);
}

// A cut for length never parts a number (digits with their separators, the numerals of Han text)
// or a word of letters: it goes after it, or before it when it is too long to keep.
TEST(SentenceSeparatorTest, CutsForLengthKeepNumbersAndWordsWhole) {
    const std::string digits100(100, '7');
    RunCases({
        {"digits with separators",
         kJapanese,
         {Text(Han(36) + "1,000,000" + Han(10), 0)},
         {Han(36) + "1,000,000 |split", Han(10) + " |split"}},
        {"the comma of a number parts no clause",
         kJapanese,
         {Text(Han(20) + "、" + Han(10) + "47，520円" + Han(10), 0)},
         {Han(20) + "、 |split", Han(10) + "47，520円" + Han(10) + " |split"}},
        {"full-width digits",
         kPinYin,
         {Text(Han(39) + "３．１４" + Han(5), 0)},
         {Han(39) + "３．１４ |split", Han(5) + " |split"}},
        {"Han numerals",
         kPinYin,
         {Text(Han(38) + "四万七千五百二十" + Han(5), 0)},
         {Han(38) + "四万七千五百二十 |split", Han(5) + " |split"}},
        {"a word of Latin letters",
         kJapanese,
         {Text(Han(39) + "Shanghai" + Han(5), 0)},
         {Han(39) + "Shanghai |split", Han(5) + " |split"}},
        {"a number inside a long run of letters",
         kJapanese,
         {Text(Han(5) + std::string(35, 'K') + "十二" + std::string(30, 'v'), 0)},
         {Han(5) + std::string(35, 'K') + "十二 |split", std::string(30, 'v') + " |split"}},
        {"a number too long to keep goes on the next sentence",
         kJapanese,
         {Text(Han(10) + digits100, 0)},
         {Han(10) + " |split", digits100.substr(0, 41) + " |split",
          digits100.substr(41) + " |split"}},
    });
    FakeSplitter splitter;  // words of two units, which part the number
    EXPECT_EQ(SplitWith(splitter, Han(39) + "12345" + Han(10)),
              (Lines{Han(39) + "12345 |split", Han(10) + " |split"}));
    // ... and then the end of the word that the number's last digit stands in.
    EXPECT_EQ(SplitWith(splitter, Han(39) + "1234" + Han(10)),
              (Lines{Han(39) + "1234" + Han(1) + " |split", Han(9) + " |split"}));
}

// The sentences of one segment of `text` with the phrase search reading `window` units ahead, and
// the longest text (in units) that the splitter was given.
struct WindowedCut {
    Lines sentences;
    std::size_t longest_search = 0;
};

WindowedCut CutWithWindow(const std::string& text, int chunk, std::size_t window) {
    FakeSplitter splitter;
    splitter.chunk = chunk;
    splitter.phrase_ends = {4, 9, 17, 30};
    Request request({Text(text, 0)});
    WindowedCut out{request.Separate(kPinYin, &splitter, 0, window)};
    for (const std::string& searched : splitter.texts) {
        std::u16string units;
        Utf8ToUtf16(searched, units);
        out.longest_search = std::max(out.longest_search, units.size());
    }
    return out;
}

TEST(SentenceSeparatorTest, ThePhraseSearchReadsAWindowAndCutsAsTheWholeTextWould) {
    // The fake splitter's words depend only on the text before them, so a search that reads a
    // window must cut wherever a search of the whole rest cuts, also when a word runs past the
    // window's end or a pair of surrogates straddles it.
    std::mt19937 random(70);
    const std::string pieces[] = {"中", "中", "中", "中", " ", "ab", "𠀀", "3"};
    std::vector<std::string> texts = {Han(42), Han(kPhraseSearchUnits), Han(kPhraseSearchUnits + 1),
                                      Han(3000), Han(kPhraseSearchUnits - 1) + "𠀀" + Han(600)};
    for (int n = 0; n < 20; ++n) {
        std::string text;
        const std::size_t length = 40 + random() % 2000;
        for (std::size_t i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
        texts.push_back(text);
    }
    // Words of 2 and 7 units stay inside the window; words of 300 and 1000 run past it.
    for (const int chunk : {2, 7, 300, 1000}) {
        for (const std::string& text : texts) {
            const WindowedCut windowed = CutWithWindow(text, chunk, kPhraseSearchUnits);
            const WindowedCut whole = CutWithWindow(text, chunk, SIZE_MAX);
            ASSERT_EQ(windowed.sentences, whole.sentences) << "chunk " << chunk << ": " << text;
            if (chunk <= 7) {
                EXPECT_LE(windowed.longest_search, kPhraseSearchUnits);
            }
        }
    }
}

TEST(SentenceSeparatorTest, ClauseMarksComeBeforeTheWordSegmenter) {
    FakeSplitter splitter;
    splitter.phrase_ends = {15};
    EXPECT_EQ(SplitWith(splitter, Han(10) + "、" + Han(40)),
              (Lines{Han(10) + "、 |split", Han(40) + " |split"}));
    EXPECT_TRUE(splitter.texts.empty());
}

}  // namespace
