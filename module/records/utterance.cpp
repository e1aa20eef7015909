/*
 * Groups an utterance's flat word list into phrase groups, phrases and their words, judged by each
 * word's Break, and frees both forms. BuildProsodyStructure counts the phrases first, then fills
 * arrays of exactly that size through FillPhrase. The phrases own copies, so a later change to
 * Words reaches them only when the structure is built again.
 */
#include "module/records/utterance.h"

#include <new>

#include "module/records/record_status.h"

WordList::~WordList() { Clear(); }

void WordList::Clear() {
    Count = 0;
    delete[] Items;
    Items = nullptr;
}

Phrase::~Phrase() { delete[] Items; }

PhraseGroup::~PhraseGroup() { delete[] Items; }

Utterance::~Utterance() {
    // Takes the whole tree with it: each group deletes its phrases and each phrase its words.
    delete[] PhraseGroups;
    PhraseGroups = nullptr;
    PhraseGroupCount = 0;
    Words.Clear();
}

namespace {

// Break 4 closes both levels, so a group cannot end inside a phrase.
bool ClosesPhrase(const WordItem& word) { return word.Break == 3 || word.Break == 4; }
bool ClosesGroup(const WordItem& word) { return word.Break == 4; }

// Strict copies of words[first..last] into `phrase`; the first failure ends the copying.
int32_t FillPhrase(Phrase& phrase, const WordItem* words, int32_t first, int32_t last) {
    const int32_t count = last - first + 1;
    phrase.Items = new (std::nothrow) WordItem[count];
    if (phrase.Items == nullptr) return 2;
    phrase.Count = count;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t copied = phrase.Items[i].CopyFrom(&words[first + i], nullptr, false);
        if (copied != 0) return copied;
    }
    return 0;
}

}  // namespace

int32_t BuildProsodyStructure(Utterance* utterance, int32_t* status) {
    if (utterance == nullptr || utterance->Words.Items == nullptr || utterance->Words.Count < 1) {
        return 0;
    }
    const WordItem* words = utterance->Words.Items;
    const int32_t n = utterance->Words.Count;
    // Makes the last word close the last phrase and group. Breaks 1, 3, 1, 4, 2 become 1, 3, 1, 4,
    // 4: phrases of 2, 2 and 1 words, in groups of 2 and 1 phrases. Left at 2, the last word would
    // index a group that was not counted.
    utterance->Words.Items[n - 1].Break = 4;

    // Counting pass: phrases per group; the forced final 4 closes the last group.
    std::vector<int32_t> phrases_per_group;
    int32_t phrases = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (ClosesPhrase(words[i])) ++phrases;
        if (ClosesGroup(words[i])) {
            phrases_per_group.push_back(phrases);
            phrases = 0;
        }
    }

    delete[] utterance->PhraseGroups;
    utterance->PhraseGroupCount = 0;
    utterance->PhraseGroups = new (std::nothrow) PhraseGroup[phrases_per_group.size()];
    if (utterance->PhraseGroups == nullptr) return ReportStatus(status, 2);
    utterance->PhraseGroupCount = static_cast<int32_t>(phrases_per_group.size());

    int32_t result = 0;
    int32_t syllables = 0;
    int32_t start = 0;  // first word of the current phrase
    int32_t group = 0;
    int32_t closed = 0;  // phrases closed in the current group
    for (int32_t i = 0; i < n; ++i) {
        if (words[i].Pron) syllables += words[i].Pron->Count;
        PhraseGroup& current = utterance->PhraseGroups[group];
        if (current.Items == nullptr) {
            current.Items = new (std::nothrow) Phrase[phrases_per_group[group]];
            if (current.Items == nullptr) {
                result = 2;
                break;
            }
        }
        if (ClosesPhrase(words[i])) {
            const int32_t copied = FillPhrase(current.Items[closed], words, start, i);
            // The first failure is the one reported, but a failed copy does not stop the walk, so
            // the later groups are still filled and their syllables counted.
            if (result == 0) result = copied;
            ++closed;
            start = i + 1;
        }
        if (ClosesGroup(words[i])) {
            current.Count = closed;
            closed = 0;
            ++group;
        }
    }
    utterance->SyllableCount = syllables;
    return ReportStatus(status, result);
}
