// A text through the Han character maps and then the word segmenter or the Japanese analyser: the
// first byte picks the road (bit 0: one that simplifies, else one that keeps traditional
// characters; bit 1: Japanese, which keeps them); the rest is the text, any bytes. The rewritten
// text must walk beside the text a character of each at a time, each of its characters the
// reading of the one beside it and each byte that begins no character kept; a second rewrite must
// change nothing, and over strict UTF-8 the rewrite of its UTF-16 form must agree. The words that
// the segmenter makes of the rewritten text (with the dictionary walk's directory that ws_text
// loads) must be named, as written, by characters of the text in order, each of which reads as
// the word's name. The Japanese analyser (over the request target's resources) must read the text
// as it reads the rewritten one, give the same status, and name what it leaves out by characters
// of the text, the same characters as for the rewritten text once they are rewritten.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/japanese_analyzer.h"
#include "analyzer/mandarin_segment.h"
#include "common/hanzi_norm.h"
#include "common/text_convert.h"
#include "common/utf8_codec.h"
#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
#include "fuzz/fuzz_support.h"
#include "module/language/language_data.h"
#include "module/language/mecab_dictionary.h"
#include "module/records/word_item.h"

namespace {

struct HanziSegmenter {
    ws::CoreDict dict;
    ws::VexTokenizerFactory factory;
    ws::VexTokenizer* tokenizer = nullptr;
    ws::SegResult* result = nullptr;
};

HanziSegmenter* segmenter = nullptr;

// The Japanese record of the request target's resources, with its dictionary, and an analyser.
struct JapaneseReader {
    LanguageData data;
    LanguageRecord* record = nullptr;
    LocaleTextAnalyzerJaJP analyzer;
};

JapaneseReader* japanese = nullptr;

void Fail(const char* what) {
    std::fprintf(stderr, "hanzi_text_fuzzer: %s\n", what);
    std::abort();
}

// The one code point of strict UTF-8 `character`.
char32_t CodePointOf(std::string_view character) {
    std::u16string units;
    Utf8ToUtf16(character, units);
    if (units.size() == 1) return units[0];
    return 0x10000 + ((char32_t{units[0]} - 0xD800) << 10) + (units[1] - 0xDC00);
}

void CheckBeside(const std::string& text, const std::string& read, const HanziRoad& road) {
    Utf8SideBySide walk(read, text);
    for (std::size_t at = 0; at < read.size();) {
        const std::size_t first = walk.written_at();
        const std::size_t length = Utf8CharacterLength(read, at);
        if (!walk.MoveTo(at + length)) Fail("the rewritten text leaves the text's characters");
        const std::string_view ours(read.data() + at, length);
        const std::string_view theirs(text.data() + first, walk.written_at() - first);
        if (IsStrictUtf8(theirs)) {
            char encoded[4];
            const char32_t reading = HanziReading(CodePointOf(theirs), road);
            if (ours != std::string_view(encoded, EncodeUtf8(reading, encoded))) {
                Fail("a character is not its reading");
            }
        } else if (ours != theirs) {
            Fail("a byte that begins no character changed");
        }
        at += length;
    }
    if (!walk.AtBothEnds()) Fail("the rewritten text ends before the text");
}

// What the Japanese analyser makes of one piece: its words (name, tag, break, moras), its status
// and the lines that name what it leaves out.
struct JapaneseReading {
    std::string words;
    int32_t status = -1;
    std::string named;
};

JapaneseReading ReadJapanese(const std::string& text) {
    JapaneseReading reading;
    std::vector<WordItem*> words;
    std::string errors;
    {
        kelpie_fuzz::CapturedOutput standard_error(2);
        japanese->analyzer.AnalyzeSegment(text, nullptr, words, &reading.status);
        errors = standard_error.Finish();
    }
    for (WordItem* word : words) {
        reading.words += word->Name != nullptr ? word->Name : "<null>";
        reading.words += '/' + std::string(word->POS != nullptr ? word->POS : "<null>");
        reading.words += '#' + std::to_string(word->Break);
        for (int32_t m = 0; word->Pron && m < word->Pron->Count; ++m) {
            const char* mora = word->Pron->Items[m].pron_text;
            reading.words += '|' + std::string(mora != nullptr ? mora : "<null>");
        }
        reading.words += '\n';
        delete word;
    }
    // Open JTalk's own warnings are not ours.
    for (std::size_t start = 0; start < errors.size();) {
        std::size_t end = errors.find('\n', start);
        if (end == std::string::npos) end = errors.size();
        const std::string_view line(errors.data() + start, end - start);
        if (line.rfind("no reading for ", 0) == 0) {
            reading.named.append(line);
            reading.named += '\n';
        }
        start = end + 1;
    }
    return reading;
}

// Every character that `named` names (inside its quotes) is one of `text`.
void CheckNamedFromText(const std::string& named, const std::string& text) {
    for (std::size_t at = 0; at < named.size();) {
        const std::size_t open = named.find('"', at);
        if (open == std::string::npos) break;
        const std::size_t close = named.find('"', open + 1);
        if (close == std::string::npos) Fail("a line's run has no closing quote");
        for (std::size_t c = open + 1; c < close;) {
            const std::size_t length = Utf8CharacterLength(named, c);
            if (text.find(named.substr(c, length)) == std::string::npos) {
                Fail("a line names a character the text does not hold");
            }
            c += length;
        }
        at = close + 1;
    }
}

void CheckJapanese(const std::string& text, const std::string& read, bool changed) {
    const JapaneseReading as_written = ReadJapanese(text);
    CheckNamedFromText(as_written.named, text);
    if (!changed) return;
    const JapaneseReading as_read = ReadJapanese(read);
    if (as_written.words != as_read.words)
        Fail("Japanese reads the text otherwise than its reading");
    if (as_written.status != as_read.status) Fail("Japanese fails the text otherwise");
    std::string named = as_written.named;
    RewriteHanzi(as_written.named, kUnifiedHanzi, named);
    if (named != as_read.named) Fail("Japanese leaves out other characters than of its reading");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string dir = kelpie_fuzz::ProgramDir() + "/ws_dirs/dict";
    segmenter = new HanziSegmenter;
    if (!segmenter->dict.init(dir + "/lorvane.dict") ||
        !segmenter->factory.Init((dir + "/VexTokenizer_example.conf").c_str(), &segmenter->dict) ||
        (segmenter->tokenizer = segmenter->factory.GetVexTokenizer("")) == nullptr ||
        (segmenter->result = segmenter->tokenizer->CreateSegResult()) == nullptr) {
        std::fprintf(stderr, "hanzi_text_fuzzer: cannot start the segmenter of %s\n", dir.c_str());
        std::abort();
    }
    const std::string resources = kelpie_fuzz::ProgramDir() + "/resources";
    japanese = new JapaneseReader;
    const FilePtr file = OpenFile(resources + "/" + kLanguageDataFileName, "rb");
    if (file != nullptr && ReadLanguageData(japanese->data, file.get()) == 0) {
        for (LanguageRecord& record : japanese->data.Records) {
            if (record.TypeId == 8) japanese->record = &record;
        }
    }
    std::string refusal;
    if (japanese->record != nullptr) {
        japanese->record->MecabModel.reset(CreateCheckedMecabModel(resources + "/jprsc", &refusal));
    }
    int32_t status = -1;
    if (japanese->record != nullptr && japanese->record->MecabModel != nullptr) {
        japanese->analyzer.Init(japanese->record, &status);
    }
    if (status != 0) {
        std::fprintf(stderr, "hanzi_text_fuzzer: cannot start Japanese from %s %s\n",
                     resources.c_str(), refusal.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool reads_japanese = (data[0] & 2) != 0;
    const HanziRoad& road =
        (data[0] & 1) != 0 && !reads_japanese ? kSimplifiedHanzi : kUnifiedHanzi;
    // The segmenter takes C strings: a zero byte ends the text there.
    const std::string text(std::string(reinterpret_cast<const char*>(data + 1), size - 1).c_str());

    std::string read;
    const bool changed = RewriteHanzi(text, road, read);
    if (!changed) read = text;
    if (changed == (read == text)) Fail("the rewrite says it changed what it did not, or not");
    CheckBeside(text, read, road);
    std::string again;
    if (RewriteHanzi(read, road, again)) Fail("a second rewrite changed the text");
    if (IsStrictUtf8(text)) {
        std::u16string units;
        Utf8ToUtf16(text, units);
        RewriteHanziUnits(units, road);
        if (Utf16ToUtf8(units) != read) Fail("the UTF-16 rewrite differs");
    }

    if (reads_japanese) {
        CheckJapanese(text, read, changed);
        return 0;
    }
    if (read.empty()) return 0;
    std::vector<WordItem*> words;
    int32_t status = 0;
    LiteWordBreakerSegment(read.c_str(), segmenter->tokenizer, nullptr, nullptr, words, &status,
                           segmenter->result, false, changed ? text.c_str() : nullptr);
    if (status != 0) Fail("a text was not segmented");
    std::size_t at = 0;
    for (WordItem* word : words) {
        const std::string written = word->WrittenName();
        const std::size_t found = text.find(written, at);
        if (found == std::string::npos) Fail("a word is not named by the text's characters");
        at = found + written.size();
        std::string name = written;
        RewriteHanzi(written, road, name);
        if (name != word->Name) Fail("a word's written form does not read as its name");
        if (word->Written != nullptr && written == word->Name)
            Fail("a written form repeats the name");
        delete word;
    }
    return 0;
}
