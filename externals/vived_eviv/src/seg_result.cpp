/*
 * Turns the input bytes of a call into UTF-16 and normalised text, hands out pooled tokens for it
 * and prints the linked tokens in three formats. SegResultImp::init must succeed first: it rewinds
 * the pool, converts the text and empties the two pointer lists. Tokens are then taken through
 * NewToken, chained through next and recorded in the lists. Iterators walk the lists, while
 * ToString follows the chain from the pool's first token. Blocks and arrays are reused between
 * calls, so a new init or reset invalidates the tokens of the call before.
 */
#include "externals/vived_eviv/src/seg_result.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "externals/vived_eviv/src/recognizer.h"

namespace ws {

// ---------------------------------------------------------------------------------------------
// SegToken

SegToken::SegToken(const SegToken& other) { CopyFrom(other); }

// Empties the pointers between release and copy because CopyFrom sets a pointer only when its
// allocation succeeds; otherwise a failed copy would leave a freed pointer behind. The self check
// keeps the source from being freed before it is read.
SegToken& SegToken::operator=(const SegToken& other) {
    if (this != &other) {
        ReleaseOwned();
        text = nullptr;
        length = 0;
        semanticTags = nullptr;
        semanticTagCount = 0;
        usrValue = nullptr;
        usrValueLength = 0;
        CopyFrom(other);
    }
    return *this;
}

SegToken::~SegToken() { ReleaseOwned(); }

// Old pointers are overwritten without being freed, so they must be released or unset on entry.
// Sub-tokens and extensions are dropped rather than shared, because the copy may outlive the pool
// they live in.
void SegToken::CopyFrom(const SegToken& other) {
    offset = other.offset;
    count = other.count;
    tokenType = other.tokenType;
    posTag = other.posTag;
    property = other.property;
    prev = next = nullptr;
    subTokens = extendTokens = nullptr;
    subTokenCount = extendTokenCount = 0;
    // Marks this token as owner, so its destructor frees the three buffers; those left null are
    // harmless to delete[].
    borrowed = 0;
    // A part that cannot be copied is left empty.
    if (other.text != nullptr && other.length > 0) {
        // The copy has exactly length bytes and no terminator, so text must be read together with
        // length.
        if (char* copy = new (std::nothrow) char[other.length]) {
            std::memcpy(copy, other.text, other.length);
            text = copy;
            length = other.length;
        }
    }
    if (other.semanticTags != nullptr && other.semanticTagCount > 0) {
        if (auto* copy = new (std::nothrow) SemanticTag[other.semanticTagCount]) {
            std::memcpy(static_cast<void*>(copy), other.semanticTags,
                        sizeof(SemanticTag) * other.semanticTagCount);
            semanticTags = copy;
            semanticTagCount = other.semanticTagCount;
        }
    }
    if (other.usrValue != nullptr && other.usrValueLength > 0) {
        if (char* copy = new (std::nothrow) char[other.usrValueLength]) {
            std::memcpy(copy, other.usrValue, other.usrValueLength);
            usrValue = copy;
            usrValueLength = other.usrValueLength;
        }
    }
}

// A borrowed token points at memory held elsewhere and must not free it. The pointers are left as
// they are, so the token has to be emptied or destroyed right afterwards.
void SegToken::ReleaseOwned() {
    if (borrowed) return;
    delete[] text;
    delete[] semanticTags;
    delete[] usrValue;
}

// ---------------------------------------------------------------------------------------------
// PosTrans

PosTrans::PosTrans() {
    static const char* const kNames[] = {
        "a",  "b",  "c",  "d",  "e",   "f", "g",  "h",  "i",  "j",  "k",  "l",  "m",  "n",  "nr",
        "ns", "nt", "nz", "o",  "p",   "q", "qb", "qc", "qd", "qe", "qj", "ql", "qr", "qt", "qv",
        "qz", "r",  "rr", "ry", "ryw", "s", "t",  "u",  "v",  "w",  "x",  "y",  "z"};
    // Ids follow the table order from 1, which keeps 0 free for an unknown name: "a" is 1, "g" is
    // 7, "nr" is 15 and "z" is 43. Inserting a name shifts the ids after it and, if placed before
    // "g", also changes what the fallback id 7 in getPosName means.
    int id = 1;
    for (const char* name : kNames) {
        ids_[name] = id;
        names_[id] = name;
        ++id;
    }
}

int PosTrans::getPosId(const std::string& name) const {
    const auto found = ids_.find(name);
    return found == ids_.end() ? 0 : found->second;
}

// The reference points into names_, which does not change after construction, so it lives as long
// as this object. An unknown name does not survive a round trip: it becomes 0, then "g", then 7.
const std::string& PosTrans::getPosName(int id) const {
    const auto found = names_.find(id);
    return found == names_.end() ? names_.at(7) : found->second;
}

// ---------------------------------------------------------------------------------------------
// Token pool

namespace {

// Pool tokens own nothing: rewinding overwrites them with default tokens, without destructors.
void ResetTokens(SegToken* tokens, int count) {
    // A pool token must not be the target of a copy assignment: that would make it an owner, and
    // the pointers dropped here would never be freed.
    for (int i = 0; i < count; ++i) {
        SegToken& token = tokens[i];
        token.text = nullptr;
        token.length = 0;
        token.offset = token.count = token.tokenType = 0;
        token.prev = token.next = nullptr;
        token.subTokens = token.extendTokens = nullptr;
        token.subTokenCount = token.extendTokenCount = 0;
        token.posTag = 0;
        token.property = 0;
        token.semanticTags = nullptr;
        token.semanticTagCount = 0;
        token.usrValue = nullptr;
        token.usrValueLength = 0;
        token.borrowed = 1;
    }
}

}  // namespace

// Cleans only the first block; later ones keep their old used count until getNextEmptyToken
// reaches them. After 300 tokens the blocks hold 128, 128 and 44: the next init resets the first
// 128, and the others wait until token 129 or 257 is requested.
bool TokenBufferList::init() {
    try {
        if (entries_.empty()) {
            entries_.push_back(Entry{std::make_unique<SegToken[]>(kBlock), 0});
        } else {
            ResetTokens(entries_[0].tokens.get(), entries_[0].used);
            entries_[0].used = 0;
        }
    } catch (const std::exception&) {
        return false;
    }
    current_ = 0;
    return true;
}

// Gives null before init or when a new block cannot be allocated. The token comes unlinked, with
// default values.
SegToken* TokenBufferList::getNextEmptyToken() {
    if (entries_.empty()) return nullptr;
    Entry* entry = &entries_[current_];
    if (entry->used >= kBlock) {
        if (current_ + 1 < entries_.size()) {
            ++current_;
            entry = &entries_[current_];
            ResetTokens(entry->tokens.get(), entry->used);
            entry->used = 0;
        } else {
            try {
                // Growing entries_ may move the entries but not the token arrays behind their
                // unique_ptr, so tokens already handed out keep their addresses. current_ advances
                // only after the push, so a failure leaves the pool as it was.
                entries_.push_back(Entry{std::make_unique<SegToken[]>(kBlock), 0});
            } catch (const std::exception&) {
                return nullptr;
            }
            ++current_;
            // Fetched again because the push may have moved the entries and left the old pointer
            // dangling.
            entry = &entries_[current_];
        }
    }
    return &entry->tokens[size_t(entry->used++)];
}

SegToken* TokenBufferList::first() {
    return entries_.empty() || entries_[0].used == 0 ? nullptr : &entries_[0].tokens[0];
}

SegToken* TokenBufferList::last() {
    if (entries_.empty() || entries_[current_].used == 0) return nullptr;
    return &entries_[current_].tokens[size_t(entries_[current_].used - 1)];
}

// ---------------------------------------------------------------------------------------------
// Iterators

SegToken SegResultImp::undefinedToken;

// Bit 0x80 of kind asks for the end position and is removed before the list is chosen, so 0x81 is
// the end of list 1. On an empty list begin and end hold the same token, so a loop over it stops
// at once.
SegResult::Iterator::Iterator(const SegResultImp* result, int kind)
    : result_(result), kind_(kind & ~0x80), current_(&SegResultImp::undefinedToken) {
    list_ = &result->list(kind_);
    if (list_->empty()) {
        state_ = 2;
        return;
    }
    if (kind & 0x80) {
        state_ = 1;
    } else {
        SetCursor(0);
    }
}

void SegResult::Iterator::SetCursor(size_t cursor) {
    cursor_ = cursor;
    state_ = 3;
    current_ = (*list_)[cursor];
}

// Leaving the last entry lands on the undefined token, which is also what End holds, and that ends
// a loop. With two entries the cursor goes 0, 1, then state 1; further steps there, or on an empty
// list, do nothing.
SegResult::Iterator& SegResult::Iterator::operator++() {
    if (state_ == 0) {
        SetCursor(0);
    } else if (state_ == 3) {
        if (cursor_ + 1 < list_->size()) {
            SetCursor(cursor_ + 1);
        } else {
            state_ = 1;
            current_ = &SegResultImp::undefinedToken;
        }
    }
    return *this;
}

// From End this moves to the last entry, so a list can be walked backwards. Stepping before the
// first entry gives state 0, from which ++ returns to entry 0.
SegResult::Iterator& SegResult::Iterator::operator--() {
    if (state_ == 1) {
        SetCursor(list_->size() - 1);
    } else if (state_ == 3) {
        if (cursor_ > 0) {
            SetCursor(cursor_ - 1);
        } else {
            state_ = 0;
            current_ = &SegResultImp::undefinedToken;
        }
    }
    return *this;
}

// The downcast relies on the object being a SegResultImp; any other subclass would be read as the
// wrong type.
SegResult::Iterator SegResult::Begin(int kind) const {
    return Iterator(static_cast<const SegResultImp*>(this), kind);
}

SegResult::Iterator SegResult::End(int kind) const {
    return Iterator(static_cast<const SegResultImp*>(this), kind | 0x80);
}

// ---------------------------------------------------------------------------------------------
// SegResultImp

SegToken* SegResultImp::GetFirstToken(int kind) { return kind == 1 ? pool_.first() : nullptr; }

// Gives the token most recently taken from the pool, whether or not it has been linked or added to
// a list.
SegToken* SegResultImp::GetLastToken(int kind) { return kind == 1 ? pool_.last() : nullptr; }

// Empties the pointer lists along with the pool, since their tokens may be the ones released here.
// Setting capacity_ to 0 makes the next init size the text arrays again. The encoding, options and
// chunk fields keep their values.
void SegResultImp::Clear() {
    converted_ = {};
    normalised_ = {};
    bytes_ = {};
    tokenSource_ = nullptr;
    unitCount_ = byteLength_ = capacity_ = 0;
    semPtrs_ = {};
    retPtrs_ = {};
    context_.reset();
    pool_.Release();
    encoder_ = nullptr;
}

// length counts bytes in every encoding, UTF-16 included. The check for missing text comes before
// anything is touched, so -1 leaves the previous result intact.
int SegResultImp::init(const char* text, uint32_t length, int encoding, uint32_t options,
                       const TextSegmentation* prototype, bool keepOriginal,
                       const WsConfig* config) {
    if (text == nullptr || length == 0) return -1;
    try {
        if (context_ == nullptr) context_ = std::make_unique<TokenizeContext>();
        // Without a prototype, a context kept from an earlier call keeps the buffers registered in
        // it.
        if (prototype != nullptr) context_->CopyBufferRegistrations(*prototype);
        if (!context_->init(config) || !pool_.init()) {
            Clear();
            return -3;
        }
        chunkFlag = false;
        encoding_ = encoding;
        options_ = options;
        unitOffset = byteOffset = 0;
        if (encoding != kEncodingUtf16 && encoding != kEncodingUtf8 &&
            encoding != kEncodingUtf8Other) {
            Clear();
            return -2;
        }
        // The arrays only grow. length units are enough because well-formed UTF-8 never gives more
        // units than bytes: a three-byte character becomes one unit, a four-byte one becomes two.
        if (length > capacity_) {
            converted_.assign(size_t(length), 0);
            normalised_.assign(size_t(length), 0);
            bytes_.assign(size_t(length) + 1, 0);
            capacity_ = length;
        }
        if (encoding == kEncodingUtf16) {
            encoder_ = nullptr;
            // An odd last byte is dropped, so 7 bytes give 3 units.
            unitCount_ = length / 2;
            std::memcpy(converted_.data(), text, size_t(unitCount_) * 2);
        } else {
            encoder_ = &utf8Encoder_;
            const int units =
                encoder_->encodeToUtf16(text, int(length), converted_.data(), int(capacity_));
            if (units < 1) {
                Clear();
                return -4;
            }
            unitCount_ = uint32_t(units);
        }
        // Normalising works in place on a copy, and unitCount_ serves both arrays, so an offset
        // refers to the same position in either.
        std::memcpy(normalised_.data(), converted_.data(), size_t(unitCount_) * 2);
        Utility::normalize(normalised_.data(), int(unitCount_));
        // Chooses the bytes that tokens refer to and the units that match them. The two must
        // change together: lengths measured on normalised units would not fit the original bytes
        // where normalising changes a character's encoded size.
        if (keepOriginal) {
            std::memcpy(bytes_.data(), text, length);
            byteLength_ = length;
            tokenSource_ = converted_.data();
        } else if (encoding == kEncodingUtf16) {
            std::memcpy(bytes_.data(), normalised_.data(), size_t(unitCount_) * 2);
            byteLength_ = unitCount_ * 2;
            tokenSource_ = normalised_.data();
        } else {
            const int written = encoder_->utf16ToEncode(normalised_.data(), int(unitCount_),
                                                        bytes_.data(), int(capacity_));
            if (written == 0) {
                Clear();
                return -4;
            }
            byteLength_ = uint32_t(written);
            tokenSource_ = normalised_.data();
        }
        semPtrs_.clear();
        retPtrs_.clear();
        // Room for one pointer per input byte covers one per unit, so the lists need not grow for
        // that many.
        semPtrs_.reserve(length);
        retPtrs_.reserve(length);
        return 0;
    } catch (const std::exception&) {
        Clear();
        return -3;
    }
}

// Keeps the arrays, capacity and context for reuse. tokenSource_ and encoder_ also keep their last
// values, so unitCount_ of 0 is what tells that no text is loaded.
bool SegResultImp::reset() {
    if (!pool_.init()) return false;
    chunkFlag = false;
    encoding_ = 0;
    options_ = 0;
    unitCount_ = byteLength_ = 0;
    unitOffset = byteOffset = 0;
    semPtrs_.clear();
    retPtrs_.clear();
    return true;
}

// Grows by 128 entries at a time and turns a failed allocation into false, with the list
// unchanged.
bool SegResultImp::AddPtr(std::vector<SegToken*>& list, SegToken* token) {
    try {
        if (list.size() == list.capacity()) list.reserve(list.capacity() + 128);
        list.push_back(token);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool SegResultImp::AddSemPtr(SegToken* token) { return AddPtr(semPtrs_, token); }

bool SegResultImp::AddRetPtr(SegToken* token) { return AddPtr(retPtrs_, token); }

namespace {

std::string FormatTag(const char* name, float weight, const char* format) {
    char text[160];
    std::snprintf(text, sizeof text, format, name == nullptr ? "NULL" : name, double(weight));
    return text;
}

}  // namespace

// Writes the columns in the order of the header in ToString, so the two must change together.
// output is replaced, not extended, which is why callers collect rows through a second string.
void SegResultImp::tokenToLine(const SegToken* token, std::string& output) {
    output.clear();
    if (token == nullptr) return;
    output.append(token->text == nullptr ? "" : std::string(token->text, token->length));
    output += "\t";
    static const std::pair<uint32_t, const char*> kTypes[] = {
        {kTokenPhrase, "PHRASE"},        {kTokenSemantic, "SEMANTIC"}, {kTokenBasic, "R_BASIC"},
        {kTokenBasicSub, "R_BASIC_SUB"}, {kTokenExtend, "R_EXTEND"},   {kTokenHeadword, "HEADWORD"},
        {kTokenModifier, "MODIFIER"},
    };
    std::string types;
    for (const auto& [bits, name] : kTypes) {
        // The whole mask has to match because three of the kinds share bit 0x20000. A type of
        // 0x60001 gives "PHRASE|R_BASIC"; R_BASIC_SUB fails since bit 4 is missing.
        if ((token->tokenType & bits) == bits)
            types += std::string(types.empty() ? "" : "|") + name;
    }
    output += (types.empty() ? "NULL" : types) + "\t";
    output += std::to_string(int32_t(token->offset)) + "\t" +
              std::to_string(int32_t(token->count)) + "\t";
    const char* tag = GetPosTagName(token->posTag);
    output += std::string(tag == nullptr ? "NULL" : tag) + "\t";
    std::vector<std::string> names;
    getNewWordTypeString(token->property, names);
    std::string property;
    for (const std::string& name : names) property += (property.empty() ? "" : "|") + name;
    output += (token->property == 0 ? "NULL" : property) + "\t";
    std::string tags;
    for (int i = 0; i < token->semanticTagCount; ++i) {
        const SemanticTag tagEntry = token->semanticTags[i];
        tags += (i == 0 ? "" : "|") +
                FormatTag(GetSemanticTagName(tagEntry.id), tagEntry.weight, "%s@%-2.1f");
    }
    output += (token->semanticTagCount == 0 ? "NULL" : tags) + "\t";
    output +=
        token->usrValueLength == 0 ? "NULL" : std::string(token->usrValue, token->usrValueLength);
    output += "\n";
}

// Format 0 is plain text, 1 adds tags and 2 writes table rows. flag affects only format 1, where
// it adds blank lines. Each level of recursion has its own part, so a nested call cannot overwrite
// its parent's text.
void SegResultImp::tokenToStr(const SegToken* token, int format, std::string& output, bool flag) {
    output.clear();
    if (token == nullptr || format < 0 || format > 2) return;
    const std::string text =
        token->text == nullptr ? std::string() : std::string(token->text, token->length);
    std::string part;
    if (format == 0) {
        if (token->subTokenCount == 0) {
            output = text + " ";
            return;
        }
        // A token with sub-tokens is shown by them and not by its own text: "ab" and "cd" give "[|
        // ab cd |] ".
        output = "[| ";
        for (int i = 0; i < token->subTokenCount; ++i) {
            tokenToStr(&token->subTokens[i], 0, part, flag);
            output += part;
        }
        output += "|] ";
        return;
    }
    if (format == 1) {
        output = text;
        const char* tag = GetPosTagName(token->posTag);
        if (tag != nullptr) output += std::string("/") + tag;
        if (token->semanticTagCount == 0 && token->property == 0) {
            output += " ";
        } else {
            output += "[| ";
            for (int i = 0; i < token->semanticTagCount; ++i) {
                const SemanticTag tagEntry = token->semanticTags[i];
                output +=
                    FormatTag(GetSemanticTagName(tagEntry.id), tagEntry.weight, "/%s@%-2.1f ");
            }
            std::vector<std::string> names;
            getNewWordTypeString(token->property, names);
            for (const std::string& name : names) output += "/" + name + " ";
            output += "|] ";
        }
        // Extension texts are joined without a separator, so "ab" and "cd" print as " # abcd".
        if (token->extendTokenCount > 0) {
            output += " # ";
            for (int i = 0; i < token->extendTokenCount; ++i) {
                const SegToken& extension = token->extendTokens[i];
                output += std::string(extension.text, extension.length);
            }
        }
        output += "\n";
        for (int i = 0; i < token->subTokenCount; ++i) {
            // Passing false keeps nested levels free of blank lines; only the outer call adds
            // them.
            tokenToStr(&token->subTokens[i], 1, part, false);
            output += part;
            if (flag) output += "\n";
        }
        if (flag) output += "\n";
        return;
    }
    tokenToLine(token, output);
    for (int i = 0; i < token->subTokenCount; ++i) {
        tokenToStr(&token->subTokens[i], 2, part, true);
        output += part;
    }
    // Extensions get a single row each, without sub-tokens or extensions of their own.
    for (int i = 0; i < token->extendTokenCount; ++i) {
        tokenToLine(&token->extendTokens[i], part);
        output += part;
    }
}

// Tokens that are not reachable through next from the first pool token are left out. A kind other
// than 1 or an unknown format gives empty output and still returns true.
bool SegResultImp::ToString(int kind, int format, std::string& output) {
    output.clear();
    std::string part;
    for (SegToken* token = GetFirstToken(kind); token != nullptr; token = token->next) {
        tokenToStr(token, format, part, true);
        output += part;
    }
    if (!output.empty()) {
        // Each format 0 piece ends in a space, and only the final one is removed.
        if (format == 0) output.pop_back();
        if (format == 2) {
            // The header appears only when there is at least one row, and the added newline ends
            // the table with a blank line.
            output = "token\ttokenType\toffset\tcount\tposTag\tproperty\tsemanticTag\tusrValue\n" +
                     output + "\n";
        }
    }
    return true;
}

}  // namespace ws
