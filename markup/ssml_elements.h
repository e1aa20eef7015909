// The walk over the children of an SSML element and the handlers that give each of the fourteen
// known elements its meaning. A handler reads its element's attributes, changes its own copy of
// the inherited mark-up state, appends its marks and walks its children under that state.
// Malformed mark-up is reported by throwing MarkupError.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "markup/ssml_helpers.h"
#include "markup/text_processor.h"
#include "tn/text_segment.h"

class TiXmlAttribute;
class TiXmlElement;
class TiXmlNode;

// Content bits: one per known element and one for text. An element allows among its children
// the bits of its content mask; anything else known there is an "Invalid Element: ".
namespace SsmlContent {

constexpr uint32_t kAudio = 0x2;
constexpr uint32_t kSoundEvent = 0x8;
constexpr uint32_t kBreak = 0x10;
constexpr uint32_t kProsody = 0x40;
constexpr uint32_t kParagraph = 0x80;
constexpr uint32_t kSentence = 0x100;
constexpr uint32_t kWord = 0x200;
constexpr uint32_t kPhoneme = 0x400;
constexpr uint32_t kSub = 0x800;
constexpr uint32_t kSayAs = 0x1000;
constexpr uint32_t kVoice = 0x2000;
constexpr uint32_t kText = 0x20000;
constexpr uint32_t kVhml = 0x40000;
constexpr uint32_t kEmotion = 0x80000;
constexpr uint32_t kFp = 0x100000;

// Content masks: speak, voice, prosody, emotion and fp allow everything; p and s no voice or
// emotion, p no p, s neither p nor s; w, phoneme, sub and say-as only vhml and text; audio only
// text; break, soundEvent and vhml nothing.
constexpr uint32_t kInSentence = kAudio | kSoundEvent | kBreak | kProsody | kWord | kPhoneme |
                                 kSub | kSayAs | kVhml | kFp | kText;
constexpr uint32_t kInParagraph = kInSentence | kSentence;
constexpr uint32_t kInAny = kInParagraph | kParagraph | kVoice | kEmotion;
constexpr uint32_t kInWord = kVhml | kText;
constexpr uint32_t kInAudio = kText;
constexpr uint32_t kNothing = 0;

}  // namespace SsmlContent

// One reading of a speak element: the processor that receives the segments, the nesting depth
// reached and the segment bytes spent (SsmlLimits). Handlers reach the processor only through
// the walk, so every segment is paid for before it is made.
class SsmlWalk {
  public:
    explicit SsmlWalk(TextProcessor& processor);
    // A smaller segment budget, for tests of the limit.
    SsmlWalk(TextProcessor& processor, std::size_t segment_budget);

    // The builders of TextProcessor; each throws "Xml too large" instead of going past the
    // budget, and does nothing while `skip` is set. A text (with its references read) is added
    // in its reading form (common/reading_form.h): the mark-up around it never is. Texts one after
    // another under the same state, parted only by mark-up that changes nothing (comments, a
    // mark, an element of no known kind), are one text, as their writer wrote them: they are
    // added together when other mark-up follows, or at Finish.
    void AddChildText(const std::string& text, const SsmlState& state, bool skip);
    void AddLiteralText(const std::string& text, const SsmlState& state, bool skip);
    void AddStateMark(const SsmlState& state, bool skip);
    void AddSilence(const SsmlState& state, bool skip);
    void AddAudio(const SsmlState& state, bool skip);
    void AddVhmlMark(const SsmlState& state, bool skip);
    void AddEmotionMark(const SsmlState& state, bool skip);
    void AddSentenceStart(bool skip);
    void AddParagraphStart(bool skip);
    void RecordUnknownTag(const std::string& name);
    void RecordUnknownSayAs(const std::string& interpret_as);
    void SetVoice(const std::string& name, bool skip);
    // Adds the text held: before a known element's segments and after them. The walk of the
    // speak element ends with Finish.
    void Flush();
    void Finish();

    // Held while the children of one element are walked; throws "Xml nested too deeply" past
    // the depth limit.
    class Level {
      public:
        explicit Level(SsmlWalk& walk);
        ~Level() { --walk_.depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

      private:
        SsmlWalk& walk_;
    };

  private:
    // Runs `add`, which appends at most `max_segments` segments carrying `state` and at most
    // `text_bytes` of text, once the budget allows the worst case.
    template <typename Add>
    void Append(const SsmlState& state, std::size_t text_bytes, std::size_t max_segments,
                Add&& add);

    TextProcessor& processor_;
    // Texts not yet added, all under the state of the walk that met them, which outlives them: the
    // walk of a known element's content (or the speak element's) adds them as it ends.
    std::string held_text_;
    const SsmlState* held_state_ = nullptr;
    std::size_t budget_;
    std::size_t spent_ = 0;
    int depth_ = 0;
};

// A handler of one known element: the element, the walk, the state its parent hands down and
// the skip flag (while set, nothing is appended, but every check still runs).
using SsmlElementHandler = void (*)(const TiXmlElement& element, SsmlWalk& walk,
                                    const SsmlState& inherited, bool skip);

struct SsmlTagHandler {
    std::string_view name;
    uint32_t bit;  // the element's content bit
    SsmlElementHandler parse;
};

// The handlers in the order of CommonConstants::SsmlTagNames: an element name's position there
// selects its entry here.
extern const std::array<SsmlTagHandler, 14> SsmlTagHandlers;

// Walks the children of `element` (named `element_name` in messages) in document order: known
// elements allowed by `content_mask` go to their handlers, text to AddChildText under `state`,
// unknown elements are recorded and their children walked in their place (except those of the
// elements HoldsUnspokenContent names, which are dropped), comments and processing instructions
// (the XML declaration's form included) are passed over, and any other unknown node is refused
// by CheckUnknownNode.
void ParseElement(const TiXmlElement& element, SsmlWalk& walk, std::string_view element_name,
                  uint32_t content_mask, const SsmlState& state, bool skip, bool ends_text = true);

// Whether an element of this name holds information about the document, never spoken: "desc",
// "lexicon", "meta" and "metadata".
bool HoldsUnspokenContent(const std::string& name);

// Checks a node that the parser could not name (TiXmlNode::TINYXML_UNKNOWN): a processing
// instruction passes; a declaration (a document type declaration, ...) passes outside elements
// only; anything else is a '<' that opens no tag, whose text the parser has taken as the node's.
// Throws "Invalid Xml" with the reason "not well-formed XML: " and what it found, with the row and
// column where the parser found it.
void CheckUnknownNode(const TiXmlNode& node, bool in_element);

// Throws "Invalid Element: " + name when `bit` is not in `parent_mask`.
void CheckElementAllowed(uint32_t parent_mask, uint32_t bit, std::string_view name);

// The value of an attribute, refused with MarkupError when it is longer than the attribute limit
// ("Attribute too long: " + name) or not well-formed text ("Invalid Xml", from a character
// reference to zero or to a surrogate).
std::string_view AttributeValue(const TiXmlAttribute& attribute);
// The same for an audio source, which only the document limit bounds.
std::string_view SourceValue(const TiXmlAttribute& attribute);

// What CheckWavBase64 reads of `base64`; throws "bad bgm format" when it refuses the data.
WavInfo CheckedWav(const std::string& base64);
