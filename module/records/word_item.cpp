#include "module/records/word_item.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "common/stored_read.h"
#include "common/text_convert.h"
#include "common/utf_buffer.h"
#include "module/records/record_status.h"

namespace {

using OwnedText = std::unique_ptr<char, FreeDeleter>;

// A heap copy of `text` for a record member; null text gives null.
int32_t CopyText(const char* text, OwnedText& copy) {
    int32_t status = 0;
    copy.reset(DupString(text, &status));
    return status;
}

bool IsTag(const char* tag, const char* expected) { return std::strcmp(tag, expected) == 0; }

// Copies `source` syllables into a fresh array; on failure the array is released.
int32_t CopySyllables(const WordPron* source, int32_t count, WordPron* target) {
    if (count > 0 && source == nullptr) return 1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t status = target[i].CopyFrom(&source[i], nullptr);
        if (status != 0) return status;
    }
    return 0;
}

// Bytes per character of the block that SplitChars makes: two pointers, a unit with its zero
// and a text of up to three bytes with its zero.
constexpr std::size_t kCharBlockBytes =
    sizeof(char*) + sizeof(char16_t*) + 2 * sizeof(char16_t) + 4;

// What a copy of `source` syllables would refuse before allocating: 0 when they can move.
int32_t CheckMovableSyllables(const WordPron* source, int32_t count) {
    if (count > 0 && source == nullptr) return 1;
    for (int32_t i = 0; i < count; ++i) {
        if (source[i].phone_count < 0) return 16;
        if (source[i].phone_count > 0 && source[i].phone_list == nullptr) return 1;
    }
    return 0;
}

// Hands everything `from` holds to the empty syllable `to`; `from` is left empty.
void MoveSyllable(WordPron& from, WordPron& to) {
    std::swap(to.phone_count, from.phone_count);
    std::swap(to.phone_list, from.phone_list);
    std::swap(to.tone, from.tone);
    std::swap(to.pron_text, from.pron_text);
    std::swap(to.py_text, from.py_text);
    std::swap(to.text, from.text);
    std::swap(to.syl_name_u16, from.syl_name_u16);
    std::swap(to.tone_fixed, from.tone_fixed);
    std::swap(to.fixed, from.fixed);
}

// U+FF5E FULLWIDTH TILDE, which the analysers treat as punctuation whatever its tag.
constexpr char kFullwidthTilde[] = "\xEF\xBD\x9E";

}  // namespace

namespace {

// Whether every character of `word` was split off its name: the units and texts SplitChars
// made, one a character.
bool HasWholeChars(const WordItem& word) {
    // A name that SplitChars could not convert has no units at all.
    if (word.Name == nullptr || word.Text16 == nullptr) return false;
    if (word.CharCount > 0 && word.CharTexts == nullptr) return false;
    for (int32_t i = 0; i < word.CharCount; ++i) {
        if (word.CharTexts[i] == nullptr || word.Chars16[i] == nullptr) return false;
    }
    return true;
}

// The characters of `joined`, whose name is `first`'s then `second`'s, from theirs: what
// SplitChars would make of the joined name, without converting it again. False, with `joined`
// left without characters, where either word's characters are not whole (SplitChars says why).
bool JoinChars(const WordItem& first, const WordItem& second, WordItem& joined,
               std::size_t name_bytes) {
    if (!HasWholeChars(first) || !HasWholeChars(second)) return false;
    const auto ours = static_cast<std::size_t>(first.CharCount);
    const auto count = ours + static_cast<std::size_t>(second.CharCount);
    if (count >= INT_MAX) return false;
    auto* text16 = static_cast<char16_t*>(std::calloc(name_bytes + 1, sizeof(char16_t)));
    char* block = static_cast<char*>(std::calloc(std::max<std::size_t>(count, 1), kCharBlockBytes));
    if (text16 == nullptr || block == nullptr) {
        std::free(text16);
        std::free(block);
        return false;
    }
    joined.Text16 = text16;
    joined.CharCount = static_cast<int32_t>(count);
    joined.CharTexts = reinterpret_cast<char**>(block);
    joined.Chars16 = reinterpret_cast<char16_t**>(block + count * sizeof(char*));
    auto* units = reinterpret_cast<char16_t*>(block + count * (sizeof(char*) + sizeof(char16_t*)));
    char* texts = reinterpret_cast<char*>(units + 2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const WordItem& from = i < ours ? first : second;
        const std::size_t k = i < ours ? i : i - ours;
        char16_t* unit = units + 2 * i;
        char* text = texts + 4 * i;
        unit[0] = from.Chars16[k][0];
        text16[i] = unit[0];
        std::strncpy(text, from.CharTexts[k], 3);
        joined.Chars16[i] = unit;
        joined.CharTexts[i] = text;
    }
    return true;
}

}  // namespace

