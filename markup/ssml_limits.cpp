/*
 * Builds the refusals for documents beyond the limits, pairing a fixed message for the caller with
 * a reason whose figure is computed from the limit's constant, so changing a limit changes its
 * text too.
 */
#include "markup/ssml_limits.h"

#include <utility>

namespace {

// "16 MiB", "64 KiB" or "N bytes", whichever is exact.
std::string ByteCount(std::size_t bytes) {
    // Tried before KiB, since 16777216 would also divide evenly there and read "16384 KiB"; zero
    // divides by everything, so it is kept for the bytes form.
    if (bytes != 0 && bytes % (std::size_t{1} << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    if (bytes != 0 && bytes % (std::size_t{1} << 10) == 0) {
        return std::to_string(bytes >> 10) + " KiB";
    }
    // Nothing is rounded: 1536 stays "1536 bytes".
    return std::to_string(bytes) + " bytes";
}

}  // namespace

MarkupLimitError MarkupLimitError::DocumentTooLarge() {
    return MarkupLimitError(SsmlLimits::kTooLargeMessage,
                            "larger than " + ByteCount(SsmlLimits::kMaxDocumentBytes));
}

MarkupLimitError MarkupLimitError::TooManyItems() {
    return MarkupLimitError(SsmlLimits::kTooLargeMessage,
                            "more than " + std::to_string(SsmlLimits::kMaxMarkupItems) +
                                " tags, attributes, comments and other mark-up");
}

MarkupLimitError MarkupLimitError::TooManyAttributes() {
    return MarkupLimitError(SsmlLimits::kTooLargeMessage,
                            "an element with more than " +
                                std::to_string(SsmlLimits::kMaxAttributesPerElement) +
                                " attributes");
}

// CheckMarkupShape throws this when a start tag not ending in "/>" would open level 129; level 128
// still passes.
MarkupLimitError MarkupLimitError::NestedTooDeeply() {
    return MarkupLimitError(
        SsmlLimits::kTooDeepMessage,
        "nesting deeper than " + std::to_string(SsmlLimits::kMaxElementDepth) + " elements");
}

// Here the message varies too, ending in the attribute's name, while the limit appears only in the
// reason: 65536 gives "longer than 64 KiB".
MarkupLimitError MarkupLimitError::AttributeTooLong(std::string_view name, std::size_t limit) {
    return MarkupLimitError(
        SsmlLimits::kLongAttributeMessage + std::string(name),
        "attribute \"" + std::string(name) + "\" longer than " + ByteCount(limit));
}

MarkupLimitError MarkupLimitError::SegmentsTooLarge() {
    return MarkupLimitError(
        SsmlLimits::kTooLargeMessage,
        "its segments would hold more than " + ByteCount(SsmlLimits::kMaxSegmentBytes));
}
