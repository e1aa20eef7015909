#include "analyzer/japanese_analyzer.h"

// Open JTalk's headers; mecab.h is Debian's MeCab header with the Mecab handle after it.
#include <jpcommon.h>
#include <mecab.h>
#include <njd.h>
// The passes' headers use the handles' types without including their headers.
#include <mecab2njd.h>
#include <njd2jpcommon.h>
// The tables njd2jpcommon reads a node's part of speech, conjugation type and form through.
#include <njd2jpcommon_rule_utf_8.h>
#include <njd_set_accent_phrase.h>
#include <njd_set_accent_type.h>
#include <njd_set_digit.h>
#include <njd_set_long_vowel.h>
#include <njd_set_pronunciation.h>
#include <njd_set_unvoiced_vowel.h>
#include <text2mecab.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string_view>
#include <unordered_map>

#include "analyzer/stage_format.h"
#include "common/char_classes.h"
#include "common/hanzi_norm.h"
#include "common/messages.h"
#include "common/utf8_codec.h"
#include "module/language/language_record.h"
#include "module/records/utt_fragment.h"

namespace {

constexpr const char* kPausePhoneme = "pau";

// The phone-set name of an Open JTalk phoneme: devoiced vowels (capitals) and the moraic nasal
// have names of their own.
const char* PhoneName(const char* phoneme) {
    switch (phoneme[0]) {
        case 'A':
            return "ax";
        case 'E':
            return "ex";
        case 'I':
            return "ix";
        case 'N':
            return "nn";
        case 'O':
            return "ox";
        case 'U':
            return "ux";
        default:
            return phoneme;
    }
}

// The length that text2mecab gives a sequence by its lead byte, 0 for any other byte.
int Text2MecabSequenceLength(unsigned char lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    return 0;
}

// The length of the unit of `text` at `i` as text2mecab reads it: a lead byte takes its whole
// sequence, whatever bytes follow; any other byte stands alone.
std::size_t Text2MecabUnitLength(std::string_view text, std::size_t i) {
    const int length = Text2MecabSequenceLength(static_cast<unsigned char>(text[i]));
    return length == 0 ? 1 : static_cast<std::size_t>(length);
}

// text2mecab copies a whole sequence once it sees its lead byte, so a sequence that the end of the
// text cuts short would be read past the end: it is dropped, with whatever bytes follow its lead.
void DropIncompleteTail(std::string& text) {
    std::size_t unit = 0;
    for (std::size_t i = 0; i < text.size(); i += Text2MecabUnitLength(text, i)) unit = i;
    if (!text.empty() && unit + Text2MecabUnitLength(text, unit) > text.size()) text.resize(unit);
}

// Open JTalk copies each comma-separated field of a word's MeCab line ("surface,feature") into a
// 1024-byte buffer, and some of its passes write a prefix and a field into one. Only a damaged or
// hostile dictionary gives fields anywhere near that long: the dictionary's longest is about a
// hundred bytes, and an unknown word's surface is at most MeCab's grouping size of 24 characters.
constexpr std::size_t kMaxFeatureFieldBytes = 512;

bool FieldsFitOpenJTalk(char** features, int size) {
    for (int i = 0; i < size; ++i) {
        if (features == nullptr || features[i] == nullptr) return false;
        std::size_t run = 0;
        for (const char* c = features[i]; *c != '\0'; ++c) {
            run = *c == ',' ? 0 : run + 1;
            if (run > kMaxFeatureFieldBytes) return false;
        }
    }
    return true;
}

// Where the reading of a JPCommon node went in the label: the label words it made, by index, or
// the word whose moras it lengthened (the "う" of "だろう" is the long vowel of the word before).
// -1 for a node that gave no mora: punctuation, and the words without a reading, which Open
// JTalk turns into pauses.
struct LabelPlace {
    int32_t first = -1;
    int32_t last = -1;
};

// Open JTalk's marks of a pause and a question, the prons of punctuation, and the marks that a
// pron may begin with that lengthen or unvoice the mora before.
constexpr std::string_view kShortPausePron = "\xE3\x80\x81";  // 、
constexpr std::string_view kQuestionPron = "\xEF\xBC\x9F";    // ？
constexpr std::string_view kLongVowelMora = "\xE3\x83\xBC";   // ー
constexpr std::string_view kUnvoiceMark = "\xE2\x80\x99";     // ’

// The pron that JPCommonLabel_push_word reads, without what it would only warn about and pass
// over: a long vowel mark with no mora to lengthen (at the start of the sentence or after a
// pause) and an unvoicing mark at the start of a word. The label is the same, and standard error
// stays clean of warnings about ordinary text.
const char* PronWithoutWarnings(const JPCommonLabel* label, const char* pron) {
    std::string_view rest(pron);
    for (;;) {
        const bool no_mora_before = label->phoneme_tail == nullptr || label->short_pause_flag == 1;
        if (no_mora_before && rest.substr(0, kLongVowelMora.size()) == kLongVowelMora) {
            rest.remove_prefix(kLongVowelMora.size());
        } else if (rest.substr(0, kUnvoiceMark.size()) == kUnvoiceMark) {
            rest.remove_prefix(kUnvoiceMark.size());
        } else {
            return rest.data();
        }
    }
}

// Whether `value` (of `fields` strings, null or not) stands in a table of rows of `width` strings,
// the first `fields` of a row matched.
bool InTable(const char* const* table, int width, const char* const* value, int fields) {
    for (int row = 0; table[row] != nullptr; row += width) {
        bool same = true;
        for (int k = 0; k < fields && same; ++k) {
            same = value[k] != nullptr && std::strcmp(table[row + k], value[k]) == 0;
        }
        if (same) return true;
    }
    return false;
}

// njd2jpcommon reads each node's part of speech, conjugation type and form through its tables and,
// for one they lack (a symbol MeCab tags サ変接続: ～, ≪, ♪), warns on standard error and takes
// what the table's first row reads. Giving such a node the first row's own values makes the same
// label without the warning.
void TakeTableFallbacks(NJD* njd) {
    for (NJDNode* node = njd->head; node != nullptr; node = node->next) {
        const char* const pos[] = {NJDNode_get_pos(node), NJDNode_get_pos_group1(node),
                                   NJDNode_get_pos_group2(node), NJDNode_get_pos_group3(node)};
        if (!InTable(njd2jpcommon_pos_list, 5, pos, 4)) {
            NJDNode_set_pos(node, njd2jpcommon_pos_list[0]);
            NJDNode_set_pos_group1(node, njd2jpcommon_pos_list[1]);
            NJDNode_set_pos_group2(node, njd2jpcommon_pos_list[2]);
            NJDNode_set_pos_group3(node, njd2jpcommon_pos_list[3]);
        }
        const char* const ctype[] = {NJDNode_get_ctype(node)};
        if (!InTable(njd2jpcommon_ctype_list, 2, ctype, 1)) {
            NJDNode_set_ctype(node, njd2jpcommon_ctype_list[0]);
        }
        const char* const cform[] = {NJDNode_get_cform(node)};
        if (!InTable(njd2jpcommon_cform_list, 2, cform, 1)) {
            NJDNode_set_cform(node, njd2jpcommon_cform_list[0]);
        }
    }
}

// A node whose reading only lengthens the word before it (遊ぼう's う, read as a long vowel)
// makes no label word of its own: its text joins that word's, so that the word shows every
// character of the text. The surface is the patch's own copy, freed with free().
void JoinSurface(JPCommonLabelWord* word, const char* surface) {
    if (word == nullptr || surface == nullptr || *surface == '\0') return;
    const std::size_t had = word->surface != nullptr ? std::strlen(word->surface) : 0;
    const std::size_t more = std::strlen(surface);
    char* joined = static_cast<char*>(std::malloc(had + more + 1));
    if (joined == nullptr) return;
    if (had > 0) std::memcpy(joined, word->surface, had);
    std::memcpy(joined + had, surface, more + 1);
    std::free(word->surface);
    word->surface = joined;
}

// JPCommon_make_label without its last step: the label's words, accent phrases, moras and
// phoneme chain, which are all the analysis reads. That step only writes the full-context label
// strings, read by nobody here; it took most of the analysis time, and more the longer the
// sentence, since it counts each phoneme's neighbours anew. `places` gets each node's place.
// Pauses and question marks before the first mora are passed over: Open JTalk drops them, with a
// warning (a sentence that opens with a quote or a bracket); the result says whether there were
// any.
bool MakeLabel(JPCommon* jpcommon, std::vector<LabelPlace>& places) {
    if (jpcommon->label != nullptr) {
        JPCommonLabel_clear(jpcommon->label);
    } else {
        jpcommon->label = static_cast<JPCommonLabel*>(std::calloc(1, sizeof(JPCommonLabel)));
        if (jpcommon->label == nullptr) return false;
    }
    JPCommonLabel* label = jpcommon->label;
    JPCommonLabel_initialize(label);
    int32_t words = 0;
    bool opens_with_pause = false;
    for (JPCommonNode* node = jpcommon->head; node != nullptr; node = node->next) {
        const JPCommonLabelWord* word_before = label->word_tail;
        const JPCommonLabelMora* mora_before = label->mora_tail;
        const char* pron = JPCommonNode_get_pron(node);
        LabelPlace place;
        if (pron != nullptr && label->phoneme_tail == nullptr &&
            (pron == kShortPausePron || pron == kQuestionPron)) {
            opens_with_pause = true;
            places.push_back(place);
            continue;
        }
        JPCommonLabel_push_word(label, JPCommonNode_get_surface(node),
                                pron != nullptr ? PronWithoutWarnings(label, pron) : pron,
                                JPCommonNode_get_pos(node), JPCommonNode_get_ctype(node),
                                JPCommonNode_get_cform(node), JPCommonNode_get_acc(node),
                                JPCommonNode_get_chain_flag(node));
        if (label->word_tail != word_before) {
            place.first = words;
            for (const JPCommonLabelWord* word = word_before != nullptr ? word_before->next
                                                                        : label->word_head;
                 word != nullptr; word = word->next) {
                ++words;
            }
            place.last = words - 1;
        } else if (label->mora_tail != mora_before && words > 0) {
            place.first = place.last = words - 1;
            JoinSurface(label->word_tail, JPCommonNode_get_surface(node));
        }
        places.push_back(place);
    }
    return opens_with_pause;
}

// The links from `first` to `last` along `next`, both counted; 0 when either is missing or `last`
// is never reached.
template <typename Link>
int32_t CountChain(const Link* first, const Link* last) {
    if (first == nullptr || last == nullptr) return 0;
    int32_t count = 1;
    for (const Link* link = first; link != last; link = link->next) {
        if (link->next == nullptr || count == INT32_MAX) return 0;
        ++count;
    }
    return count;
}

void FreeWords(std::vector<WordItem*>& words) {
    for (WordItem* word : words) delete word;
    words.clear();
}

// The nodes after njd_set_pronunciation: their strings back to back, MeCab's words each as it
// stands in text2mecab's output, and the nodes themselves. The number pass rewrites digits
// ("１２３" becomes "百", "二", "十", "三"), in place or in nodes of its own, so the strings that
// reach the label are not all in the text; the nodes it leaves alone stay where they were.
// `spelled` holds, for a word MeCab has no reading for, its MeCab fields after the surface:
// Open JTalk spells such a word letter by letter.
struct NodeTexts {
    std::string text;
    std::vector<std::size_t> ends;
    std::vector<const NJDNode*> nodes;
    std::vector<const char*> spelled;

