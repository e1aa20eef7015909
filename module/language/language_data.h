// The reader of "languagedata_embedded.bin", the per-language data of the resource directory.
//
// The file is a record count and the records back to back, with no header, padding or checksum:
// the position of an item is all that tells what it is. Numbers are little-endian; strings are
// the stored strings of common/stored_read.h. A record is its language type id, its phone table,
// twenty-five flagged items (an int32 flag, the payload only when the flag is exactly 1) and up to
// ten optional named sections in a fixed order. Each embedded block is handed to the reader of
// its owner (text normaliser, networks, tries, rule sets, embeddings, tagger).
//
// Statuses: 0 loaded, 1 no directory or file (also a polyphone kind above 4), 2 out of memory
// (also a record count that cannot be right and an unsupported embedding code width), 16 short or
// bad data; and for the whole load, kLoadInterrupted when its caller asked it to stop
// (common/interrupt.h). Every count is checked against the bytes left before anything is sized by
// it. The readers never throw; the first failure ends the load, and what was read stays in the
// records for the caller to release.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "module/language/language_record.h"

class ResourceDirectory;

inline constexpr char kLanguageDataFileName[] = "languagedata_embedded.bin";
// The largest file read: a record costs several times its stored bytes once read.
inline constexpr uint64_t kMaxLanguageDataBytes = uint64_t{1} << 30;
inline constexpr int32_t kLoadInterrupted = 4;

// Reads "languagedata_embedded.bin" of `directory` into `data` (empty on entry), then starts the
// per-language resources from the same directory (StartLanguageResources). `status` may be null;
// it is also the result. A file that is not a regular one or is larger than kMaxLanguageDataBytes
// is refused like a missing one (status 1); an empty one, and one without a record of a type 0 to
// 31 (a file of zeros holds no record), is bad data (status 16). A file that cannot be used says
// so in a line on standard error that names it and the reason: missing, a dangling link, a link
// loop, unreadable, not a regular file, too large, empty, bad content at the byte where reading
// stopped with what was being read there and why, or no known language record. Between the
// steps of the start the load asks Interrupted() and stops with kLoadInterrupted, silently.
//
// `before_festival`, when given, runs once the records' own resources have started and before
// Festival does: a status other than 0 ends the load with that status, Festival not started.
int32_t LoadLanguageData(LanguageData& data, const ResourceDirectory& directory,
                         int32_t* status = nullptr,
                         const std::function<int32_t()>& before_festival = {});
// The same from the directory at the path `directory`, held for the load's length.
int32_t LoadLanguageData(LanguageData& data, const char* directory, int32_t* status = nullptr);

// Reads the records from `file`, standing at the record count, into `data` (empty on entry). A
// failure leaves in `cause` (may be null) where it stopped and why, as the phrase after "has bad
// content at byte N: " ("the file ends inside record 2 of 3 (language type 5), item 12
// (TnRules)"). The builders' stamp after the records (the format of the file and the version of
// the language data, see common/version.h) goes to data.Stamp; a file stamped with a format this
// reader does not read is refused (16) before its records are read.
int32_t ReadLanguageData(LanguageData& data, std::FILE* file, std::string* cause = nullptr);

// What a file of `stamp` (none: written before the builders stamped it) lacks against this
// module's language data, as the phrase after the file's name: "carries no stamp of its
// builders: ...", "was written from version N of the language data, older than ..."; nothing for
// the module's own version. LoadLanguageData says it in one line on standard error.
std::optional<std::string> StampNote(const std::optional<LanguageDataStamp>& stamp);

// Starts what the records need outside the file, each from `directory`: the word segmenters and
// the Japanese dictionary (StartRecordResources), then Festival (StartFestival), last, so that a
// start that fails earlier leaves Festival to a later one. Runs only after every record was read.
int32_t StartLanguageResources(LanguageData& data, const ResourceDirectory& directory);
int32_t StartRecordResources(LanguageData& data, const ResourceDirectory& directory);
// Starts Festival from the directory's "festival/" when it has not started in the process; 2,
// with the line on standard error, when its files cannot all be held (Festival is then not
// started and holds nothing).
int32_t StartFestival(const ResourceDirectory& directory);

// Reads a map of `separator`-joined pairs (int32 count, then that many strings) into `map`. A
// string is cut at runs of the separator, leading ones skipped; the first piece is the key and the
// second the value, further pieces are ignored, and a string of fewer than two pieces adds
// nothing. A key already present keeps its value. Stops at the first failing string.
int32_t ReadKeyValueMap(std::map<std::string, std::string>& map, std::FILE* file,
                        char separator = '\t');

// Reads a trie string table: int32 count, that many strings, then the trie over them.
int32_t ReadStringListSection(TrieStringTable& table, std::FILE* file);

// Reads the "TransfBreakModelData" payload into record.TransfBreakModels (see the .cpp).
int32_t LoadTransfBreakModel(LanguageRecord& record, std::FILE* file, int32_t* status = nullptr);

// Reads the "CharPhoneAlignData" payload into record.CharPhoneAlign (see the .cpp).
int32_t ReadCharPhoneAlignData(LanguageRecord& record, std::FILE* file, int32_t* status = nullptr);
