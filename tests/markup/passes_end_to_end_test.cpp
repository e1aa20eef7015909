// A request from its text to its sentences, through the text processor and the passes in the
// order in which the engine runs them (normalisation aside).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/break_insertion.h"
#include "markup/character_norm.h"
#include "markup/comma_insertion.h"
#include "markup/list_items.h"
#include "markup/sentence_separator.h"
#include "markup/ssml_reader.h"
#include "markup/text_processor.h"
#include "trie_util.h"

namespace {

// Follows a request from its raw text to the sentences cut from it and compares them with the
// lines written in the tables. RunRequest does the work: the text is parsed into segments, each
// pass gets the same segment pointers and so sees what the passes before it changed, and the
// separator comes last and makes the fragments. Each fragment becomes one line, its text and then
// its marks, so that a whole request is compared as a list of strings.
struct RequestCase {
    const char* label;
    // Goes to the sentence separator alone, where it picks the rule for cutting; the other passes
    // do not get it.
    int32_t type_id;
    bool split_scripts;
    const char* comma_trie;  // image name, or null
    std::string text;
    std::vector<std::string> sentences;  // text, then the properties that are set
};

// Failed checks in here do not stop the function: it goes on and returns what sentences there are,
// so the caller's comparison still runs.
std::vector<std::string> RunRequest(const RequestCase& request, bool expect_markup) {
    // Stays in scope to the end, since the segments are used through raw pointers.
    TextProcessor processor;
    processor.Reset();
    // Set after Reset, so that Reset cannot undo it, and before the parsing.
    processor.SplitScripts = request.split_scripts;
    // Parsing gives a value for plain text and none for a document, so this also checks that a
    // request took the intended route.
    EXPECT_EQ(ParseRequestText(processor, request.text).has_value(), !expect_markup);
    const std::vector<TextSegment*> segments = processor.SegmentList();

    // Shared by the passes but not checked; the return values are.
    int32_t status = -1;
    // Full-width forms become ASCII here: "＄５" comes out as "$5".
    EXPECT_EQ(DoCharacterNorm(segments, &status), 0);
    // Has to run before the separator, which would otherwise cut after "1. ".
    MarkListItemDots(segments);
    EXPECT_EQ(DoBreakInsertion(segments, &status), 0);
    // The rows that name a trie expect 哈哈哈哈哈哈 to come out as 哈哈哈，哈哈哈.
    if (request.comma_trie != nullptr) {
        const CompactTrie trie = LoadTrie(TrieImage(request.comma_trie));
        EXPECT_EQ(DoCommaInsertion(&trie, segments, &status), 0);
    }
    FragmentList fragments;
    EXPECT_EQ(
        DoSentenceSeparator(SeparatorLanguage{request.type_id}, segments, &fragments, &status), 0);
    std::vector<std::string> sentences;
    for (const auto& f : fragments) {
        std::string line = f->GetText();
        // Compared with the unset value and not with zero, so a pause of 0 would show.
        if (f->PauseBefore != kUnsetValue) line += " |before=" + std::to_string(f->PauseBefore);
        if (f->PauseAfter != kUnsetValue) line += " |after=" + std::to_string(f->PauseAfter);
        if (!f->LeadingVhml.empty()) line += " |lead=" + f->LeadingVhml;
        if (!f->TrailingVhml.empty()) line += " |trail=" + f->TrailingVhml;
        sentences.push_back(line);
    }
    return sentences;
}

// In the long Mandarin row 61 units are too many for one sentence, so the cut goes after the
// comma: 31 units, then 30.
TEST(PassesEndToEndTest, PlainRequestsBecomeSentences) {
    const RequestCase requests[] = {
        {"Mandarin",
         5,
         true,
         "comma_utf16",
         "今天天气很好哈哈哈哈哈哈。但是ＯＫ了，我们走吧！最后一句",
         {"今天天气很好哈哈哈，哈哈哈。", "但是,OK了，我们走吧！", "最后一句"}},
        {"English",
         1,
         false,
         nullptr,
         "Mr. Smith paid ＄５ for it.\u3000He left. Then he said: hello. ＯＫ.",
         {"Mr. Smith paid $5 for it. ", "He left. ", "Then he said: hello. ", "OK."}},
        {"a long Mandarin sentence without stops",
         0,
         false,
         nullptr,
         std::string("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十，") +
             "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十",
         {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十，",
          "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"}},
    };
    for (const RequestCase& request : requests) {
        EXPECT_EQ(RunRequest(request, false), request.sentences) << request.label;
    }
}

// The dot after a list's item number, at the start of a line or after its bullet, ends no
// sentence: the number is read with its item. Anywhere else such a dot ends one.
TEST(PassesEndToEndTest, AListItemsNumberStaysWithItsItem) {
    // Inside a line the numbers must count on: after "3. Fin." the 5 does not follow, so "5. " is
    // cut off.
    const RequestCase requests[] = {
        {"Spanish",
         20,
         false,
         nullptr,
         "Receta:\n1. Lava el arroz.\r\n2. Hiérvelo. Sirve.\n  • 10. Come.\n11.\tFin.",
         // (a bullet is plain text's mark-up, left out before the passes)
         {"Receta:\n1. Lava el arroz.\r\n", "2. Hiérvelo. ", "Sirve.\n  ", "10. Come.\n",
          "11.\tFin."}},
        {"numbers of subsections and full-width digits",
         20,
         false,
         nullptr,
         "2.1. Uno.\n１０. Dos.\n- 3.\n",
         {"2.1. Uno.\n", "10. Dos.\n", "3.\n"}},
        {"not at the start of a line",
         20,
         false,
         nullptr,
         "Son 3. Ya está.\nPaso 4. Fin.",
         {"Son 3. ", "Ya está.\n", "Paso 4. ", "Fin."}},
        {"inside a line where the numbers count on",
         20,
         false,
         nullptr,
         "Pasos: 1. Descarga. 2. Ejecuta! 3. Fin. Hecho. 5. Ya.",
         {"Pasos: 1. Descarga. ", "2. Ejecuta! ", "3. Fin. ", "Hecho. ", "5. ", "Ya."}},
        {"English",
         1,
         false,
         nullptr,
         "Steps:\n1. Open it.\n2. Read it.",
         {"Steps:\n1. Open it.\n", "2. Read it."}},
        {"Mandarin",
         5,
         true,
         nullptr,
         "步骤：\n1. 下载。\n2. 运行。",
         {"步骤：\n1. 下载。\n", "2. 运行。"}},
    };
    for (const RequestCase& request : requests) {
        EXPECT_EQ(RunRequest(request, false), request.sentences) << request.label;
    }
    // The start of a paragraph counts as the start of a line; "3." after "Ya" does not.
    const RequestCase documents[] = {
        {"paragraphs of a document",
         20,
         false,
         nullptr,
         "<speak><p>1. Uno dos.</p><p>2. Tres.</p>Ya 3. Cuatro.</speak>",
         {"1. Uno dos.", "2. Tres.", "Ya 3. ", "Cuatro."}},
    };
    for (const RequestCase& request : documents) {
        EXPECT_EQ(RunRequest(request, true), request.sentences) << request.label;
    }
}

// A break between two texts is shared out: 500 ms give 250 after one sentence and 250 before the
// next. One at the start goes whole to the sentence after it.
TEST(PassesEndToEndTest, SsmlRequestsBecomeSentencesWithTheirMarks) {
    const RequestCase requests[] = {
        {"Mandarin",
         5,
         true,
         "comma_utf16",
         "<speak>今天天气很好哈哈哈哈哈哈<break time=\"500ms\"/>但是ＯＫ了。"
         "<s>第二句话</s><vhml src=\"smile\"/>最后一句！</speak>",
         {"今天天气很好哈哈哈，哈哈哈 |after=250", "但是,OK了。 |before=250",
          "第二句话 |trail=smile", "最后一句！"}},
        {"English",
         1,
         false,
         nullptr,
         "<speak><break time=\"300ms\"/>Hello there. <p>New <w>paragraph</w> here</p>"
         "<break time=\"2s\"/><emotion category=\"happy\">Glad!</emotion></speak>",
         // The paragraph mark before the break makes it a pause before the next sentence.
         {"Hello there.  |before=300", "New paragraph here", "Glad! |before=2000"}},
    };
    for (const RequestCase& request : requests) {
        EXPECT_EQ(RunRequest(request, true), request.sentences) << request.label;
    }
}

}  // namespace