    std::string_view at(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(begin, ends[i] - begin);
    }
    void clear() {
        text.clear();
        ends.clear();
        nodes.clear();
        spelled.clear();
    }
};

// Before njd_set_pronunciation: the nodes whose reading MeCab does not know ("*"), each with its
// MeCab fields after the surface. mecab2njd makes one node of each MeCab word.
std::unordered_map<const NJDNode*, const char*> UnknownWords(NJD* njd, char** features, int size) {
    std::unordered_map<const NJDNode*, const char*> unknown;
    int i = 0;
    for (NJDNode* node = njd->head; node != nullptr; node = node->next, ++i) {
        if (i >= size) return {};
        const char* reading = NJDNode_get_pron(node);
        const char* fields = std::strchr(features[i], ',');
        if (reading != nullptr && std::strcmp(reading, "*") == 0 && fields != nullptr) {
            unknown.emplace(node, fields + 1);
        }
    }
    if (i != size) return {};
    return unknown;
}

void CollectNodeTexts(NJD* njd, const std::unordered_map<const NJDNode*, const char*>& unknown,
                      NodeTexts& nodes) {
    for (NJDNode* node = njd->head; node != nullptr; node = node->next) {
        if (const char* string = NJDNode_get_string(node)) nodes.text += string;
        nodes.ends.push_back(nodes.text.size());
        nodes.nodes.push_back(node);
        const auto found = unknown.find(node);
        nodes.spelled.push_back(found != unknown.end() ? found->second : nullptr);
    }
}

// The characters of `text` but the ASCII controls (line breaks, tabs), which text2mecab drops and
// which are never named.
std::size_t CountCharacters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return !IsUtf8Continuation(byte) && byte >= 0x20 && byte != 0x7F;
    }));
}

