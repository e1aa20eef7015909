// Segment analysis of the Chinese branch: one text segment's part of a sentence into words. The
// Chinese runs go through the language's word segmenter, punctuation is classified and marks hard
// breaks, and runs of Latin letters go to the analyser's AnalyzeLatinRun. The lite word breaker at
// its core also serves the sentence separator.
//
// Words are new WordItem records; on failure a function releases the words it was filling, so no
// partial list is left behind. Statuses are the analysers' (locale_text_analyzer.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "analyzer/locale_text_analyzer.h"
#include "common/hanzi_norm.h"

namespace ws {
class SegResult;
class VexTokenizer;
}  // namespace ws
struct SsmlState;

// A new word with copies of `name` and `pos` and the borrowed state; 1 and null for a missing
// name or tag. The word is returned also when a copy failed, with that copy's status.
WordItem* NewWordItem(const char* name, const char* pos, const SsmlState* state, int32_t* status);

// The Han character maps of `road` over a text that an analyser reads (RewriteHanzi). When they
// change a character, `written` receives the text as it stood, which stays beside the rewritten
// one character for character (see SegmentTextRuns); otherwise `written` is emptied. Text that is
// not strict UTF-8 is left to the later steps, which refuse it.
void ReadHanziText(std::string& text, const HanziRoad& road, std::string& written);

// The map's entries in key order: each occurrence of a key, from the start, becomes its value;
// the search goes on after the inserted value, so no entry can make it loop. Empty keys are
// skipped. `written`, when given, is the text as written beside `text` (ReadHanziText): the same
// characters of it take each value, so that the two stay side by side.
std::string ApplyReplacementMap(std::string text, const std::map<std::string, std::string>& map,
                                std::string* written = nullptr);

// Cuts the text into runs of Latin letters and of ideographs and appends their words: Chinese runs
// (LanguageType 0) through the segmenter, Latin runs (LanguageType 1) through the analyser's
// AnalyzeLatinRun. The last word of each run gets Break 1 unless it is a hard break. An empty
// text appends nothing; a missing segment is 1. `reuse`: see LiteWordBreakerSegment.
// `written`, when not null, is the text as written before the Han character maps rewrote it into
// `text`, character i of one beside character i of the other (ReadHanziText): the runs are cut in
// `text`, each Chinese word keeps the characters it stands beside as its Written form, and the
// other runs go to AnalyzeLatinRun as written, for the maps serve only the segmenter.
// How SegmentTextRuns cuts its runs: runs of ASCII letters against the rest, or characters
// U+4E00 to U+9FFF against all others (the mixed analyser, whose other runs go to English whole).
enum class RunSplit { kLetters, kHanBlock };

void SegmentTextRuns(ILocaleTextAnalyzer* analyzer, ws::VexTokenizer* tokenizer,
                     const std::string& text, const TextSegment* segment,
                     std::vector<WordItem*>& words, int32_t* status, ws::SegResult* reuse = nullptr,
                     RunSplit split = RunSplit::kLetters, const std::string* written = nullptr);

// Spaces at the ends removed and each inner run of spaces turned into one "，". 1 for a null
// text, 16 for text that is not UTF-8.
std::string TidyRunSpaces(const char* text, int32_t* status);

// The words of one Chinese run by the segment's action: segmented for "Speak"; for "Pronounce"
// the whole text as one word "g" (a final "。" split off as "wj") when the segment's text was one
// run, else 0x8000; nothing for any other action. `written`: see LiteWordBreakerSegment.
void SegmentChineseRun(const char* text, int run_count, const TextSegment* segment,
                       ws::VexTokenizer* tokenizer, void* user_dict, std::vector<WordItem*>& words,
                       int32_t* status, ws::SegResult* reuse = nullptr,
                       const char* written = nullptr);

// The segmenter's tokens as words with their tags; the first word of each run of say-as "name"
// words is marked SAYAS_FIRST. 2 for a missing text or tokenizer or a segmenter failure.
// `reuse`, when given, is a result of `tokenizer` to segment into instead of one made and
// released for the call (a result keeps its buffers from call to call). A token that no word can
// hold (a character beyond U+FFFF, or bytes that are not UTF-8) is left out, with one line on
// standard error naming them unless `name_left_out` is false. `written`, when not null, is the
// text as written beside `text` (ReadHanziText): a word whose characters stand beside others gets
// those as its Written form, and a token left out is named by them.
void LiteWordBreakerSegment(const char* text, ws::VexTokenizer* tokenizer, void* user_dict,
                            const TextSegment* segment, std::vector<WordItem*>& words,
                            int32_t* status, ws::SegResult* reuse = nullptr,
                            bool name_left_out = true, const char* written = nullptr);

// Sentence-end marks become "wj", commas and their like "w", other "w" words "wo"; a closing
// quote after a sentence end and an opening quote after "：" join the mark before them.
void TagPunctuation(std::vector<WordItem*>& words, int32_t* status);

// The break that a punctuation or white-space word calls for on the word before it: HardBreak 1,
// and the break of the mark's tag ("wo" 1, "wj" 4, else 3).
void MarkBreakBefore(WordItem* before, const WordItem* mark);

// Punctuation and white-space words are hard breaks: they and the word before them get HardBreak
// 1, and the word before gets the break that the mark's tag calls for ("wo" 1, "wj" 4, else 3).
void MarkHardBreaks(std::vector<WordItem*>& words, int32_t* status);