// ---- SyllableItem ----

SyllableItem::~SyllableItem() { std::free(Name); }

int32_t SyllableItem::CopyFrom(const SyllableItem* source, int32_t* status) {
    if (source == nullptr) return ReportStatus(status, 1);
    if (source == this) return ReportStatus(status, 0);
    OwnedText name;
    if (const int32_t copied = CopyText(source->Name, name); copied != 0) {
        return ReportStatus(status, copied);
    }
    std::free(Name);
    Name = name.release();
    PhoneId = source->PhoneId;
    CarriesTone = source->CarriesTone;
    PhoneAttr1 = source->PhoneAttr1;
    PhoneAttr2 = source->PhoneAttr2;
    PhoneAttr3 = source->PhoneAttr3;
    PhoneAttr4 = source->PhoneAttr4;
    return ReportStatus(status, 0);
}

LanguagePhoneSet::~LanguagePhoneSet() { delete[] Phones; }

// ---- WordPron ----

WordPron::~WordPron() { Clear(); }

void WordPron::Clear() {
    delete[] phone_list;
    phone_list = nullptr;
    phone_count = 0;
    std::free(pron_text);
    std::free(py_text);
    std::free(text);
    pron_text = py_text = text = nullptr;
    tone = -1;
    tone_fixed = 0;
    fixed = 0;
}

int32_t WordPron::SetText(const char* new_text, int32_t* status) {
    if (new_text == nullptr) return ReportStatus(status, 1);
    OwnedText copy;
    if (const int32_t copied = CopyText(new_text, copy); copied != 0) {
        return ReportStatus(status, copied);
    }
    std::free(pron_text);
    pron_text = copy.release();
    return ReportStatus(status, 0);
}

int32_t WordPron::CopyFrom(const WordPron* source, int32_t* status) {
    if (source == nullptr) return ReportStatus(status, 1);
    if (source == this) return ReportStatus(status, 0);
    Clear();
    for (auto [from, to] : {std::pair{source->pron_text, &pron_text},
                            std::pair{source->py_text, &py_text}, std::pair{source->text, &text}}) {
        OwnedText copy;
        if (const int32_t copied = CopyText(from, copy); copied != 0) {
            return ReportStatus(status, copied);
        }
        *to = copy.release();
    }
    tone = source->tone;
    syl_name_u16 = source->syl_name_u16;
    tone_fixed = source->tone_fixed;
    fixed = source->fixed;
    if (source->phone_count < 0) return ReportStatus(status, 16);
    if (source->phone_count > 0 && source->phone_list == nullptr) return ReportStatus(status, 1);
    phone_list = new (std::nothrow) SyllableItem[source->phone_count];
    if (phone_list == nullptr) return ReportStatus(status, 2);
    phone_count = source->phone_count;
    for (int32_t i = 0; i < phone_count; ++i) {
        const int32_t copied = phone_list[i].CopyFrom(&source->phone_list[i], nullptr);
        if (copied != 0) return ReportStatus(status, copied);
    }
    return ReportStatus(status, 0);
}

// ---- PronList ----

PronList::~PronList() { Clear(); }

void PronList::Clear() {
    Count = 0;
    delete[] Items;
    Items = nullptr;
}

// ---- WordItem ----

WordItem::~WordItem() { Release(); }

void WordItem::Init() {
    Release();
    Break = -1;
    Removed = 0;
    HardBreak = 0;
    DomainBreak = 0;
    FromDict = 0;
    FromSsml = 0;
    State = nullptr;
    SAYAS_FIRST = 0;
    CharCount = 0;
}

void WordItem::ReleaseText() {
    std::free(Name);
    Name = nullptr;
    if (Written != nullptr) {  // mostly absent: no call for it
        std::free(Written);
        Written = nullptr;
    }
    ReleaseCharArrays();
}

void WordItem::ReleaseCharArrays() {
    std::free(Text16);
    Text16 = nullptr;
    // CharTexts heads the one block that SplitChars makes for both arrays and their entries.
    std::free(CharTexts);
    CharTexts = nullptr;
    Chars16 = nullptr;
}