// The code point of the strict UTF-8 sequence `unit`, U+FFFD (never named) for any other bytes.
char32_t CodePointOf(std::string_view unit) {
    if (unit.empty() || !IsStrictUtf8(unit)) return 0xFFFD;
    const auto lead = static_cast<unsigned char>(unit[0]);
    const int length = Utf8SequenceLength(lead);
    if (length != static_cast<int>(unit.size())) return 0xFFFD;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(unit[k]) & 0x3F);
    return c;
}

// The reading njd_set_pronunciation gives the unknown word `text` with the MeCab fields `fields`.
std::string SpellUnknownWord(std::string_view text, const char* fields) {
    std::string line(text);
    line += ',';
    line += fields;
    NJD njd;
    NJD_initialize(&njd);
    char* features[] = {line.data()};
    mecab2njd(&njd, features, 1);
    njd_set_pronunciation(&njd);
    std::string reading;
    for (NJDNode* node = njd.head; node != nullptr; node = node->next) {
        if (const char* pron = NJDNode_get_pron(node)) reading += pron;
    }
    NJD_clear(&njd);
    return reading;
}

// Whether each letter alone gets a reading when spelled, by its word's MeCab fields and the
// letter; kept for the analyser's life, as Open JTalk's spelling never changes.
using SpellingCache = std::map<std::string, std::unordered_map<char32_t, bool>, std::less<>>;

