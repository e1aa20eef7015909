// Opening the files of a resource directory, which come from outside: only a regular file (after
// following links) is opened, and only when it holds no more than a limit fitting its kind. A FIFO
// would block the caller for ever, and a device such as /dev/zero would never end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_ptr.h"

// The file at `path`, open for binary reading. Null when it cannot be opened (missing, no
// permission; `refusal` is left as it is and errno tells why, see OpenFailureReason), and when it
// is not a regular file or is larger than `limit` bytes, with the one-line reason naming the file
// in `refusal` (may be null).
FilePtr OpenResourceFile(const std::string& path, uint64_t limit, std::string* refusal);

// The whole of such a file, or nothing as above; also nothing when reading fails (errno tells
// why) or the file grows past `limit` while it is read.
std::optional<std::string> ReadResourceFile(const std::string& path, uint64_t limit,
                                            std::string* refusal);

// The line that refuses a resource file: "resource file PATH WHY".
std::string ResourceRefusal(const std::string& path, std::string_view why);

// Why `path` could not be opened or read, from the errno of the failure, as the phrase after the
// file's name: "is missing", "is a dangling link", "is a link loop" or "cannot be read: REASON".
std::string OpenFailureReason(const std::string& path, int error);
