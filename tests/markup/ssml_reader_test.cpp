/*
 * Exercises the path from request text to the segments of a TextProcessor. Most documents go in
 * through ParseRequestText, which returns nothing when the text was read as mark-up and a refusal
 * message otherwise, so the tests compare both that result and the segments left behind. Limits
 * are probed at their edge with generated documents, one that just fits beside one that just does
 * not. The SsmlWalk tests go round the checks made before parsing: they parse with TinyXML
 * themselves and call ParseSpeak or ParseElement, to show that the walk keeps its own bounds on
 * depth and segment bytes. The first two tests check the handler table and content masks that the
 * walk relies on.
 */
#include "markup/ssml_reader.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/constants.h"
#include "markup/ssml_elements.h"
#include "markup/ssml_limits.h"
#include "text_repeat.h"

namespace {

using CommonConstants::kActionSpeak;

// `levels` nested elements of `name`, the speak element being the first, around `content`.
std::string Nested(std::size_t levels, const std::string& name, const std::string& content) {
    // The speak element counts as a level, so `levels` must be at least 1: with 0 the unsigned
    // subtraction would wrap. Nested(3, "p", "x") gives speak around two p elements around x.
    return "<speak>" + Repeat("<" + name + ">", levels - 1) + content +
           Repeat("</" + name + ">", levels - 1) + "</speak>";
}

// `count` empty attributes with distinct names.
std::string ManyAttributes(std::size_t count) {
    std::string text;
    // Each attribute starts with its own space, so the result can directly follow a tag name, as
    // in "<speak a0='' a1=''>".
    for (std::size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=''";
    return text;
}

// A mono 16-bit PCM WAV at 16 kHz, encoded as base64: a 44-byte header followed by `data_bytes`
// bytes of samples.
std::string MakeWavBase64(std::size_t data_bytes) {
    std::string wav = "RIFF";
    // Writes the low `size` bytes of the value, least significant first, as RIFF requires whatever
    // the host's byte order: put(16000, 4) appends 80 3E 00 00.
    const auto put = [&wav](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) wav += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    // The RIFF size leaves out the first 8 bytes of the file: the other 36 header bytes plus the
    // data. With 2 data bytes it is 38 in a file of 46.
    put(static_cast<uint32_t>(36 + data_bytes), 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(16000, 4);
    // Bytes per second: 16000 samples of 2 bytes on one channel. It has to agree with the rate
    // before it and with the block size and bit depth after it.
    put(32000, 4);
    put(2, 2);
    put(16, 2);
    wav += "data";
    put(static_cast<uint32_t>(data_bytes), 4);
    wav += std::string(data_bytes, '\x11');

    static const char kSymbols[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes form a 24-bit group that is written as four 6-bit symbols. The casts to unsigned
    // char matter where char is signed: the header's 0x80 byte would otherwise extend its sign
    // over the rest of the group.
    for (std::size_t i = 0; i < wav.size(); i += 3) {
        uint32_t group = static_cast<unsigned char>(wav[i]) << 16;
        if (i + 1 < wav.size()) group |= static_cast<unsigned char>(wav[i + 1]) << 8;
        if (i + 2 < wav.size()) group |= static_cast<unsigned char>(wav[i + 2]);
        out += kSymbols[(group >> 18) & 63];
        out += kSymbols[(group >> 12) & 63];
        // A short last group is padded with '='. When data_bytes is a multiple of 3, the 44 header
        // bytes leave two bytes over, so the text ends in a single '='.
        out += i + 1 < wav.size() ? kSymbols[(group >> 6) & 63] : '=';
        out += i + 2 < wav.size() ? kSymbols[group & 63] : '=';
    }
    return out;
}

// Uses a new processor for each text, so that no case sees settings or segments of the one before.
// Only the outcome is returned; the segments are dropped.
std::string Refusal(const std::string& text) {
    TextProcessor processor;
    return ParseRequestText(processor, text).value_or("read");
}

TEST(SsmlTagHandlersTest, FollowTheElementNamesWithDistinctBits) {
    // Fatal, because the loop below indexes both tables with the same i.
    ASSERT_EQ(SsmlTagHandlers.size(), CommonConstants::SsmlTagNames.size());
    // Starting with the text bit makes a handler that reuses it fail as well, not just two
    // handlers that share a bit.
    std::set<uint32_t> bits = {SsmlContent::kText};
    for (std::size_t i = 0; i < SsmlTagHandlers.size(); ++i) {
        EXPECT_EQ(SsmlTagHandlers[i].name, CommonConstants::SsmlTagNames[i]);
        EXPECT_NE(SsmlTagHandlers[i].parse, nullptr);
        EXPECT_TRUE(bits.insert(SsmlTagHandlers[i].bit).second) << SsmlTagHandlers[i].name;
    }
}

TEST(SsmlTagHandlersTest, ContentMasksAllowWhatEachContextHolds) {
    struct Context {
        uint32_t mask;
        std::set<std::string> allowed;  // element names, and "text"
    };
    const std::set<std::string> all = {"audio", "soundEvent", "break",   "p",      "s",
                                       "w",     "phoneme",    "sub",     "say-as", "vhml",
                                       "voice", "prosody",    "emotion", "fp",     "text"};
    // The sets are narrowed step by step: a paragraph takes everything but p, voice and emotion,
    // and a sentence additionally refuses s.
    std::set<std::string> in_paragraph = all;
    in_paragraph.erase("p");
    in_paragraph.erase("voice");
    in_paragraph.erase("emotion");
    std::set<std::string> in_sentence = in_paragraph;
    in_sentence.erase("s");
    const Context contexts[] = {
        {SsmlContent::kInAny, all},
        {SsmlContent::kInParagraph, in_paragraph},
        {SsmlContent::kInSentence, in_sentence},
        {SsmlContent::kInWord, {"vhml", "text"}},
        {SsmlContent::kInAudio, {"text"}},
        {SsmlContent::kNothing, {}},
    };
    // Compares in both directions, so a bit missing from a mask fails just as an extra one does.
    // When a mask comes to admit a new element, its name has to be added to the sets above.
    for (const Context& context : contexts) {
        EXPECT_EQ((context.mask & SsmlContent::kText) != 0, context.allowed.count("text") == 1);
        for (const SsmlTagHandler& handler : SsmlTagHandlers) {
            EXPECT_EQ((context.mask & handler.bit) != 0,
                      context.allowed.count(std::string(handler.name)) == 1)
                << handler.name << " in mask " << context.mask;
        }
    }
}

TEST(ParseSpeakTest, RefusesMissingInput) {
    TextProcessor processor;
    TiXmlElement speak("speak");
    // Each pair leaves out one argument and keeps the other valid, so neither check can hide
    // behind the other. The pair type is spelled out because a bare nullptr would not give the
    // pointer types.
    for (const auto& [element, target] :
         {std::pair<const TiXmlElement*, TextProcessor*>{nullptr, &processor}, {&speak, nullptr}}) {
        try {
            ParseSpeak(element, target);
            ADD_FAILURE() << "no throw";
        } catch (const MarkupError& error) {
            EXPECT_STREQ(error.what(), "Null Input");
        }
    }
}

// The break element is refused for its content only after "one" and "two" have been passed. The
// expected result has no partial segments from them: the whole text is one segment, with spaces
// where tags parted the words, and the segment from before the request is untouched.
TEST(ParseRequestTextTest, RefusedDocumentLeavesOnlyItsTextWithoutTagsAfterEarlierSegments) {
    TextProcessor processor;
    processor.AddText("before", SsmlState());
    const std::string text = "<speak>one<s>two</s><break>three</break></speak>";
    EXPECT_EQ(ParseRequestText(processor, text), "Invalid Element: break");
    ASSERT_EQ(processor.Segments.size(), 2u);
    EXPECT_EQ(processor.Segments[0]->Text, "before");
    EXPECT_EQ(processor.Segments[1]->Text, "one two three");
    EXPECT_FALSE(processor.IsSsml);
}

// The second request leaves out most of the attributes that the first one set. What the processor
// holds afterwards thus separates three kinds of setting: kept by Reset, cleared by Reset, and
// overwritten even when the attribute is absent.
TEST(ParseRequestTextTest, SettingsOfOneRequestAndWhatCarriesOverAReset) {
    TextProcessor processor;
    ASSERT_EQ(ParseRequestText(processor,
                               "<speak dash_rate='3' dash_pitch='4' tts_rate='5' breakmodel='b' "
                               "backgroundMusicVolume='7'><voice name='anna'>hi</voice></speak>"),
              std::nullopt);
    EXPECT_EQ(processor.Voice, "anna");
    EXPECT_EQ(processor.DashRate, "3");

    processor.Reset();
    ASSERT_EQ(
        ParseRequestText(processor, "<speak voice='bert'><voice name='anna'>hi</voice></speak>"),
        std::nullopt);
    EXPECT_EQ(processor.Voice, "bert");  // the speak element's voice is written last
    EXPECT_EQ(processor.DashRate, "3");  // written only when given, and kept by Reset
    EXPECT_EQ(processor.DashPitch, "4");
    EXPECT_EQ(processor.TtsRate, "");     // cleared by Reset
    EXPECT_EQ(processor.BreakModel, "");  // written even when absent
    EXPECT_EQ(processor.BgmVolume, "");
    EXPECT_EQ(processor.EncodeType, "");
}

TEST(ParseRequestTextTest, DocumentsBeyondTheLimitsAreRefused) {
    using namespace SsmlLimits;
    // Exactly at the limit; the cases that add one more 'm' are one byte over it.
    const std::string long_value(kMaxAttributeBytes, 'm');
    // Base64 turns 3 bytes into 4, so this comes to more than four times kMaxAttributeBytes. It is
    // still read in src and bgm, which shows that the ordinary attribute limit does not apply to
    // those two.
    const std::string source = MakeWavBase64(3 * kMaxAttributeBytes);
    const std::string document_tail = "</speak>";
    struct Case {
        const char* label;
        std::string text;
        const char* refusal;  // "read" when read as mark-up
    };
    // The start and end tags of speak count as two items, hence kMaxMarkupItems - 2 breaks for the
    // fullest document. "<speak>" is 7 bytes, so the largest one is 7 + (max - 7 - tail) + tail =
    // max, and using 6 gives max + 1. A self-closed break inside the deepest element adds no
    // level. Nested p elements are reported as too deep rather than as misplaced.
    const Case cases[] = {
        {"deepest nesting", Nested(kMaxElementDepth, "voice", "x"), "read"},
        {"one level deeper", Nested(kMaxElementDepth + 1, "voice", "x"), kTooDeepMessage},
        {"deep self-closed", Nested(kMaxElementDepth, "voice", "<break/>"), "read"},
        {"far too deep", Nested(200000, "p", "x"), kTooDeepMessage},
        {"unclosed far too deep", "<speak>" + Repeat("<p>", 200000), kTooDeepMessage},
        {"longest attribute", "<speak><fp mask='" + long_value + "'>x</fp></speak>", "read"},
        {"longer attribute", "<speak><fp mask='" + long_value + "m'>x</fp></speak>",
         "Attribute too long: mask"},
        {"longer speak attribute", "<speak voice='" + long_value + "m'>x</speak>",
         "Attribute too long: voice"},
        {"long audio source", "<speak><audio src='" + source + "'/></speak>", "read"},
        {"long bgm", "<speak bgm='" + source + "'>x</speak>", "read"},
        // The parser ends a declaration or processing instruction at its first '>' and would read
        // what follows as nodes, uncounted: refused before it can.
        {"deep behind a subset's '>'",
         "<!DOCTYPE x [<!ENTITY a 'b'>" + Repeat("<p>", 200000) + "]><speak>x</speak>",
         "Invalid Xml"},
        {"deep behind a processing instruction's '>'",
         "<speak><?pi a >" + Repeat("<p>", 200000) + "?>x</speak>", "Invalid Xml"},
        {"most items", "<speak>" + Repeat("<break/>", kMaxMarkupItems - 2) + "</speak>", "read"},
        {"one item more", "<speak>" + Repeat("<break/>", kMaxMarkupItems - 1) + "</speak>",
         kTooLargeMessage},
        {"comments count", "<speak>x" + Repeat("<!---->", kMaxMarkupItems) + "</speak>",
         kTooLargeMessage},
        {"most attributes", "<speak" + ManyAttributes(kMaxAttributesPerElement) + ">x</speak>",
         "read"},
        {"one attribute more",
         "<speak" + ManyAttributes(kMaxAttributesPerElement + 1) + ">x</speak>", kTooLargeMessage},
        {"largest document",
         "<speak>" + std::string(kMaxDocumentBytes - 7 - document_tail.size(), 'x') + document_tail,
         "read"},
        {"one byte larger",
         "<speak>" + std::string(kMaxDocumentBytes - 6 - document_tail.size(), 'x') + document_tail,
         kTooLargeMessage},
    };
    for (const Case& c : cases) EXPECT_EQ(Refusal(c.text), c.refusal) << c.label;
}

// One row per limit: the line on standard error that names it, and only the document's text, as
// plain text, for the request.
TEST(ParseRequestTextTest, DocumentBeyondALimitIsReadAsItsTextWithAnErrorLine) {
    using namespace SsmlLimits;
    // "Hola " is 5 bytes, and rounding down then adding one always passes the limit by the words
    // alone: 16777216 / 5 + 1 = 3355444 words, or 16777220 bytes.
    const std::size_t words_in_large = kMaxDocumentBytes / 5 + 1;
    struct Case {
        const char* label;
        std::string document;
        std::string line;  // after "SSML document refused: ", before "; reading ..."
        std::string text;
    };
    // For the segment budget, 256 MiB / 64 KiB gives 4096 prosody elements, whose copied masks
    // alone use it up. Their expected text is joined by single spaces with none at the end, hence
    // one repeat fewer plus a bare "Hola".
    const Case cases[] = {
        {"document size",
         "<speak><prosody rate='150%'>" + Repeat("Hola ", words_in_large) + "</prosody></speak>",
         "larger than 16 MiB", Repeat("Hola ", words_in_large)},
        {"mark-up items",
         "<speak>Hola" + Repeat("<!-- nota -->", kMaxMarkupItems) + "amigo</speak>",
         "more than 100000 tags, attributes, comments and other mark-up", "Hola amigo"},
        {"attributes of one element",
         "<speak>Hola <prosody" + ManyAttributes(kMaxAttributesPerElement + 1) +
             ">amigo</prosody></speak>",
         "an element with more than 256 attributes", "Hola amigo"},
        {"nesting",
         "<speak>" + Repeat("<prosody rate='150%'>", 100000) + "Hola" +
             Repeat("</prosody>", 100000) + "</speak>",
         "nesting deeper than 128 elements", "Hola"},
        {"attribute value",
         "<speak>Hola <prosody rate='" + std::string(1 << 20, '9') + "'>amigo</prosody></speak>",
         "attribute \"rate\" longer than 64 KiB", "Hola amigo"},
        // Each mark copies the fp element's mask: the segments would pass their budget.
        {"segment bytes",
         "<speak><fp mask='" + std::string(kMaxAttributeBytes, 'm') + "'>" +
             Repeat("<prosody rate='110%'>Hola</prosody>", kMaxSegmentBytes / kMaxAttributeBytes) +
             "</fp></speak>",
         "its segments would hold more than 256 MiB",
         Repeat("Hola ", kMaxSegmentBytes / kMaxAttributeBytes - 1) + "Hola"},
    };
    for (const Case& c : cases) {
        TextProcessor processor;
        // GoogleTest allows one capture of standard error at a time, so it must be collected
        // before the next case starts. No fatal assertion may come between the two calls, or the
        // capture would stay open.
        testing::internal::CaptureStderr();
        const auto refusal = ParseRequestText(processor, c.document);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(refusal.has_value()) << c.label;
        EXPECT_EQ(errors, "SSML document refused: " + c.line + "; reading its text without tags\n")
            << c.label;
        EXPECT_FALSE(processor.IsSsml) << c.label;
        ASSERT_EQ(processor.Segments.size(), 1u) << c.label;
        EXPECT_EQ(processor.Segments[0]->State.Action, kActionSpeak) << c.label;
        EXPECT_TRUE(processor.Segments[0]->Text == c.text) << c.label;  // too long to print
    }
}

// A parsed document handed to ParseSpeak directly, past the reader's own checks.
class ParsedDocument {
  public:
    // The white space setting is static in TinyXML: it has to be set before Parse and stays in
    // force for later documents in the process. The check is EXPECT because GoogleTest's ASSERT
    // macros return from the function, which a constructor does not allow.
    explicit ParsedDocument(const std::string& text) {
        TiXmlBase::SetCondenseWhiteSpace(false);
        document_.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        EXPECT_FALSE(document_.Error()) << document_.ErrorDesc();
    }
    // The reference points into document_, so it must not outlive this object. The text given to
    // the constructor needs a root element, since the pointer is not checked here.
    const TiXmlElement& speak() const { return *document_.RootElement(); }

  private:
    TiXmlDocument document_;
};

// Plain text loses the formatting tags that subtitle files write, and keeps every other '<'.
TEST(ParseRequestTextTest, PlainTextLeavesOutSubtitleTags) {
    struct Case {
        const char* text;
        const char* read;
    };
    // Tags are taken out in one pass: in the font case with "<i>" inside it, only the inner tag
    // goes, and the "<font color="x">" that this leaves is not looked at again.
    const Case cases[] = {
        {"<i>Hola, ¿qué tal?</i>\n<i>Muy bien.</i>", "Hola, ¿qué tal?\nMuy bien."},
        {"<I>Ja</I> <B>nein</B> <u>doch</u>", "Ja nein doch"},
        {"<font color=\"#ffff00\">Attention</font> !", "Attention !"},
        {"<FONT face=Arial size=2>Oui</FONT>", "Oui"},
        {"<v Roger Bingham>We are here\n<v.loud 张三>你好</v>", "We are here\n你好"},
        {"<c.yellow.bg_blue>Deux</c> <c>trois</c> <i.loud>x</i >", "Deux trois x"},
        {"wo<b>r</b>d", "word"},
        {"<v>Ya.</v> <font>Ok.</font>", "Ya. Ok."},
        {"<lang en>Run!</lang> <lang.x fr-CA>Oui</lang> <ruby>漢<rt>kan</rt></ruby>",
         "Run! Oui 漢kan"},
        {"<c>Uno</c> <00:00:01.500>dos <01:02.250>tres <100:59:59.999>.", "Uno dos tres ."},
        // Any other '<' is text: an IRC nick, a placeholder, a tag left open, a bare name.
        {"<bob> hi <i", "<bob> hi <i"},
        {"<year> <ib> <c.> </x> <vo>", "<year> <ib> <c.> </x> <vo>"},
        {"<v Name\nnext> a <font color=\"x\"<i>>", "<v Name\nnext> a <font color=\"x\">"},
        {"3 <b 5 and 2 < 4", "3 <b 5 and 2 < 4"},
        // Times that are no time tag: no milliseconds, a single digit, a fourth field.
        {"<12:30> <1:02.500> <00:01.50> <00:01:02:03.000> <00:01.5000> <00:01.500",
         "<12:30> <1:02.500> <00:01.50> <00:01:02:03.000> <00:01.5000> <00:01.500"},
        // A name with a capital is a key unless its end tag shows a subtitle's; WebVTT's names
        // are written in small letters only.
        {"<Ctrl>+<B>, <Ctrl>+<I> y <C>", "<Ctrl>+<B>, <Ctrl>+<I> y <C>"},
        {"<Ctrl>+<B> o <B>negrita</b>", "<Ctrl>+ o negrita"},
        {"<V Ana>hola</V> <C.x>y</C>", "<V Ana>hola</V> <C.x>y</C>"},
        {"<Lang en>x</Lang> <RT>y</RT>", "<Lang en>x</Lang> <RT>y</RT>"},
        // SubRip's override blocks: "{\\" up to its "}" on the line; any other '{' is text.
        {"{\\an8}Arriba\n{\\i1}sí{\\i0}.", "Arriba\nsí."},
        {"{a} {\\an8\n} x{", "{a} {\\an8\n} x{"},
    };
    // "Not Xml" is the expected answer for plain text, and it does not mean that nothing is read:
    // the text still arrives as one segment.
    for (const Case& c : cases) {
        TextProcessor processor;
        EXPECT_EQ(ParseRequestText(processor, c.text), std::optional<std::string>("Not Xml"));
        ASSERT_EQ(processor.Segments.size(), 1u) << c.text;
        EXPECT_EQ(processor.Segments[0]->Text, c.read) << c.text;
    }
    // A document's text keeps what its references write, tags of subtitles too.
    TextProcessor document;
    EXPECT_EQ(ParseRequestText(document, "<speak>&lt;i&gt;Hola</speak>"), std::nullopt);
    ASSERT_EQ(document.Segments.size(), 1u);
    EXPECT_EQ(document.Segments[0]->Text, "<i>Hola");
}

TEST(SsmlWalkTest, DepthIsBoundedWithoutThePreParseCheck) {
    // One level more than allowed, in elements that may nest in themselves, so that depth is the
    // reason for the refusal.
    const ParsedDocument document(Nested(SsmlLimits::kMaxElementDepth + 1, "fp", "x"));
    TextProcessor processor;
    try {
        ParseSpeak(&document.speak(), &processor);
        ADD_FAILURE() << "no throw";
    } catch (const MarkupError& error) {
        EXPECT_STREQ(error.what(), SsmlLimits::kTooDeepMessage);
    }
}

TEST(SsmlWalkTest, SegmentsStopAtTheBudget) {
    // Each prosody mark copies the state with its 1000-byte mask.
    const std::string mask(1000, 'm');
    const auto marks = [&mask](int count) {
        return "<speak><fp mask='" + mask + "'>" + Repeat("<prosody/>", count) + "</fp></speak>";
    };
    // Room for 64 segments that each carry the mask. 60 marks plus the one for fp stay below that
    // and 70 go over; the counts keep clear of the exact edge.
    const std::size_t budget = 64 * (sizeof(TextSegment) + 1000);
    for (const auto& [count, fits] : {std::pair{60, true}, {70, false}}) {
        const ParsedDocument document(marks(count));
        TextProcessor processor;
        SsmlWalk walk(processor, budget);
        bool refused = false;
        try {
            // Called directly because ParseSpeak takes no budget; the walk carries it. Nothing
            // here replaces the segments after a refusal, so those added before it can still be
            // counted below.
            ParseElement(document.speak(), walk, "speak", SsmlContent::kInAny, SsmlState(), false);
        } catch (const MarkupError& error) {
            EXPECT_STREQ(error.what(), SsmlLimits::kTooLargeMessage);
            refused = true;
        }
        EXPECT_EQ(refused, !fits) << count;
        EXPECT_LE(processor.Segments.size(), 64u);
    }
}

TEST(SsmlWalkTest, SplitTextIsPaidForItsWorstCaseBeforeItIsAdded) {
    // 41 ideographs then 41 letters, over and over: a segment per run once split by script.
    std::string runs;
    // 20 rounds of two runs make 40 runs in 3280 bytes: small as text, but costly once each run
    // becomes a segment with its own copy of the 5000-byte mask.
    for (int i = 0; i < 20; ++i) runs += Repeat("\xE4\xB8\xAD", 41) + std::string(41, 'a');
    const ParsedDocument document("<speak><fp mask='" + std::string(5000, 'm') + "'>" + runs +
                                  "</fp></speak>");
    for (const bool split : {false, true}) {
        TextProcessor processor;
        processor.SplitScripts = split;
        // Enough for 20 segments with the mask. Unsplit, the fp mark and a single text segment fit
        // easily; split by script, the 40 runs would need about twice the budget.
        SsmlWalk walk(processor, 20 * (sizeof(TextSegment) + 5000));
        bool refused = false;
        try {
            ParseElement(document.speak(), walk, "speak", SsmlContent::kInAny, SsmlState(), false);
        } catch (const MarkupError&) {
            refused = true;
        }
        EXPECT_EQ(refused, split);
        // Refused before the text was added: only the fp mark is there.
        EXPECT_EQ(processor.Segments.size(), split ? 1u : 2u);
    }
}

}  // namespace