// The letters, numbers and combining marks of the unknown word `text` that its spelled reading
// leaves out ("ｃａｆé" reads シーエーエフ), as byte ranges of `text`: Open JTalk spells letter by
// letter, so those that get no reading alone.
std::vector<std::pair<std::size_t, std::size_t>> UnspelledLetters(std::string_view text,
                                                                  const char* fields,
                                                                  SpellingCache& cache) {
    // Cached answers are few: the letters of a few scripts, with a few sets of fields.
    constexpr std::size_t kFieldSetLimit = 64;
    constexpr std::size_t kLetterLimit = 1 << 16;
    std::vector<std::pair<std::size_t, std::size_t>> unspelled;
    // The fields passed FieldsFitOpenJTalk with the word's MeCab line.
    const std::string_view field_set(fields);
    auto letters = cache.find(field_set);
    if (letters == cache.end()) {
        if (cache.size() >= kFieldSetLimit) cache.clear();
        letters = cache.emplace(std::string(field_set), std::unordered_map<char32_t, bool>()).first;
    }
    for (std::size_t i = 0; i < text.size();) {
        const auto length = static_cast<std::size_t>(
            std::max(Utf8SequenceLength(static_cast<unsigned char>(text[i])), 1));
        const std::string_view letter = text.substr(i, length);
        const char32_t c = CodePointOf(letter);
        if (ClassOfCharacter(c) == CharClass::kWord) {
            auto found = letters->second.find(c);
            if (found == letters->second.end()) {
                if (letters->second.size() >= kLetterLimit) letters->second.clear();
                const bool reads = HasWordCharacter(SpellUnknownWord(letter, fields));
                found = letters->second.emplace(c, reads).first;
            }
            if (!found->second) unspelled.emplace_back(i, letter.size());
        }
        i += letter.size();
    }
    return unspelled;
}

std::string Text2Mecab(std::string_view units) {
    // Zeros after the units: text2mecab reads a lead byte's whole sequence.
    std::string input(units);
    input.append(4, '\0');
    std::string output(3 * units.size() + 3, '\0');
    text2mecab(output.data(), input.c_str());
    output.resize(std::strlen(output.c_str()));
    return output;
}

// Whether each node before the number pass reached a kept word. `after` are the NJD nodes after
// the last pass, one for each JPCommon node: `surfaces` their strings, `read` whether a kept word
// holds their reading. A node that is still there with the same string is read as its JPCommon
// node is. Between two such, the nodes the passes rewrote and the nodes made from them form a
// group, read when it made a word and every one of its words is kept, so that a number is named
// whole; punctuation among those words is no word of it.
std::vector<char> NodesRead(const NodeTexts& before, const std::vector<const NJDNode*>& after,
                            const std::vector<std::string_view>& surfaces,
                            const std::vector<char>& read) {
    std::unordered_map<const NJDNode*, std::size_t> index_before;
    for (std::size_t i = 0; i < before.nodes.size(); ++i) index_before.emplace(before.nodes[i], i);
    std::vector<char> nodes_read(before.nodes.size(), 0);
    const auto mark_group = [&](std::size_t from, std::size_t to, std::size_t from_after,
                                std::size_t to_after) {
        bool has_word = false;
        bool all_read = true;
        for (std::size_t k = from_after; k < to_after; ++k) {
            if (!HasWordCharacter(surfaces[k])) continue;
            has_word = true;
            all_read = all_read && read[k] != 0;
        }
        std::fill(nodes_read.begin() + static_cast<std::ptrdiff_t>(from),
                  nodes_read.begin() + static_cast<std::ptrdiff_t>(to), has_word && all_read);
    };
    std::size_t next_before = 0;  // the first node before not yet placed
    std::size_t next_after = 0;
    for (std::size_t k = 0; k < after.size(); ++k) {
        const auto found = index_before.find(after[k]);
        // A node is the same only in order and with its string: an address can be reused.
        if (found == index_before.end() || found->second < next_before ||
            before.at(found->second) != surfaces[k]) {
            continue;
        }
        mark_group(next_before, found->second, next_after, k);
        nodes_read[found->second] = read[k];
        next_before = found->second + 1;
        next_after = k + 1;
    }
    mark_group(next_before, before.nodes.size(), next_after, after.size());
    return nodes_read;
}

// Which bytes of text2mecab's output `rewritten` no kept word holds: those of the nodes not read,
// those that MeCab gave no node, and the letters that a spelled word's reading leaves out.
std::vector<char> RewrittenLeftOut(std::string_view rewritten, const NodeTexts& nodes,
                                   const std::vector<char>& nodes_read, SpellingCache& cache) {
    std::vector<char> left_out(rewritten.size(), 1);
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < nodes.ends.size(); ++i) {
        const std::string_view node = nodes.at(i);
        if (node.empty()) continue;
        const std::size_t at = rewritten.find(node, cursor);
        if (at == std::string_view::npos) continue;
        std::fill(left_out.begin() + static_cast<std::ptrdiff_t>(at),
                  left_out.begin() + static_cast<std::ptrdiff_t>(at + node.size()),
                  nodes_read[i] == 0);
        if (nodes_read[i] != 0 && nodes.spelled[i] != nullptr) {
            for (const auto& [begin, size] : UnspelledLetters(node, nodes.spelled[i], cache)) {
                std::fill(left_out.begin() + static_cast<std::ptrdiff_t>(at + begin),
                          left_out.begin() + static_cast<std::ptrdiff_t>(at + begin + size), 1);
            }
        }
        cursor = at + node.size();
    }
    return left_out;
}

// The characters of a text that the Han character maps rewrote, as the text wrote them: a
// character of the rewritten text is found beside its written one (Utf8SideBySide). A character
// is named as written but counts as what it was read as: a radical read as an ideograph is a
// letter.
class AsWritten {
  public:
    // `written` is empty where the maps changed nothing.
    AsWritten(std::string_view text, std::string_view written)
        : walk_(text, written), written_(written) {}

