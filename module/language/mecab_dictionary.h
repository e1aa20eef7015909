// The check of a MeCab dictionary folder before MeCab opens it. MeCab maps its binary files and
// follows every size, cell, range, offset and id in them without a bound check, so a damaged file
// makes it read outside the mapping. Everything it follows is checked here first:
//   sys.dic, unk.dic  the header's magic (the file size), version, type and section sizes; every
//                     double-array cell that a step can reach keeps the next steps inside the
//                     array; every end-of-key cell names tokens inside the token section; every
//                     token's feature offset lies in the feature section, which ends in a zero
//                     byte; every token's context ids are inside the matrix
//   matrix.bin        both sizes non-zero and the costs filling the rest of the file
//   char.bin          1 to 18 categories (one bit each in an entry) with ended names, the size
//                     they need, and every unit's default category among them
//   dicrc             text, read as editors save it; names no user dictionary: MeCab would open
//                     those files without the checks
// What stays unchecked is what MeCab only computes with, copies or checks itself: costs,
// part-of-speech ids, the text of features, which in-bounds cell or token a key leads to, and the
// agreement of the two dictionaries' headers and category names. Damage there gives other words
// or a model MeCab refuses, never a read outside a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The files a MeCab dictionary folder holds, and what MeCab opens there.
inline constexpr const char* kMecabDicrc = "dicrc";
inline constexpr const char* kMecabSystemDictionary = "sys.dic";
inline constexpr const char* kMecabUnknownDictionary = "unk.dic";
inline constexpr const char* kMecabMatrix = "matrix.bin";
inline constexpr const char* kMecabCharProperty = "char.bin";

// MeCab's dictionary types.
inline constexpr uint32_t kMecabSystemType = 0;
inline constexpr uint32_t kMecabUnknownType = 2;

// The sizes of the connection matrix: `left` counts the right ids of left words, `right` the left
// ids of right words; the cost of a pair is at [right id + left * left id].
struct MecabMatrixShape {
    uint32_t left = 0;
    uint32_t right = 0;
};

// Each check is empty when MeCab may read the bytes, else what is wrong, as a phrase that follows
// the file's name ("has ...").
std::string CheckMecabMatrix(std::string_view bytes, MecabMatrixShape* shape);
std::string CheckMecabCharProperty(std::string_view bytes);
std::string CheckMecabDictionary(std::string_view bytes, uint32_t type,
                                 const MecabMatrixShape& matrix);
// Whether the dicrc text names user dictionaries, as MeCab reads its "key = value" lines.
std::string CheckMecabDicrc(std::string_view text);

// The dicrc as MeCab is to read it: its lines as editors save them (common/string_helpers.h:
// TextLines), each ended by a line feed. MeCab itself splits at line feeds only and takes a
// byte-order mark, a CR or a blank line for part of a setting. Empty, with the phrase that follows
// the file's name in `why`, when the bytes are no text (UTF-16, a NUL byte, a byte-order mark
// inside a line).
std::string PlainMecabDicrc(std::string_view saved, std::string* why);

// The five files' bytes, checked together: none empty, the dictionaries against the matrix.
// Empty when all pass, else "<file name> <what is wrong>" for the first that fails.
struct MecabDictionaryBytes {
    std::string_view dicrc;
    std::string_view system;
    std::string_view unknown;
    std::string_view matrix;
    std::string_view char_property;
};
std::string CheckMecabDictionaryBytes(const MecabDictionaryBytes& files);

// Opens the five files of `directory` through the checked open and checks them. True when MeCab
// may open the folder; else false with a one-line reason naming the file in `refusal`, a file
// that cannot be opened (missing, a dangling link, a link loop, no permission) included. When the
// saved dicrc is not in its plain form, `plain_dicrc` (may be null) receives the text MeCab is to
// read in its place; it is left empty when MeCab may read the saved file.
bool CheckMecabDictionaryDir(const std::string& directory, std::string* refusal,
                             std::string* plain_dicrc = nullptr);

namespace MeCab {
class Model;
}

// A MeCab model of the dictionary in `directory`, the folder checked first, or null with the
// one-line reason in `refusal`: the check's, or MeCab's own words. MeCab reads no settings from
// the environment and no user dictionary. A dicrc saved with a byte-order mark, CR line ends or
// blank lines is given to MeCab in its plain form, through a private folder of its own that links
// the other four files and is removed once the model is made.
MeCab::Model* CreateCheckedMecabModel(const std::string& directory, std::string* refusal);
