// A line of a compiled Festival lexicon as Festival's own reader reads it, the way its search reads
// the entry of a line it lands on: from the line's start, and here from the line alone, so that an
// entry that does not close within it ends in the reader's error. What the front end's check of
// each line (festival_frontend::ReadLexiconLine) is held against, by the festival_lexicon target
// and the Festival tests. Call with Festival started, under its lock.
#pragma once

#include <festival/festival.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "externals/festival_frontend/festival_modules.h"

namespace kelpie_fuzz {

struct ReaderLine {
    // The reader reads nothing from the line: white space and comments.
    bool blank = false;
    // It reads one list and then nothing more from the line, without an error.
    bool entry = false;
    // That list starts with a string, a name other than nil or a number that a double holds: the
    // word that the search compares, `word`, the text of it up to a NUL.
    bool headed = false;
    std::string word;
    // The first items of the lists in the list's second item, as a part-of-speech lexicon's tags:
    // each string, name other than nil or number, as its text up to a NUL, once.
    std::vector<std::string> tags;
    // How deep its lists nest, a quoted item counting as the list the reader makes of it (and an
    // empty list, nil, not at all).
    std::size_t depth = 0;
};

namespace reader_line {

// The collector may run while the reader reads: what it has read is kept in a place it knows.
inline LISP* KeptPlace() {
    static LISP* place = [] {
        auto* made = new LISP(NIL);
        gc_protect(made);
        return made;
    }();
    return place;
}

struct Reading {
    FILE* stream;
    bool read = false;
    bool more = false;
};

inline void ReadForms(void* context) {
    auto* reading = static_cast<Reading*>(context);
    *KeptPlace() = lreadf(reading->stream);
    reading->more = *KeptPlace() != get_eof_val() && lreadf(reading->stream) != get_eof_val();
    reading->read = true;
}

inline std::size_t Depth(LISP value) {
    if (!CONSP(value)) return 0;
    std::size_t deepest = 0;
    for (LISP l = value; CONSP(l); l = cdr(l)) {
        const std::size_t depth = Depth(car(l));
        if (depth > deepest) deepest = depth;
    }
    return deepest + 1;
}

// The text that the search compares of a word or a tag; false for anything else.
inline bool TextOf(LISP value, std::string* text) {
    if (value == NIL) return false;
    if (TYPE(value) == tc_flonum) {
        if (!std::isfinite(FLONM(value))) return false;
    } else if (TYPE(value) != tc_string && TYPE(value) != tc_symbol) {
        return false;
    }
    *text = get_c_string(value);  // up to a NUL
    return true;
}

}  // namespace reader_line

inline ReaderLine ReadLineAsFestival(std::string_view line) {
    ReaderLine read;
    // fmemopen takes no empty buffer; an empty line holds nothing to read.
    if (line.empty()) {
        read.blank = true;
        return read;
    }
    std::string bytes(line);
    FILE* stream = fmemopen(bytes.data(), bytes.size(), "r");
    if (stream == nullptr) return read;
    reader_line::Reading reading{stream};
    festival_frontend::RunTrapped(reader_line::ReadForms, &reading);
    std::fclose(stream);
    const LISP form = *reader_line::KeptPlace();
    if (reading.read) {
        read.blank = form == get_eof_val();
        read.entry = !read.blank && CONSP(form) && !reading.more;
    }
    if (read.entry) {
        read.depth = reader_line::Depth(form);
        read.headed = reader_line::TextOf(car(form), &read.word);
        const LISP second = CONSP(cdr(form)) ? car(cdr(form)) : NIL;
        for (LISP l = second; CONSP(l); l = cdr(l)) {
            std::string tag;
            if (!CONSP(car(l)) || !reader_line::TextOf(car(car(l)), &tag)) continue;
            bool known = false;
            for (const std::string& t : read.tags) known = known || t == tag;
            if (!known) read.tags.push_back(tag);
        }
    }
    *reader_line::KeptPlace() = NIL;
    return read;
}

}  // namespace kelpie_fuzz