    // The character `c`, whose strict UTF-8 sequence stands at `at` of the text and is `length`
    // bytes long, as written; `c` itself where nothing was rewritten or the walk cannot follow.
    char32_t operator()(char32_t c, std::size_t at, std::size_t length) {
        if (written_.empty() || c == 0xFFFD || !walk_.MoveTo(at)) return c;
        const std::size_t first = walk_.written_at();
        if (!walk_.MoveTo(at + length)) return c;
        return CodePointOf(written_.substr(first, walk_.written_at() - first));
    }

  private:
    Utf8SideBySide walk_;
    std::string_view written_;
};

// Appends to `out` the runs of letters, numbers and combining marks of `text` that are left out:
// all of them when `left_out` is null, else those whose rewritten bytes are marked in it. Each
// unit of the text is followed into text2mecab's output `rewritten` (kept as it is, made
// full-width, joined with the voiced sound mark after it, or dropped) to name it as it stood,
// and where the Han character maps made `text` of `written`, as `written` holds it.
void NameLeftOut(std::string_view text, std::string_view rewritten,
                 const std::vector<char>* left_out, std::string& out,
                 std::string_view written = {}) {
    AsWritten as_written(text, written);
    std::u16string units;
    // A character of `text` (read as the one at `at` of `units`), whether it is left out, and
    // what `written` holds beside it.
    struct Character {
        std::size_t at;
        bool gone;
        char32_t written;
    };
    std::vector<Character> characters;
    std::size_t cursor = 0;
    bool aligned = true;
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view unit = text.substr(i, Text2MecabUnitLength(text, i));
        std::size_t length = unit.size();
        bool gone = left_out == nullptr;
        if (left_out != nullptr && aligned) {
            std::size_t end = cursor;
            if (rewritten.compare(cursor, unit.size(), unit) == 0) {
                end += unit.size();
            } else if (const std::string single = Text2Mecab(unit);
                       rewritten.compare(cursor, single.size(), single) == 0) {
                end += single.size();
            } else if (i + length < text.size()) {
                length += Text2MecabUnitLength(text, i + length);
                const std::string pair = Text2Mecab(text.substr(i, length));
                aligned = rewritten.compare(cursor, pair.size(), pair) == 0;
                end += pair.size();
            } else {
                aligned = false;
            }
            // Past a unit that text2mecab read otherwise nothing can be placed: the rest counts
            // as read.
            if (aligned) {
                gone = end == cursor ||
                       std::any_of(left_out->begin() + static_cast<std::ptrdiff_t>(cursor),
                                   left_out->begin() + static_cast<std::ptrdiff_t>(end),
                                   [](char l) { return l != 0; });
                cursor = end;
            } else {
                length = unit.size();
            }
        }
        for (std::size_t k = 0; k < length;) {
            const std::string_view part = text.substr(i + k, Text2MecabUnitLength(text, i + k));
            const char32_t c = CodePointOf(part);
            characters.push_back({units.size(), gone, as_written(c, i + k, part.size())});
            if (c < 0x10000) {
                units.push_back(static_cast<char16_t>(c));
            } else {
                units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            }
            k += part.size();
        }
        i += length;
    }
    LeftOutRuns runs(&out);
    for (const Character& character : characters) {
        if (character.gone) {
            runs.Remove(units, character.at, character.written);
        } else {
            runs.End();
        }
    }
    runs.End();
}

}  // namespace

int32_t JapaneseMoraPitch(int32_t accent, int32_t index) {
    if (accent == 0) return index == 1 ? 0 : 1;
    if (accent == 1) return index == 1 ? 1 : 0;
    if (index == 1) return 0;
    return index <= accent ? 1 : 0;
}

struct LocaleTextAnalyzerJaJP::Handles {
    std::unique_ptr<Mecab> mecab;
    std::unique_ptr<NJD> njd;
    std::unique_ptr<JPCommon> jpcommon;
    SpellingCache spelling;
    // A piece's trace, kept to reuse its memory: the nodes before the number pass, each JPCommon
    // node's place in the label, and whether each label word became a word.
    NodeTexts nodes;
    std::vector<LabelPlace> places;
    std::vector<char> kept;
};

LocaleTextAnalyzerJaJP::LocaleTextAnalyzerJaJP() : handles_(std::make_unique<Handles>()) {}

LocaleTextAnalyzerJaJP::~LocaleTextAnalyzerJaJP() { ReleaseHandles(); }

bool LocaleTextAnalyzerJaJP::has_mecab_handle() const { return handles_->mecab != nullptr; }

bool LocaleTextAnalyzerJaJP::has_text_handles() const {
    return handles_->njd != nullptr && handles_->jpcommon != nullptr;
}

void LocaleTextAnalyzerJaJP::ReleaseHandles() {
    Reset();
    if (Mecab* mecab = handles_->mecab.get()) {
        // The model is the record's; the tagger and lattice are gone after every piece.
        mecab->model = nullptr;
        Mecab_clear(mecab);
    }
    handles_->mecab.reset();
    handles_->njd.reset();
    handles_->jpcommon.reset();
}

