// The CRF lattice segmentation of one chunk. Stretches that one candidate word covers alone are
// taken as they are; the others (regions) go to a best-path search in which each candidate word
// is scored as the tag sequence S or B I... E over its units. Only the B and S nodes of a
// position start words: (p, B) is entered by paths whose word at p is longer than one unit,
// (p, S) by those whose word at p has one unit, and (n, S) ends every path.
#include <algorithm>
#include <memory>

#include "common/messages.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"

namespace ws {

namespace {

using vex_crf::LatticeNode;

// Sets one entry context's record of the last word into position p.
void SetEntry(UnigramSegmenterContext& entries, int p, int32_t wordId, int32_t property,
              WordPosition* match) {
    entries.wordIds[size_t(p)] = uint32_t(wordId);
    entries.properties[size_t(p)] = property;
    entries.matches[size_t(p)] = match;
}

// The entry's own position p receives a copy of a match record, which it then points to.
void SetOwnMatch(UnigramSegmenterContext& entries, int p, uint8_t length, const regnode& record) {
    WordPosition& own = entries.positions[size_t(p)];
    own.length = length;
    // The record is allocated once for the slot and then overwritten in place. Copying lets
    // callers pass a local, as the recognizer loop does with `fresh`.
    if (own.matchRecord == nullptr) own.matchRecord = std::make_unique<regnode>();
    *own.matchRecord = record;
    // SetEntry writes the match pointer too, so a caller needs to run it before this function; the
    // other order would lose the copy just made.
    entries.matches[size_t(p)] = &own;
}

}  // namespace

// Brings the local scores up to position q and returns at once when they are there already, so
// UpdatePath may ask again for overlapping words. With lastScoredPosition 4, a call for 6 scores 5
// and 6, and a later call for 5 does nothing. latticeSegment moves lastScoredPosition forward to
// skip positions that need no scores.
void VexTokenizerImp::ScoreUpTo(vex_crf::Lattice& lattice, WordSegmentInput& input, int q) {
    // Positions are scored in increasing order: that order drives the feature cache's window.
    while (lattice.lastScoredPosition < q) {
        const int p = lattice.lastScoredPosition + 1;
        mFeatureScore->GetStateFeatureScore(&input, p, lattice.Node(p, 0), lattice.tagCount,
                                            mCrfModel.get());
        lattice.lastScoredPosition = p;
    }
}

void VexTokenizerImp::ComputePathWeightCrf(vex_crf::Lattice& lattice, WordSegmentInput& input,
                                           int s, int e, double& toB, double& toS) {
    const int n = lattice.positionCount - 1;
    // A word that ends on the last unit has no next tag, so it pays no transition out.
    const bool last = e == n - 1;
    ScoreUpTo(lattice, input, e);
    if (s == e) {
        const double a = lattice.Node(s, mTagS)->localScore;
        toB += last ? a : a + Trans(mTagS, mTagB);
        toS += last ? a : a + Trans(mTagS, mTagS);
        toB += lattice.Node(s, mTagS)->score;
        toS += lattice.Node(s, mTagS)->score;
        return;
    }
    double word = lattice.Node(s, mTagB)->localScore +
                  (e == s + 1 ? Trans(mTagB, mTagE) : Trans(mTagB, mTagI));
    // Empty for a two-unit word, whose single transition B to E was already taken above.
    for (int q = s + 1; q < e; ++q) {
        word += lattice.Node(q, mTagI)->localScore +
                (q < e - 1 ? Trans(mTagI, mTagI) : Trans(mTagI, mTagE));
    }
    word += lattice.Node(e, mTagE)->localScore;
    // The entry score already contains the transition into B at s, added when the previous word
    // was relaxed, so it is not added again here.
    const double entry = lattice.Node(s, mTagB)->score;
    toB += word + (last ? 0.0 : Trans(mTagE, mTagB)) + entry;
    toS += word + (last ? 0.0 : Trans(mTagE, mTagS)) + entry;
}

// Offers the word s..e to the nodes at e + 1 and returns what changed: 0 nothing, 1 the S node, 2
// the B node, 3 both. Codes 4 (S), 5 (B) and 6 (both) mean that the same span already holds the
// node, so a caller has just the property left to update. kForced overwrites both nodes without
// comparing.
int VexTokenizerImp::UpdatePath(vex_crf::Lattice& lattice, WordSegmentInput& input, int s, int e,
                                float, PathMode mode) {
    const int n = lattice.positionCount - 1;
    const bool last = e == n - 1;
    LatticeNode* entry = lattice.Node(s, s == e ? mTagS : mTagB);
    LatticeNode* intoS = lattice.Node(e + 1, mTagS);
    LatticeNode* intoB = lattice.Node(e + 1, mTagB);
    if (mode == PathMode::kForced) {
        const int tag = s == e ? mTagS : mTagE;
        // The word's own local scores are left out. Each path crosses a forced word, so they would
        // shift both nodes by the same amount and change no later comparison.
        intoS->score = entry->score + (last ? 0.0 : Trans(tag, mTagS));
        intoB->score = entry->score + (last ? 0.0 : Trans(tag, mTagB));
        intoS->prev = intoB->prev = entry;
        return 3;
    }
    const auto fromS = [&](const LatticeNode* node) {
        return node->prev != nullptr && PositionOf(lattice, node->prev) == s;
    };
    // A predecessor at s means that an earlier candidate with this very span won the node. Trying
    // again would give the same weight, and a node that span lost then has since kept or raised
    // its score, so returning early misses nothing.
    if (fromS(intoS)) return fromS(intoB) ? 6 : 4;
    if (fromS(intoB)) return 5;
    double toB = 0, toS = 0;
    ComputePathWeightCrf(lattice, input, s, e, toB, toS);
    if (last) {
        // No word follows a last candidate, so (n, B) is no real node: comparing against it would
        // let every later, worse candidate take (n, S).
        if (toS > intoS->score) {
            intoS->score = toS;
            intoS->prev = entry;
            // Code 3 makes the caller fill both entry contexts, though just (n, S) was scored; the
            // backtrack starts at (n, S) and so reads the S context there.
            return 3;
        }
        return 0;
    }
    // The comparison is strict, so on equal weights the earlier candidate stays. The caller walks
    // starts from left to right, so that is the word that begins further left.
    if (toS > intoS->score) {
        intoS->score = toS;
        intoS->prev = entry;
        if (toB > intoB->score) {
            intoB->score = toB;
            intoB->prev = entry;
            return 3;
        }
        return 1;
    }
    if (toB > intoB->score) {
        intoB->score = toB;
        intoB->prev = entry;
        return 2;
    }
    return 0;
}

// Segments state->matchText into segmentResult.nodes in three passes: a scan that closes stretches
// and forces or searches them, a backtrack from the end, and a pass that restores split dictionary
// words. The newWordBuffers must be filled beforehand. False means a missing part, a failed
// initialisation or no complete path; in the last case some nodes may already be written.
bool VexTokenizerImp::latticeSegment(TokenizeContext* state, const void* context) {
    if (state == nullptr || mCrfModel == nullptr || mCoreDict == nullptr ||
        state->latticeContext() == nullptr) {
        PrintOutLine("lattice invalid null pointer parameter!");
        return false;
    }
    WordLatticeContext& work = *state->latticeContext();
    const int n = int(state->length);
    const uint16_t* text = state->matchText;
    UnigramSegmenterContext& sEntries = work.sEntries;
    UnigramSegmenterContext& bEntries = work.bEntries;
    WordSegmentInput& input = work.input;
    vex_crf::Lattice& lattice = work.lattice;
    // Entries are indexed by the position after a word, so index n is used as well as 0 to n - 1.
    if (!sEntries.init(n) || !bEntries.init(n)) {
        PrintOutLine("init _pWordLatticeContext failed!");
        return false;
    }
    if (input.Init(text, n) != 0) {
        PrintOutLine("lattice init input failed!");
        return false;
    }
    if (input.cache.Init(mCrfModel.get(), mCrfModel->contextCount(), text, n, true) < 0) {
        PrintOutLine("lattice Cache init error");
        return false;
    }
    const int tags = mCrfModel->tagCount();
    // The extra position n holds the end node (n, S).
    if (lattice.InitLattice(n + 1, tags) != 0) {
        PrintOutLine("lattice init lattice failed!");
        return false;
    }
    // No word precedes position 0, so a first word of one unit and a longer one start level.
    for (int t = 0; t < tags; ++t) lattice.Node(0, t)->score = 0;

    // The cast is unchecked: a non-null `context` has to point to a DATDict.
    const auto* user = static_cast<const DATDict*>(context);
    const CoreDictImpl* dict = mCoreDict->getCoreDict();
    std::vector<NewWordBuffer>& buffers = state->newWordBuffers;
    std::vector<uint16_t>& candidateEnd = input.candidateEnd;
    std::vector<int32_t>& candidateId = input.candidateId;
    const auto cls = [this, text](int p) { return mCharClass[text[p]]; };
    // Sets the entries of the context(s) that an update code names.
    const auto receive = [&](int code, int p, int32_t id, int32_t property, WordPosition* match) {
        if (code == 1 || code == 3) SetEntry(sEntries, p, id, property, match);
        if (code == 2 || code == 3) SetEntry(bEntries, p, id, property, match);
    };
    const auto receiveProperty = [&](int code, int p, int32_t property) {
        if (code == 4 || code == 6) sEntries.properties[size_t(p)] = property;
        if (code == 5 || code == 6) bEntries.properties[size_t(p)] = property;
    };

    TrieBase::MatchInfo matches[kMaxMatches];
    int regionStart = 0;
    int furthest = -999;
    int32_t startProperty = 0;
    WordPosition* startMatch = nullptr;
    // `furthest` is the last unit reached by the longest candidates seen so far. When it equals m,
    // none of them crosses the border after m and the stretch regionStart..m is closed. With
    // candidate ends 1, 3, 2, 3 for positions 0 to 3, the stretch closes at m = 3; the candidate
    // at 0 ends at 1, so 0..3 is searched as a region.
    for (int m = 0; m < n; ++m) {
        int length = 0;
        int32_t id = dict->matchLongest(text + m, n - m, &length, user);
        // An overlong match is dropped whole, not shortened to the limit.
        if (id <= 0 || length > kMaxWordUnits) {
            id = -1;
            length = 0;
        }
        for (NewWordBuffer& buffer : buffers) {
            if (!buffer.hasWords) continue;
            WordPosition& position = buffer.positions[size_t(m)];
            const int found = position.length;
            // A longer buffer word displaces the dictionary word, and id -1 keeps the last pass
            // from restoring it. Property and match are kept just for the stretch's first word,
            // the one a forced step would take.
            if (found > length) {
                length = found;
                id = -1;
                if (m == regionStart) {
                    // The key is stored in place of a type; the forced branch compares it with
                    // kRecognizerBufferKey.
                    startProperty = int32_t(buffer.key);
                    startMatch = &position;
                }
            } else if (m == regionStart && found == length && found != 0 &&
                       position.matchRecord != nullptr) {
                int32_t type = position.matchRecord->type;
                if (buffer.key == kRecognizerBufferKey) type &= ~3;
                startProperty |= type;
            }
        }
        if (length == 0) {
            length = 1;
            id = -1;
        }
        // A buffer word may reach past the text, so it is clipped to the units left.
        length = std::min(length, n - m);
        // A candidate never ends between the halves of a pair, as in the dictionary walk.
        if (SplitsPair(text, m + length, n)) {
            // Growing by one takes in the whole pair, so an unmatched pair goes from length 1 to
            // 2; at the length limit the word gives up the high half instead. The span is no
            // longer the one that was matched, hence id -1.
            length += length < kMaxWordUnits ? 1 : -1;
            id = -1;
        }
        candidateId[size_t(m)] = id;
        candidateEnd[size_t(m)] = uint16_t(m + length - 1);
        furthest = std::max(furthest, m + length - 1);
        if (furthest != m) continue;

        // The first candidate covers the whole stretch, so no search is needed.
        if (candidateEnd[size_t(regionStart)] == m) {
            UpdatePath(lattice, input, regionStart, m, 0, PathMode::kForced);
            // The next word may enter through either node, so both contexts need the record.
            for (UnigramSegmenterContext* entries : {&bEntries, &sEntries}) {
                const int32_t wordId = candidateId[size_t(regionStart)];
                const regnode* record =
                    startMatch != nullptr ? startMatch->matchRecord.get() : nullptr;
                if (record != nullptr && startProperty == int32_t(kRecognizerBufferKey)) {
                    SetEntry(*entries, m + 1, wordId,
                             entries->properties[size_t(m + 1)] | (record->type & ~3), nullptr);
                    SetOwnMatch(*entries, m + 1, uint8_t(record->length), *record);
                } else if (record != nullptr) {
                    // This points into the buffer itself, so the buffers must stay unchanged until
                    // the backtrack has copied the record.
                    SetEntry(*entries, m + 1, wordId, startProperty, startMatch);
                } else {
                    SetEntry(*entries, m + 1, wordId, startProperty, nullptr);
                }
            }
        } else {
            // Bring the feature cache up to the region, then score the region afresh.
            const int r = regionStart;
            const int scored = lattice.lastScoredPosition;
            // At most the four positions before the region are looked up. For r = 10, a last
            // scored position of 2 gives 6 to 9, and 7 gives 8 and 9. The unit passed lies two
            // ahead of q, or is 0 past the end.
            for (int q = scored < r - 5 ? r - 4 : scored + 1; q <= r - 1; ++q)
                input.cache.Lookup(q + 2 < n ? text[q + 2] : 0, q, n);
            // ScoreUpTo now starts at r, so the units of forced words are not scored.
            lattice.lastScoredPosition = r - 1;
            // Starts go from left to right, so the paths into k are final before a word leaves k.
            for (int k = r; k <= m; ++k) {
                // No word starts or ends between the halves of a pair.
                if (SplitsPair(text, k, n)) continue;
                const int characterUnits = CharacterUnits(text, k, n);
                bool oneCharacterWord = false;
                // Inside a run of units that share a class bit no dictionary word may start; the
                // one-character fallback below still applies.
                if (!(k > 0 && (cls(k) & cls(k - 1)) != 0)) {
                    // matchAll counts in bytes, two to a unit: a lastByte of 3 means a word of two
                    // units. Its result is clamped below to the size of `matches`.
                    const int found = dict->matchAll(reinterpret_cast<const char*>(text + k),
                                                     2 * (n - k), matches, kMaxMatches, user);
                    for (int i = std::min(found, kMaxMatches) - 1; i >= 0; --i) {
                        const int units = (matches[i].lastByte + 1) / 2;
                        if (units < 1 || units > kMaxWordUnits || k + units > n ||
                            SplitsPair(text, k + units, n)) {
                            continue;
                        }
                        const int e = k + units - 1;
                        const uint8_t c = cls(e);
                        // A class-2 run also holds together across one '.': the word is dropped
                        // when '.' follows it and the unit after that has class 2. The test e + 1
                        // < n - 1 keeps e + 2 inside the text.
                        if (c != 0 && e + 1 < n &&
                            ((cls(e + 1) & c) != 0 ||
                             (c == 2 && text[e + 1] == '.' && e + 1 < n - 1 && cls(e + 2) == 2))) {
                            continue;  // it would end inside a letter or digit run
                        }
                        if (units == characterUnits) oneCharacterWord = true;
                        receive(UpdatePath(lattice, input, k, e, 0, PathMode::kRelax), e + 1,
                                matches[i].value, 0, nullptr);
                    }
                }
                // Without this word a position that the dictionary does not serve could have no
                // way onward, and the backtrack might find no path.
                if (!oneCharacterWord) {
                    const int e = k + characterUnits - 1;
                    receive(UpdatePath(lattice, input, k, e, 0, PathMode::kRelax), e + 1, -1, 0,
                            nullptr);
                }
                for (NewWordBuffer& buffer : buffers) {
                    if (!buffer.hasWords) continue;
                    WordPosition& position = buffer.positions[size_t(k)];
                    const regnode* record = position.matchRecord.get();
                    if (position.length == 0 || record == nullptr) continue;
                    if (buffer.key != kRecognizerBufferKey) {
                        const int e = std::min(k + int(position.length), n) - 1;
                        if (SplitsPair(text, e + 1, n)) continue;
                        const int code = UpdatePath(lattice, input, k, e, 0, PathMode::kRelax);
                        // At most one of the two calls acts: codes 1 to 3 store a full record,
                        // while 4 to 6 replace just the property of a span already there and keep
                        // its word id and match.
                        receive(code, e + 1, -1, record->type, &position);
                        receiveProperty(code, e + 1, record->type);
                        continue;
                    }
                    // A recognizer record lists several alternative words from the same start;
                    // each is offered on its own, and the count is clamped to the arrays' size.
                    const int count = std::min(record->count, regnode::kMaxEntries);
                    for (int a = 0; a < count; ++a) {
                        const int units = record->lengths[a];
                        if (units < 1 || units > kMaxWordUnits || k + units > n ||
                            SplitsPair(text, k + units, n)) {
                            continue;
                        }
                        const int32_t type = record->types[a];
                        const int code =
                            UpdatePath(lattice, input, k, k + units - 1, 0, PathMode::kRelax);
                        // The shared record describes the whole list, so the chosen alternative
                        // gets a record of its own with just its type and length.
                        regnode fresh;
                        fresh.type = type;
                        fresh.length = units;
                        for (UnigramSegmenterContext* entries : {&sEntries, &bEntries}) {
                            const bool takes = entries == &sEntries ? (code == 1 || code == 3)
                                                                    : (code == 2 || code == 3);
                            if (!takes) continue;
                            SetEntry(*entries, k + units, -1, type & ~3, nullptr);
                            SetOwnMatch(*entries, k + units, uint8_t(units), fresh);
                        }
                        receiveProperty(code, k + units, type & ~3);
                    }
                }
            }
        }
        regionStart = m + 1;
        startProperty = 0;
        startMatch = nullptr;
    }

    // Backtrack from the end into the word nodes.
    std::vector<WordNode>& nodes = state->segmentResult.nodes;
    LatticeNode* node = lattice.Node(n, mTagS);
    for (int end = n; end > 0;) {
        LatticeNode* from = node->prev;
        if (from == nullptr) return false;
        const int start = PositionOf(lattice, from);
        // The tag of the node entered tells which context describes the word that ends here.
        UnigramSegmenterContext& entries = node->tag == mTagB ? bEntries : sEntries;
        WordNode& word = nodes[size_t(start)];
        word.length = uint8_t(end - start);
        word.property = uint32_t(entries.properties[size_t(end)]);
        const WordPosition* match = entries.matches[size_t(end)];
        if (match != nullptr && match->matchRecord != nullptr) {
            if (word.matchRecord == nullptr) word.matchRecord = std::make_unique<regnode>();
            *word.matchRecord = *match->matchRecord;
        } else {
            // A record left in this node from earlier use would otherwise pass for this word's.
            word.matchRecord.reset();
        }
        // Length 0 marks a unit where no word starts; the pass below relies on it.
        for (int q = start + 1; q < end; ++q) nodes[size_t(q)].length = 0;
        node = from;
        end = start;
    }

    // Give back the dictionary words that the path split inside a group of words.
    int groupStart = 0;
    int groupEnd = -1;
    for (int j = 0; j < n;) {
        // A group is judged when the first word after it is reached. If the path has words 0..1
        // and 2..3 and a dictionary word covers 0..3, node 0 gets length 4. Node 2 keeps its
        // length, so readers must step from word to word by length.
        if (j > groupEnd) {
            const int i = groupStart;
            if (i < groupEnd && candidateEnd[size_t(i)] == groupEnd &&
                nodes[size_t(i)].length != groupEnd - i + 1 && candidateId[size_t(i)] > 0) {
                nodes[size_t(i)].length = uint8_t(groupEnd - i + 1);
                nodes[size_t(i)].property = 0;
                nodes[size_t(i)].matchRecord.reset();
            }
            groupStart = j;
        }
        // At least 1, so that j moves on.
        const int length = std::max<int>(nodes[size_t(j)].length, 1);
        int wordEnd = j + length - 1;
        const int longest = candidateEnd[size_t(j)];
        // The longest candidate widens the group just when it ends at a word border of the path or
        // at the end of the text; one that ends inside a chosen word is ignored.
        if (longest + 1 >= n || nodes[size_t(longest + 1)].length != 0)
            wordEnd = std::max(wordEnd, longest);
        groupEnd = std::max(groupEnd, wordEnd);
        j += length;
    }
    return true;
}

}  // namespace ws
