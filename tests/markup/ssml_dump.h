// What the SSML tests compare: the outcome of reading a request text, the segments with the
// mark-up state fields that differ from a default state, the request settings and the unknown
// tags, one line each. Written independently of the reader, so that the golden files state what
// a document means rather than repeat the code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "markup/text_processor.h"

// "read as mark-up" or "refused: <message>", then one line per segment, setting and unknown tag.
// Control characters, a byte-order mark and bytes that are not well-formed UTF-8 are written as
// \n, \t, \r or \xHH.
std::string DescribeReading(const TextProcessor& processor,
                            const std::optional<std::string>& refusal);

// The sentences that the separator of language `type_id` makes of `segments`, one line each:
// `sentence "<text>"`, then its pauses (` | before=500 after=250`), escaped as above.
std::string DescribeSentences(const std::vector<TextSegment*>& segments, int32_t type_id);

// The bytes that a case file stands for: its content without the final line feed, with every
// \xHH (backslash, x, two hex digits) replaced by that byte.
std::string DecodeCaseText(const std::string& file_content);

// The whole content of a file; an empty optional when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);