void LocaleTextAnalyzerJaJP::Init(const LanguageRecord* record, int32_t* status) {
    if (record == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    ReleaseHandles();
    record_ = record;
    handles_->mecab.reset(new (std::nothrow) Mecab);
    if (!handles_->mecab) {
        SetAnalyzerStatus(status, kAnalyzerNoMemory);
        return;
    }
    Mecab_initialize(handles_->mecab.get());
    if (record->MecabModel == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerStepFailed);
        return;
    }
    handles_->mecab->model = record->MecabModel.get();
    handles_->njd.reset(new (std::nothrow) NJD);
    handles_->jpcommon.reset(new (std::nothrow) JPCommon);
    if (!handles_->njd || !handles_->jpcommon) {
        handles_->njd.reset();
        handles_->jpcommon.reset();
        SetAnalyzerStatus(status, kAnalyzerNoMemory);
        return;
    }
    NJD_initialize(handles_->njd.get());
    JPCommon_initialize(handles_->jpcommon.get());
    SetAnalyzerStatus(status, kAnalyzerOk);
}

void LocaleTextAnalyzerJaJP::Reset() {
    if (handles_->mecab) Mecab_refresh(handles_->mecab.get());
    if (handles_->njd) NJD_refresh(handles_->njd.get());
    if (handles_->jpcommon) JPCommon_refresh(handles_->jpcommon.get());
    user_dict_ = nullptr;
}

void LocaleTextAnalyzerJaJP::AnalyzeSegment(std::string text, const TextSegment* segment,
                                            std::vector<WordItem*>& words, int32_t* status) {
    std::vector<WordItem*> piece_words;
    const int32_t result = AnalyzePiece(text, segment, piece_words);
    words.insert(words.end(), piece_words.begin(), piece_words.end());
    SetAnalyzerStatus(status, result);
}

