// A line of a compiled Festival lexicon as Festival's own reader reads it, the way its search reads
// the entry of a line it lands on: from the line's start, and here from the line alone, so that an
// entry that does not close within it ends in the reader's error, or (a string left open at the
// line's end, which the reader ends there without one) would take bytes of the line after it. What
// the front end's check of each line (festival_frontend::ReadLexiconLine) is held against, by the
// festival_lexicon target and the Festival tests, and what that target tells a word's entries by.
// Call with Festival started, under its lock.
#pragma once

#include <festival/festival.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
    // The bytes of the line that may open a list as the reader reads it, brackets and quote marks
    // wherever they stand: no fewer than the lists it opens on its way, also those it splices
    // into the list before (a list after a dot, a quote mark's list of a tail), which `depth`
    // cannot see.
    std::size_t openings = 0;
    // The list as read, written so that two lines give the same text exactly when the reader reads
    // equal lists from them: the same entry to the search, however its bytes spell it.
    std::string form;
};

// No entry needs lists nested deeper; the check refuses lines whose lists do, counting those that
// the reader opens on its way (its stack holds each).
inline constexpr std::size_t kDeepestEntry = 100;

// Where the check's reading of a line differs from the reader's; null where they agree. The check
// takes a line for an entry only where the reader reads one list, headed by a word, from it, with
// the same word and tags; and takes every such line whose lists nest no deeper than an entry
// needs, as the reader reads them (`depth`) and on its way (at most `openings`). A line of white
// space or a comment holds nothing for either.
inline const char* ReadOtherwise(const festival_frontend::LexiconLine& check,
                                 const ReaderLine& reader) {
    if (reader.blank != (!check.entry && !check.problem)) return "blank for one only";
    if (check.entry) {
        if (!reader.entry || !reader.headed) return "the reader reads no entry";
        if (check.word != reader.word) return "another word";
        if (check.tags != reader.tags) return "other tags";
    } else if (reader.entry && reader.headed && reader.depth <= kDeepestEntry &&
               reader.openings <= kDeepestEntry) {
        return "the check refuses an entry the reader reads";
    }
    return nullptr;
}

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
    bool whole;  // reads on after the first form, to see whether more follows it
    bool read = false;
    bool more = false;
    long end = -1;  // where the first form ends
};

inline void ReadForms(void* context) {
    auto* reading = static_cast<Reading*>(context);
    *KeptPlace() = lreadf(reading->stream);
    reading->end = std::ftell(reading->stream);
    reading->more =
        reading->whole && *KeptPlace() != get_eof_val() && lreadf(reading->stream) != get_eof_val();
    reading->read = true;
}

// Reads `bytes`, not empty, the first form to KeptPlace().
inline Reading ReadFrom(std::string bytes, bool whole) {
    Reading reading{fmemopen(bytes.data(), bytes.size(), "r"), whole};
    if (reading.stream == nullptr) return reading;
    festival_frontend::RunTrapped(ReadForms, &reading);
    std::fclose(reading.stream);
    return reading;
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

// Writes `value` into `form` (see ReaderLine::form): each item says what it is, and a string or a
// name its length, so that no two values write alike; a string keeps every byte, a NUL and those
// after it too, and a number is its value. Anything else the reader might make is written as its
// place, which no other line's value shares.
inline void WriteForm(LISP value, std::string* form) {
    switch (TYPE(value)) {
        case tc_nil:
            *form += "()";
            return;
        case tc_cons: {
            *form += '(';
            LISP l = value;
            for (; CONSP(l); l = cdr(l)) WriteForm(car(l), form);
            if (l != NIL) {
                *form += '.';
                WriteForm(l, form);
            }
            *form += ')';
            return;
        }
        case tc_string: {
            const long dim = value->storage_as.string.dim;
            const char* data = value->storage_as.string.data;
            const std::size_t length = dim >= 0 ? static_cast<std::size_t>(dim) : std::strlen(data);
            *form += 's' + std::to_string(length) + ':';
            form->append(data, length);
            return;
        }
        case tc_symbol: {
            const char* name = PNAME(value);
            *form += 'n' + std::to_string(std::strlen(name)) + ':' + name;
            return;
        }
        case tc_flonum: {
            const double number = FLONM(value);
            char bytes[sizeof number];
            std::memcpy(bytes, &number, sizeof number);
            *form += 'f';
            form->append(bytes, sizeof bytes);
            return;
        }
        default:
            *form += 't' + std::to_string(TYPE(value)) + '@' +
                     std::to_string(reinterpret_cast<std::uintptr_t>(value));
            return;
    }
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
    // The line with the start of a line after it that a string left open would run on into: the
    // first form must end within the line or at its line feed.
    const reader_line::Reading on = reader_line::ReadFrom(std::string(line) + "\n\"", false);
    const bool within =
        on.read && on.end >= 0 && static_cast<std::size_t>(on.end) <= line.size() + 1;
    const reader_line::Reading reading = reader_line::ReadFrom(std::string(line), true);
    const LISP form = *reader_line::KeptPlace();
    if (reading.read) {
        read.blank = form == get_eof_val();
        read.entry = !read.blank && CONSP(form) && !reading.more && within;
    }
    if (read.entry) {
        read.depth = reader_line::Depth(form);
        for (const char c : line) {
            if (c == '(' || c == '\'' || c == '`' || c == ',') ++read.openings;
        }
        reader_line::WriteForm(form, &read.form);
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
