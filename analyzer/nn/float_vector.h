// Numbers written as text in the language data and the embedding text files, read the same way
// whatever locale the host has set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class NumberText {
    kNumber,      // a number, nothing but white space after it
    kNoNumber,    // the text does not start with a number
    kTrailing,    // something other than white space follows the number
    kOutOfRange,  // the number does not fit a normal double
};

// Reads the whole of `text` as one number: leading white space, an optional sign, then a decimal
// or hexadecimal ("0x") floating-point number, "inf", "infinity" or "nan", then only white space.
// `value` is written only for kNumber.
NumberText ParseNumberText(std::string_view text, double* value);

// Narrows to float32; a finite value beyond the float range becomes an infinity of its sign.
float NarrowToFloat(double value);

// Appends the pieces of `text` between blanks (' ') to `pieces`, which the caller passes empty.
// With `drop_empty`, the empty pieces of neighbouring blanks or of a blank at either end are left
// out.
void SplitByBlank(std::string_view text, bool drop_empty, std::vector<std::string>& pieces);

// Parses blank-separated numbers into `values`. An empty text empties `values` and gives true.
// Otherwise `values` is resized to the number of pieces and filled in order; at the first piece
// that is not a whole number (ParseNumberText) the result is false and the later entries keep
// what they held.
bool ParseFloatVector(std::string_view text, bool drop_empty, std::vector<float>& values);