void WordItem::Release() {
    ReleaseText();
    std::free(POS);
    POS = nullptr;
    Pron.reset();
}

int32_t WordItem::SplitChars(int32_t* status) {
    ReleaseCharArrays();
    if (Name == nullptr) {
        CharCount = 0;
        return ReportStatus(status, 0);
    }

    const std::size_t bytes = std::strlen(Name);
    if (bytes >= INT_MAX) return ReportStatus(status, 16);
    const int capacity = static_cast<int>(bytes) + 1;
    auto* text16 = static_cast<char16_t*>(std::calloc(capacity, sizeof(char16_t)));
    if (text16 == nullptr) return ReportStatus(status, 2);
    int32_t converted = 0;
    Utf8ToUtf16Buffer(Name, text16, capacity, &converted);
    if (converted != 0) {
        std::free(text16);
        return ReportStatus(status, converted);
    }
    Text16 = text16;
    CharCount = Utf16Length(Text16);

    // One zeroed block per word instead of two allocations per character: the CharTexts
    // pointers, the Chars16 pointers, then each unit with its zero and each text (4 bytes).
    const auto count = static_cast<std::size_t>(CharCount);
    char* block = static_cast<char*>(std::calloc(std::max<std::size_t>(count, 1), kCharBlockBytes));
    if (block == nullptr) return ReportStatus(status, 2);
    CharTexts = reinterpret_cast<char**>(block);
    Chars16 = reinterpret_cast<char16_t**>(block + count * sizeof(char*));
    auto* units = reinterpret_cast<char16_t*>(block + count * (sizeof(char*) + sizeof(char16_t*)));
    char* texts = reinterpret_cast<char*>(units + 2 * count);
    for (int32_t i = 0; i < CharCount; ++i) {
        char16_t* unit = units + 2 * static_cast<std::size_t>(i);
        char* text = texts + 4 * static_cast<std::size_t>(i);
        unit[0] = Text16[i];
        Utf16ToUtf8Buffer(unit, text, 4, &converted);
        // A surrogate half has no UTF-8 form: this entry and the rest stay absent.
        if (converted != 0) return ReportStatus(status, converted);
        Chars16[i] = unit;
        CharTexts[i] = text;
    }
    return ReportStatus(status, 0);
}

const char* WordItem::GetChar(int32_t index) const {
    if (CharTexts == nullptr || index < 0 || index >= CharCount) return nullptr;
    return CharTexts[index];
}

bool WordItem::IsPunctuation() const {
    if (POS == nullptr || Name == nullptr) return false;
    if (IsTag(POS, "w") || IsTag(POS, "wj") || IsTag(POS, "wo")) return true;
    return std::strcmp(Name, kFullwidthTilde) == 0;
}

int32_t WordItem::SetName(const char* text, int32_t* status) {
    if (text == nullptr) return ReportStatus(status, 1);
    OwnedText copy;
    if (const int32_t copied = CopyText(text, copy); copied != 0)
        return ReportStatus(status, copied);
    std::free(Name);
    Name = copy.release();
    if (Written != nullptr) {
        std::free(Written);
        Written = nullptr;
    }
    return SplitChars(status);
}

void WordItem::AssignName(const char* text) { SetName(text, nullptr); }

int32_t WordItem::SetWritten(const char* text, int32_t* status) {
    OwnedText copy;
    if (const int32_t copied = CopyText(text, copy); copied != 0) {
        return ReportStatus(status, copied);
    }
    std::free(Written);
    Written = copy.release();
    return ReportStatus(status, 0);
}

int32_t WordItem::SetPos(const char* text, int32_t* status) {
    if (text == nullptr) return ReportStatus(status, 1);
    OwnedText copy;
    if (const int32_t copied = CopyText(text, copy); copied != 0)
        return ReportStatus(status, copied);
    std::free(POS);
    POS = copy.release();
    return ReportStatus(status, 0);
}

void WordItem::AssignPos(const char* text) { SetPos(text, nullptr); }

