// The text of a readable table that a builder reads line by line (common/string_helpers.h:
// TextLines), so that a table saved with a byte-order mark, CR line ends or blank lines gives the
// same lines, and one in UTF-16 or with a NUL byte is refused.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "common/resource_file.h"

// The largest table a builder reads.
inline constexpr uint64_t kMaxTableBytes = uint64_t{1} << 30;

// The whole of the table at `path`, or nothing with `error` set to the line that refuses it
// ("resource file PATH is missing", "... is not a regular file", ...).
inline std::optional<std::string> ReadTableText(const std::string& path, std::string& error,
                                                uint64_t limit = kMaxTableBytes) {
    std::string refusal;
    std::optional<std::string> text = ReadResourceFile(path, limit, &refusal);
    if (!text) {
        const int failure = errno;
        error = refusal.empty() ? ResourceRefusal(path, OpenFailureReason(path, failure)) : refusal;
    }
    return text;
}
