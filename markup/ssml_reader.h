// The SSML document reader: the mark-up stage of a request. A text that opens with mark-up is
// parsed and its speak element becomes the TextProcessor's segments and request settings; a
// document that does not parse, is beyond the reader's limits (markup/ssml_limits.h) or is refused
// otherwise is read as its text without tags, after one line on standard error.
#pragma once

#include <optional>
#include <string>

#include "markup/ssml_helpers.h"
#include "markup/text_processor.h"

class TiXmlElement;

// The values of a speak element's attributes after their checks, in the order of the request
// settings that SetSpeakAttributes writes.
struct SpeakAttributes {
    std::string Version;  // checked, never written
    std::string Voice;
    std::string EncodeType;
    std::string SampleRate;
    std::string Volume;
    std::string SpeechRate;
    std::string PitchRate;
    std::string DashRate;
    std::string DashPitch;
    std::string TtsRate;
    std::string TtsPitch;
    std::string TtsNorm;
    std::string Effect;
    std::string EffectValue;
    std::string Bgm;
    WavInfo BgmWav;  // zeros without a bgm
    std::string BgmVolume;
    std::string BreakModel;
};

// Writes the request settings of a read speak element. Voice, DashRate, DashPitch, TtsRate,
// TtsPitch and TtsNorm only when their value is not empty (so a speak element's voice overrides
// the voice elements inside it, and the dash values carry over between requests); every other
// setting always, empty when its attribute was absent.
void SetSpeakAttributes(TextProcessor& processor, const SpeakAttributes& values);

// Reads one speak element: its attributes (each alias pair shares one value, checked when met),
// then its content as segments, then the request settings. Throws MarkupError: "Null Input"
// for a missing element or processor, "Invalid Version", "bad bgm format", "Attribute Defined
// Twice: " + value, and every message of the element walk. Segments appended before a throw
// stay; nothing of the settings is written after a throw.
void ParseSpeak(const TiXmlElement* speak, TextProcessor* processor);

// The mark-up stage of the general pass, after the engine's Reset and removal of vhml start tags. A
// text is a document when, after its prolog (any run of blanks (space, tab, CR, LF) and byte-order
// marks (U+FEFF), comments, processing instructions and declarations such as a DOCTYPE, each as far
// as ScanMarkup reaches), it opens with "<?xml", or "<speak" and a blank, '>' or '/', ASCII case
// ignored; also when an item of its prolog is left open (never closed, ended elsewhere by the
// parser, or a declaration holding a '<') and SSML opens anywhere after it, as in a comment never
// closed before "<speak>". Any other text becomes plain text (ParsePlainText), byte-order marks,
// '<' and '>' included: "<bob> hi", "<year>", "<Ctrl>+<C>", "<speakers"; only the formatting tags
// of subtitles are left out of it (markup/subtitle_tags.h: "<i>Hola</i>" is "Hola"). The segments hold the
// text as the front end reads it: plain text, and a refused document's text without tags, in its
// reading form (common/reading_form.h) without the bytes that are not UTF-8, which are named on
// standard error (`not UTF-8: "\xF3" left out of the text`); a document's text, its alias and
// audio text values and its phoneme readings in their reading form once their references are
// read. The reading form never reaches the mark-up: decided, parsed and refused as written. A
// document, without the byte-order marks before it, is parsed as UTF-8 XML with white space kept
// (other format characters outside its root element stand for blanks); comments, processing
// instructions, a DOCTYPE and blanks may come before and after its one top-level "speak" element,
// which is read with ParseSpeak. References in the text and attribute values of a document are read
// as HTML reads them (ReadReference, markup/ssml_references.h); one of a name nobody defines is
// left out, with one line per reference on standard error ("SSML reference "&co;" names no
// character: left out of the text"). A document is refused when it does not parse, when text is
// left after its top-level nodes or stands outside speak (as CDATA, or in another top-level element
// that is not one of HoldsUnspokenContent's), when a '<' in it opens no tag, a declaration stands
// inside an element, a processing instruction or declaration holds '>', and for any refusal of
// ParseSpeak or limit. Then every segment that the attempt appended is dropped and the document
// becomes its text without tags (MarkupTextOnly), after one line on standard error: "SSML document
// refused: <reason>; reading its text without tags", the reason being the refusal's message, the
// limit, "not well-formed XML: " and what is wrong (the parser's description of its error, with its
// row and column in the document as written when it knows them), or "unreadable mark-up: '>' inside
// a processing instruction" (or "declaration"). Every line is one line (MarkupLine), whatever it
// quotes. Returns nothing when the text was read as mark-up, else the message of the refusal: "Not
// Xml" for plain text, "Invalid Xml", "Speak tag defined twice", "Speak tag missing", "No valid
// speak fragments", a limit's message, or one of ParseSpeak's. Exceptions other than MarkupError
// (no memory) pass.
std::optional<std::string> ParseRequestText(TextProcessor& processor, const std::string& text);