namespace {

// The fields that a copy and a merge take over from the other word.
void TakeWordSettings(WordItem& target, const WordItem& source) {
    target.LanguageType = source.LanguageType;
    target.Removed = source.Removed;
    target.FromDict = source.FromDict;
    target.FromSsml = source.FromSsml;
    target.HardBreak = source.HardBreak;
    target.DomainBreak = source.DomainBreak;
    target.Break = source.Break;
    target.State = source.State;
}

// Name, characters, tag and pronunciations of `source` into the empty word `target`, in that
// order, stopping at the first failure.
int32_t CopyWordMembers(WordItem& target, const WordItem& source) {
    OwnedText copy;
    if (const int32_t copied = CopyText(source.Name, copy); copied != 0) return copied;
    target.Name = copy.release();
    if (const int32_t split = target.SplitChars(nullptr); split != 0) return split;
    if (source.Written != nullptr) {
        if (const int32_t copied = CopyText(source.Written, copy); copied != 0) return copied;
        target.Written = copy.release();
    }
    if (const int32_t copied = CopyText(source.POS, copy); copied != 0) return copied;
    target.POS = copy.release();
    target.Pron.reset(new (std::nothrow) PronList);
    if (!target.Pron) return 2;
    if (!source.Pron) return 1;
    const int32_t count = source.Pron->Count;
    if (count < 0) return 16;
    std::unique_ptr<WordPron[]> items(new (std::nothrow) WordPron[count]);
    if (!items) return 2;
    const int32_t copied = CopySyllables(source.Pron->Items, count, items.get());
    if (copied != 0) return copied;
    target.Pron->Items = items.release();
    target.Pron->Count = count;
    return 0;
}

}  // namespace

int32_t WordItem::CopyFrom(const WordItem* source, int32_t* status, bool lenient) {
    if (source == nullptr) return ReportStatus(status, 1);
    if (source == this) return ReportStatus(status, 0);
    Release();
    SAYAS_FIRST = 0;
    const int32_t copied = CopyWordMembers(*this, *source);
    if (copied == 0 || lenient) {
        if (copied != 0) Pron.reset();
        TakeWordSettings(*this, *source);
        return ReportStatus(status, 0);
    }
    Release();
    CharCount = 0;
    return ReportStatus(status, copied);
}

int32_t WordItem::TakeFrom(WordItem* source, int32_t* status) {
    if (source == nullptr) return ReportStatus(status, 1);
    if (source == this) return ReportStatus(status, 0);
    Release();
    SAYAS_FIRST = 0;
    // The checks of a strict copy, in its order, before anything is taken; a refusal gives the
    // source its text back.
    const auto fail = [this, source, status](int32_t code) {
        std::swap(Name, source->Name);
        Release();
        CharCount = 0;
        return ReportStatus(status, code);
    };
    std::swap(Name, source->Name);
    if (const int32_t split = SplitChars(nullptr); split != 0) return fail(split);
    int32_t refused = 0;
    if (!source->Pron) {
        refused = 1;
    } else if (source->Pron->Count < 0) {
        refused = 16;
    } else {
        refused = CheckMovableSyllables(source->Pron->Items, source->Pron->Count);
    }
    if (refused != 0) return fail(refused);
    // A copy of no syllables still has its (empty) array.
    if (source->Pron->Items == nullptr) {
        source->Pron->Items = new (std::nothrow) WordPron[0];
        if (source->Pron->Items == nullptr) return fail(2);
    }
    source->ReleaseCharArrays();
    source->CharCount = 0;
    std::swap(Written, source->Written);
    std::swap(POS, source->POS);
    Pron = std::move(source->Pron);
    TakeWordSettings(*this, *source);
    return ReportStatus(status, 0);
}

int32_t WordItem::Merge(const WordItem* following, int32_t* status) {
    return MergeWith(following, nullptr, status);
}

int32_t WordItem::MergeTaking(WordItem* following, int32_t* status) {
    WordPron* movable = following != nullptr && following->Pron ? following->Pron->Items : nullptr;
    return MergeWith(following, movable, status);
}