int32_t LocaleTextAnalyzerJaJP::AnalyzePiece(const std::string& text, const TextSegment* segment,
                                             std::vector<WordItem*>& words,
                                             bool* opens_with_pause) {
    if (opens_with_pause != nullptr) *opens_with_pause = false;
    Mecab* mecab = handles_->mecab.get();
    NJD* njd = handles_->njd.get();
    JPCommon* jpcommon = handles_->jpcommon.get();
    auto* model = mecab != nullptr ? static_cast<MeCab::Model*>(mecab->model) : nullptr;
    std::string input = text;
    DropIncompleteTail(input);
    // What the piece leaves out, named on one line.
    std::string left_out;
    const auto say_left_out = [&left_out] {
        if (!left_out.empty())
            PrintErrLine("no reading for" + left_out + ": left out of the sentence");
    };
    if (model == nullptr || njd == nullptr || jpcommon == nullptr) {
        NameLeftOut(input, {}, nullptr, left_out);
        say_left_out();
        return kAnalyzerStepFailed;
    }
    // Nothing to analyse gives no label word; MeCab need not be asked.
    if (text.empty()) return kAnalyzerMissing;
    // Radicals and compatibility ideographs are read as the unified ideographs they stand for, and
    // named as written. Japanese never simplifies: its own forms are not China's.
    std::string written;
    if (std::string unified; RewriteHanzi(input, kUnifiedHanzi, unified)) {
        written = std::move(input);
        input = std::move(unified);
    }

    int32_t result = kAnalyzerOk;
    bool nothing_to_read = false;
    std::unique_ptr<char[]> rewritten;
    NodeTexts& nodes = handles_->nodes;
    std::vector<LabelPlace>& places = handles_->places;
    std::vector<char>& kept = handles_->kept;
    nodes.clear();
    places.clear();
    kept.clear();
    std::unique_ptr<MeCab::Tagger> tagger(model->createTagger());
    std::unique_ptr<MeCab::Lattice> lattice(tagger ? model->createLattice() : nullptr);
    if (!tagger || !lattice) {
        result = kAnalyzerStepFailed;
    } else {
        mecab->tagger = tagger.get();
        mecab->lattice = lattice.get();

        // text2mecab writes at most three bytes for each byte it reads, and a terminator.
        const std::size_t capacity = 3 * input.size() + 3;
        rewritten.reset(input.size() < (SIZE_MAX - 3) / 3 ? new (std::nothrow) char[capacity]()
                                                          : nullptr);
        if (!rewritten) {
            result = kAnalyzerNoMemory;
        } else {
            text2mecab(rewritten.get(), input.c_str());
            // A failed analysis leaves no features, and so no words.
            Mecab_analysis(mecab, rewritten.get());

            if (!FieldsFitOpenJTalk(Mecab_get_feature(mecab), Mecab_get_size(mecab))) {
                result = kAnalyzerBadValue;
            } else {
                mecab2njd(njd, Mecab_get_feature(mecab), Mecab_get_size(mecab));
                const auto unknown =
                    UnknownWords(njd, Mecab_get_feature(mecab), Mecab_get_size(mecab));
                njd_set_pronunciation(njd);
                CollectNodeTexts(njd, unknown, nodes);
                njd_set_digit(njd);
                njd_set_accent_phrase(njd);
                njd_set_accent_type(njd);
                njd_set_unvoiced_vowel(njd);
                njd_set_long_vowel(njd);
                TakeTableFallbacks(njd);
                njd2jpcommon(jpcommon, njd);
                const bool paused = MakeLabel(jpcommon, places);
                if (opens_with_pause != nullptr) *opens_with_pause = paused;

                // A piece of punctuation, symbols or letters no word holds gives no label word:
                // it has nothing to read, which is no failure (the letters are named below).
                const JPCommonLabel* label = jpcommon->label;
                if (label == nullptr || label->word_head == nullptr) nothing_to_read = true;
            }
        }
    }

    if (result == kAnalyzerOk && !nothing_to_read) {
        for (const JPCommonLabelWord* label_word = jpcommon->label->word_head;
             label_word != nullptr; label_word = label_word->next) {
            kept.push_back(0);
            std::unique_ptr<WordItem> word(new (std::nothrow) WordItem);
            if (!word) continue;
            if (BuildMoraProns(word.get(), label_word, nullptr) != kAnalyzerOk) continue;
            if (word->SetPos(label_word->pos) != kAnalyzerOk) continue;
            if (word->SetName(label_word->surface) != kAnalyzerOk) continue;
            const JPCommonLabelPhoneme* last =
                label_word->tail != nullptr ? label_word->tail->tail : nullptr;
            const JPCommonLabelPhoneme* after = last != nullptr ? last->next : nullptr;
            if (after != nullptr && after->phoneme != nullptr &&
                std::strcmp(after->phoneme, kPausePhoneme) == 0) {
                word->Break = 3;
                word->HardBreak = 1;
            } else {
                word->Break = 1;
            }
            word->LanguageType = 1;
            word->State = segment != nullptr ? &segment->State : nullptr;
            words.push_back(word.release());
            kept.back() = 1;
        }

        // A node is read when every label word it made is kept.
        const auto node_read = [&places, &kept](std::size_t n) {
            const LabelPlace place = n < places.size() ? places[n] : LabelPlace{};
            bool read = place.first >= 0;
            for (int32_t w = place.first; read && w <= place.last; ++w) {
                read = static_cast<std::size_t>(w) < kept.size() && kept[w] != 0;
            }
            return read;
        };
        // Mostly every letter is read: the piece went through text2mecab character for
        // character, MeCab's words cover it, the later passes kept its words as they were, and
        // the nodes not read are punctuation.
        const std::string_view rewritten_text(rewritten.get());
        bool all_read = CountCharacters(input) == CountCharacters(rewritten_text) &&
                        nodes.text.size() == rewritten_text.size();
        std::size_t n = 0;
        for (JPCommonNode* node = jpcommon->head; all_read && node != nullptr;
             node = node->next, ++n) {
            const char* surface = JPCommonNode_get_surface(node);
            const std::string_view text_of_node(surface != nullptr ? surface : "");
            all_read = n < nodes.ends.size() && nodes.at(n) == text_of_node &&
                       (node_read(n) ? nodes.spelled[n] == nullptr ||
                                           UnspelledLetters(text_of_node, nodes.spelled[n],
                                                            handles_->spelling)
                                               .empty()
                                     : !HasWordCharacter(text_of_node));
        }
        all_read = all_read && n == nodes.ends.size();
        if (!all_read) {
            std::vector<std::string_view> surfaces;
            std::vector<char> read;
            n = 0;
            for (JPCommonNode* node = jpcommon->head; node != nullptr; node = node->next, ++n) {
                const char* surface = JPCommonNode_get_surface(node);
                surfaces.emplace_back(surface != nullptr ? surface : "");
                read.push_back(node_read(n) ? 1 : 0);
            }
            // njd2jpcommon makes one JPCommon node of each NJD node; were it otherwise, no node
            // could be followed, and the piece would be one group.
            std::vector<const NJDNode*> after;
            for (NJDNode* node = njd->head; node != nullptr; node = node->next) {
                after.push_back(node);
            }
            if (after.size() != surfaces.size()) after.assign(surfaces.size(), nullptr);
            const std::vector<char> rewritten_left_out = RewrittenLeftOut(
                rewritten_text, nodes, NodesRead(nodes, after, surfaces, read), handles_->spelling);
            NameLeftOut(input, rewritten_text, &rewritten_left_out, left_out, written);
        }
    }
    if (result != kAnalyzerOk || nothing_to_read) {
        FreeWords(words);
        NameLeftOut(input, {}, nullptr, left_out, written);
    }
    say_left_out();

    Reset();
    // The tagger and lattice were this piece's alone; the model stays with the record.
    if (mecab != nullptr) {
        mecab->tagger = nullptr;
        mecab->lattice = nullptr;
    }
    return result;
}

