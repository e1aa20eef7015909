// The symbol sequence that gen_tacotron_symbols returns: one line per analysed sentence, its
// number, a tab and a row of units "{field$field...$F7} ".
//
// Two layouts, by language type id. The phone layout writes one unit per phone (name, tone,
// place in its syllable, place in its word, the sentence's emotion) and a break unit after every
// word that closes with a prosodic break. The byte layout, for the languages read letter by
// letter, writes one unit per byte of the text that their analyser leaves in the sentence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "module/records/utt_fragment.h"

class FrontendTask;

// True for the languages whose symbol lines are the bytes of their text.
bool IsByteLanguage(int32_t type_id);

// "emotion_" and the emotion name of the segment at the sentence's end, or "emotion_none" when
// that segment has no category from 1 to 30 (or does not exist).
std::string SentenceEmotionTag(const UttFragment& sentence);

// Appends one byte unit per byte of `byte_text`: "{", its value 0..255, "$", the tag, "$F7} ".
void AppendByteUnits(std::string_view byte_text, std::string_view emotion_tag, std::string& out);

// Appends the phone units of `utterance`, each word's break unit after its last phone. Phones
// with a negative PhoneId are not written but keep their places for the position tags; a tone
// outside 0..6 is written "tone_none", and only breaks 1 to 4 write a unit.
void AppendPhoneUnits(const Utterance& utterance, std::string_view emotion_tag, std::string& out);

// Writes the sequence one sentence at a time, so that a sentence's analysis can be released as
// soon as its line is written. A sentence with nothing to read takes neither a line nor a number,
// silently: one without an Utterance or whose Utterance writes no unit, and in the byte layout
// one whose text holds no letter, number or mark (punctuation, symbols, emoji alone). The lines
// are numbered from 0 and parted by line feeds, with none after the last.
class SymbolSequenceWriter {
  public:
    explicit SymbolSequenceWriter(int32_t type_id);

    // Makes room at once for the sequence of a text of `text_bytes` bytes, as most texts make it,
    // instead of growing to it: room not written to costs no memory, and growing copies what was
    // written and writes anew to fresh pages.
    void Expect(std::size_t text_bytes);
    // Writes the line of the next sentence; `last` when no sentence follows it in the request.
    void Add(const UttFragment& sentence, bool last);
    // The sequence.
    std::string Finish();

  private:
    bool byte_layout_;
    int32_t number_ = 0;
    std::string out_;
};

// The sequence for `sentences` in the layout of `type_id` (SymbolSequenceWriter).
std::string FormatSymbolSequence(int32_t type_id, const FragmentList& sentences);

// The worker of gen_tacotron_symbols: the general pass in symbol mode over `text`, then the
// sequence of its sentences in the layout of the task's language; the empty string, after
// "general qmx process failed..." on standard output, when the pass fails.
std::string FormatProsodicUtterance(FrontendTask& task, const char* text);