// `movable`, when not null, is `following`'s syllables, which move instead of being copied.
int32_t WordItem::MergeWith(const WordItem* following, WordPron* movable, int32_t* status) {
    if (following == nullptr || !Pron || Name == nullptr || following->Name == nullptr ||
        !following->Pron) {
        return ReportStatus(status, 1);
    }
    const PronList& ours = *Pron;
    const PronList& theirs = *following->Pron;
    if (ours.Count < 0 || theirs.Count < 0) return ReportStatus(status, 16);

    // Build every part aside first, so a failure leaves this word untouched.
    const std::size_t our_bytes = std::strlen(Name);
    const std::size_t their_bytes = std::strlen(following->Name);
    WordItem joined;
    joined.Name = static_cast<char*>(std::malloc(our_bytes + their_bytes + 1));
    if (joined.Name == nullptr) return ReportStatus(status, 2);
    std::memcpy(joined.Name, Name, our_bytes);
    std::memcpy(joined.Name + our_bytes, following->Name, their_bytes + 1);
    // The characters of both words as they stand, unless either was not split whole.
    if (!JoinChars(*this, *following, joined, our_bytes + their_bytes)) {
        if (const int32_t split = joined.SplitChars(nullptr); split != 0) {
            return ReportStatus(status, split);
        }
    }
    if (Written != nullptr || following->Written != nullptr) {
        const std::string written = std::string(WrittenName()) + following->WrittenName();
        if (const int32_t copied = joined.SetWritten(written.c_str()); copied != 0) {
            return ReportStatus(status, copied);
        }
    }

    OwnedText pos;
    if (const int32_t copied = CopyText(following->POS, pos); copied != 0) {
        return ReportStatus(status, copied);
    }

    const int64_t total = int64_t{ours.Count} + theirs.Count;
    if (total > INT32_MAX) return ReportStatus(status, 16);
    std::unique_ptr<WordPron[]> items(new (std::nothrow) WordPron[total]);
    if (!items) return ReportStatus(status, 2);
    // Our syllables move into the new array instead of being copied; a syllable a copy would
    // refuse still fails the merge, with the status of that copy.
    if (const int32_t refused = CheckMovableSyllables(ours.Items, ours.Count); refused != 0) {
        return ReportStatus(status, refused);
    }
    if (movable != nullptr) {
        if (const int32_t refused = CheckMovableSyllables(theirs.Items, theirs.Count);
            refused != 0) {
            return ReportStatus(status, refused);
        }
    } else if (const int32_t copied =
                   CopySyllables(theirs.Items, theirs.Count, items.get() + ours.Count);
               copied != 0) {
        return ReportStatus(status, copied);
    }
    for (int32_t i = 0; i < ours.Count; ++i) MoveSyllable(ours.Items[i], items[i]);
    if (movable != nullptr) {
        for (int32_t i = 0; i < theirs.Count; ++i) MoveSyllable(movable[i], items[ours.Count + i]);
    }

    // Commit. `joined` takes our old text and releases it when it goes.
    std::swap(Name, joined.Name);
    std::swap(CharCount, joined.CharCount);
    std::swap(CharTexts, joined.CharTexts);
    std::swap(Text16, joined.Text16);
    std::swap(Chars16, joined.Chars16);
    std::swap(Written, joined.Written);
    if (pos) {
        std::free(POS);
        POS = pos.release();
    }
    Pron->Clear();
    Pron->Items = items.release();
    Pron->Count = static_cast<int32_t>(total);
    TakeWordSettings(*this, *following);
    return ReportStatus(status, 0);
}

const SyllableItem* FindSyllable(const LanguagePhoneSet* set, const char* name, int32_t* status) {
    if (name == nullptr) {
        ReportStatus(status, 1);
        return nullptr;
    }
    ReportStatus(status, 0);
    if (set == nullptr || set->Phones == nullptr) return nullptr;
    for (int32_t i = 0; i < set->Count; ++i) {
        const SyllableItem& phone = set->Phones[i];
        // The first bytes first: most names differ there.
        if (phone.Name != nullptr && phone.Name[0] == name[0] && std::strcmp(phone.Name, name) == 0)
            return &phone;
    }
    return nullptr;
}

int32_t MakePronFromSyllables(WordPron* syllable, const SyllableItem* entries, int32_t first,
                              int32_t last, int32_t* status) {
    if (syllable == nullptr || first < 0 || int64_t{last} < int64_t{first} - 1) {
        return ReportStatus(status, 1);
    }
    const int64_t count = int64_t{last} - first + 1;
    if (count > 0 && entries == nullptr) return ReportStatus(status, 1);

    delete[] syllable->phone_list;
    syllable->phone_count = 0;
    syllable->phone_list = new (std::nothrow) SyllableItem[count];
    if (syllable->phone_list == nullptr) return ReportStatus(status, 2);
    syllable->phone_count = static_cast<int32_t>(count);

    std::string joined;
    for (int32_t i = 0; i < syllable->phone_count; ++i) {
        const SyllableItem& phone = entries[first + i];
        if (i > 0) joined += ' ';
        if (phone.Name != nullptr) joined += phone.Name;
        if (phone.CarriesTone != 0) joined += std::to_string(syllable->tone);
        const int32_t copied = syllable->phone_list[i].CopyFrom(&phone, nullptr);
        if (copied != 0) return ReportStatus(status, copied);
    }
    return syllable->SetText(joined.c_str(), status);
}
