// The readable word tables of the segmenter's core dictionary, as tools/ws_dict reads them into a
// dictionary: UTF-8 text, one word a line, tab-separated,
//   word  frequency  pinyin-text  [part-of-speech-text  [types]]
// The pinyin text is "key;reading" items joined by "|" (or "NULL"), the part-of-speech text
// "tag=probability" items joined by "|" (empty or "NULL" for none); the stored text is
// "pinyin::pos". Types, optional, are new-word type names joined by "|": LET, NUM, LET_NUM, NR,
// NR_CHN, NR_ENG, NR_JPN. Lines starting with "#" are comments. Tables are read as editors save
// them (common/string_helpers.h: TextLines): byte-order marks at the start of a line are skipped,
// lines may end with LF, CR or CRLF, blank lines are passed over.
//
// The frequency is a count: decimal digits, a point and more digits if need be, its whole part
// within 64 bits; anything else (a sign, an exponent, "inf") is refused as a bad frequency.
//
// A table is edited by hand, so an entry that no lookup could use is refused by its file and line
// rather than stored to do nothing, or harm later:
//   - a word that holds a blank, which never matches: the segmenter cuts text at blanks;
//   - a pinyin item that is not a key and a reading, which the lookups skip, or a key given
//     twice, whose earlier reading the lookups never read;
//   - a reading that does not fit its word: one syllable a character (UTF-16 unit), each
//     lower-case ASCII letters and a tone digit 0 to 6, as the analysers read a reading; tone
//     marks ("zēng") and digits beyond 6 are no syllables (whether a syllable of that form is
//     one of the language's, the language record decides: the analysers read a word whose stored
//     reading they cannot use by its characters, and say so);
//   - a part-of-speech item that is not a tag and a probability, a tag the tagger does not have
//     (of the model given, else the segmenter's tag names), or a probability that is not a
//     number.
// For the table of a segmenter whose analysers simplify the text before they look words up
// (Mandarin, Sichuanese, Shanghainese, Hong Kong Cantonese), a word in traditional characters
// whose simplified form the tables lack is never found by those analysers (fast_word_seg, which
// reads the text as written, finds it): each is named, in one line for each table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "externals/vived_eviv/src/dat_dict.h"
#include "externals/vived_eviv/src/pos_tagger.h"

struct WordTableOptions {
    // Refuse the entries that no lookup could use (above). Off only for the tables that test how
    // the dictionary's readers take such entries.
    bool check = true;
    // The dictionary serves analysers that simplify the text first: name the words in
    // traditional characters whose simplified forms no table holds.
    bool simplified = false;
    // The tagger's model whose tags the part-of-speech texts may use; null: the segmenter's tag
    // names.
    const ws::PosTagger* model = nullptr;
};

// Why a reading does not fit a word of `units` UTF-16 units, after "the reading "...": empty when
// it fits.
std::string ReadingMisfit(std::string_view reading, size_t units);

// Fills a dictionary from one table after another.
class WordTableReader {
  public:
    WordTableReader(ws::DATDict& dict, const WordTableOptions& options);

    // Adds the entries of the table at `path` whose text is `text`. Empty on success; else the
    // line that refuses the table: "PATH:LINE: what is wrong", or the reason the text is no text
    // ("resource file PATH has bad content at line N: ..."). `progress(done, total)`, when given,
    // is called as entries are added.
    std::string Add(const std::string& path, std::string_view text,
                    const std::function<void(size_t, size_t)>& progress = nullptr);

    // Sets the dictionary's totals; returns the lines that name the words that analysers which
    // simplify the text never find (with `simplified`), one line for each table that has any.
    std::vector<std::string> Finish();

  private:
    struct Traditional {
        std::string path;
        size_t line;
        std::string word;
        std::string simplified;
    };

    std::string CheckEntry(const std::vector<std::string>& fields, size_t units) const;

    ws::DATDict& dict_;
    WordTableOptions options_;
    double total_freq_ = 0;
    int32_t words_ = 0;
    // With `simplified`: the words added in traditional characters.
    std::vector<Traditional> traditional_;
};
