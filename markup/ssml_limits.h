// Every limit of the SSML reader, in one place. Real requests stay far below them. A document
// beyond any of them is refused with a MarkupLimitError (one of the messages below), said on
// standard error and read as its text without tags, so no document can exhaust the stack or
// memory, and none is read out tag by tag.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "markup/ssml_helpers.h"

namespace SsmlLimits {

// Bytes of a request text taken as mark-up. This also bounds every embedded audio source: 16 MiB
// of base64 hold about six minutes of 16 kHz 16-bit mono sound.
constexpr std::size_t kMaxDocumentBytes = std::size_t{16} << 20;

// Tags, comments, declarations and attributes of one document. The parser makes a node of a few
// hundred bytes of each.
constexpr std::size_t kMaxMarkupItems = 100000;

// Attributes of one element: the parser's check for a repeated name is quadratic in them.
constexpr std::size_t kMaxAttributesPerElement = 256;

// Nesting of elements, the speak element being level 1. The parser, its clean-up and the walk
// each recurse once per level.
constexpr int kMaxElementDepth = 128;

// Bytes of one attribute value other than an audio source ("src" of audio and soundEvent, "bgm"
// of speak, which the document limit bounds). These values ride in the mark-up state that every
// nesting level and every segment copies.
constexpr std::size_t kMaxAttributeBytes = std::size_t{64} << 10;

// Bytes that the segments of one document may hold, the texts of their states included, so that
// a long value copied into many segments cannot grow without bound.
constexpr std::size_t kMaxSegmentBytes = std::size_t{256} << 20;

// What the reader throws for a document beyond the limits.
inline constexpr char kTooLargeMessage[] = "Xml too large";
inline constexpr char kTooDeepMessage[] = "Xml nested too deeply";
inline constexpr char kLongAttributeMessage[] = "Attribute too long: ";  // + the attribute's name

}  // namespace SsmlLimits

// A document beyond one of the limits. what() is the refusal message of the reader; reason()
// says which limit, for the line on standard error ("nesting deeper than 128 elements").
class MarkupLimitError : public MarkupTextOnlyError {
  public:
    static MarkupLimitError DocumentTooLarge();
    static MarkupLimitError TooManyItems();
    static MarkupLimitError TooManyAttributes();
    static MarkupLimitError NestedTooDeeply();
    // `limit` is the bound that the value of the attribute `name` passed.
    static MarkupLimitError AttributeTooLong(std::string_view name, std::size_t limit);
    static MarkupLimitError SegmentsTooLarge();

  private:
    MarkupLimitError(const std::string& message, std::string reason)
        : MarkupTextOnlyError(message, std::move(reason)) {}
};