int32_t LocaleTextAnalyzerJaJP::BuildMoraProns(WordItem* word, const _JPCommonLabelWord* label_word,
                                               int32_t* status) const {
    if (label_word == nullptr || word == nullptr) return SetAnalyzerStatus(status, 1);
    const JPCommonLabelMora* first = label_word->head;
    const int32_t mora_count = CountChain(first, label_word->tail);
    if (mora_count == 0) return SetAnalyzerStatus(status, kAnalyzerBadValue);
    const int32_t accent = label_word->acc;
    if (accent < 0) return SetAnalyzerStatus(status, kAnalyzerBadValue);
    const LanguagePhoneSet* phones = record_ != nullptr ? record_->PhoneSet.get() : nullptr;

    auto prons = std::unique_ptr<PronList>(new (std::nothrow) PronList);
    if (prons) prons->Items = new (std::nothrow) WordPron[mora_count];
    if (!prons || prons->Items == nullptr) return SetAnalyzerStatus(status, kAnalyzerNoMemory);
    prons->Count = mora_count;

    const JPCommonLabelMora* mora = first;
    for (int32_t m = 0; m < mora_count; ++m, mora = mora->next) {
        const JPCommonLabelPhoneme* head = mora->head;
        const int32_t phone_count = CountChain(head, mora->tail);
        if (phone_count == 0) return SetAnalyzerStatus(status, kAnalyzerBadValue);
        WordPron& pron = prons->Items[m];
        pron.phone_list = new (std::nothrow) SyllableItem[phone_count];
        if (pron.phone_list == nullptr) return SetAnalyzerStatus(status, kAnalyzerNoMemory);
        pron.phone_count = phone_count;

        const int32_t pitch = JapaneseMoraPitch(accent, m + 1);
        std::string text;
        const JPCommonLabelPhoneme* phoneme = head;
        for (int32_t p = 0; p < phone_count; ++p, phoneme = phoneme->next) {
            if (phoneme->phoneme == nullptr) return SetAnalyzerStatus(status, kAnalyzerBadValue);
            const char* name = PhoneName(phoneme->phoneme);
            const SyllableItem* entry = FindSyllable(phones, name, nullptr);
            if (entry == nullptr) return SetAnalyzerStatus(status, kAnalyzerBadValue);
            if (int32_t copied = pron.phone_list[p].CopyFrom(entry, nullptr); copied != 0) {
                return SetAnalyzerStatus(status, copied);
            }
            if (p > 0) text += ' ';
            text += name;
        }
        text += static_cast<char>('0' + pitch);
        pron.tone = pitch;
        if (int32_t set = pron.SetText(text.c_str(), nullptr); set != 0) {
            return SetAnalyzerStatus(status, set);
        }
    }
    word->Pron = std::move(prons);
    return SetAnalyzerStatus(status, kAnalyzerOk);
}

void LocaleTextAnalyzerJaJP::Analyze(UttFragment* fragment, int32_t* status) {
    stage_texts_.clear();
    if (fragment == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    const SegmentList& segments = fragment->Segments;
    const auto segment_at = [&segments](int64_t index) -> const TextSegment* {
        return index >= 0 && index < static_cast<int64_t>(segments.size()) ? segments[index]
                                                                           : nullptr;
    };
    // Positions are taken in 64 bits so that no difference of two of them overflows.
    const auto piece_of = [](const TextSegment* segment, int64_t position, int64_t length) {
        if (segment == nullptr || position < 0 || position > INT32_MAX || length <= 0 ||
            length > INT32_MAX) {
            return std::string();
        }
        return SegmentSubstr(segment, static_cast<int32_t>(position), static_cast<int32_t>(length));
    };

    std::vector<WordItem*> words;
    int32_t result = kAnalyzerOk;
    const int64_t first = fragment->StartIndex;
    const int64_t last = fragment->EndIndex;
    if (first > last) {
        result = kAnalyzerBadValue;
    } else {
        bool any_succeeded = false;
        const auto count = static_cast<int64_t>(segments.size());
        for (int64_t index = first; index <= last;) {
            const TextSegment* segment = segment_at(index);
            const int64_t size =
                segment != nullptr ? static_cast<int64_t>(segment->Text.size()) : 0;
            const int64_t from = index == first ? fragment->StartPos : 0;
            const int64_t to = index == last ? fragment->EndPos : size;
            std::vector<WordItem*> piece_words;
            bool opens_with_pause = false;
            result = AnalyzePiece(piece_of(segment, from, to - from), segment, piece_words,
                                  &opens_with_pause);
            // Mark-up between a word and the comma after it changes no break: the pause that
            // opens this piece is the word's before it.
            if (opens_with_pause && !words.empty()) {
                words.back()->Break = 3;
                words.back()->HardBreak = 1;
            }
            if (result == kAnalyzerOk) {
                any_succeeded = true;
                words.insert(words.end(), piece_words.begin(), piece_words.end());
            }
            // Indices outside the list give empty pieces, which change nothing but the result of
            // the last one: skip to the list, or to the last index.
            int64_t next = index + 1;
            if (next < 0 && next < last) next = std::min<int64_t>(0, last);
            if (next >= count && next < last) next = last;
            index = next;
        }
        if (any_succeeded) result = kAnalyzerOk;
        if (result == kAnalyzerOk && !words.empty()) words.back()->Break = 4;
    }

    if (record_stages_) {
        stage_texts_["input"] = fragment->GetText();
        stage_texts_["ws"] = FormatStageWords(words, true);
    }
    if (words.empty()) {
        SetAnalyzerStatus(status, result);
        return;
    }
    if (record_stages_) {
        stage_texts_["finalbreak"] = FormatStageBreaks(words);
        stage_texts_["finalpron"] = FormatStagePronunciations(words);
        stage_texts_["symbolseq"] = FormatStageSymbols(words);
    }
    fragment->SetWords(words, &result);
    FreeWords(words);
    SetAnalyzerStatus(status, result);
}
