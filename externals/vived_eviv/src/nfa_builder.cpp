// Loading and searching the DFA file.
#include "externals/vived_eviv/src/nfa_builder.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "common/messages.h"
#include "externals/vived_eviv/src/byte_read.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/gfile.h"

namespace ws {

namespace {

// Dense rows cost states x classes x 2 bytes; a damaged file must not ask for more than this.
constexpr uint64_t kMaxRowBytes = uint64_t(256) << 20;
constexpr int64_t kMaxStates = 65536;  // targets are stored in 16 bits

}  // namespace

CNFABuilder::CNFABuilder() = default;

// Handlers given to addHandler are not deleted here: releaseDFA only forgets the pointers, so
// whoever added them still owns them.
CNFABuilder::~CNFABuilder() {
    releaseDFA();
    Release();
}

// Scans down from bit 30, the highest bit a positive int can have, and returns at the first one
// set. A mask of several types is reduced to its highest: 0x2800 gives 0x2000.
int CNFABuilder::normalize(int value) {
    if (value <= 0) return 0;
    for (int bit = 30; bit >= 0; --bit) {
        if (value & (1 << bit)) return 1 << bit;
    }
    return 0;
}

uint16_t CNFABuilder::ToUni(const char* text, int& count) {
    return EncodeConverter::toUni(text, &count);
}

int CNFABuilder::Init(const char* path, std::set<int>& typeSet) {
    return LoadFileToDFA(path, typeSet);
}

// Reads the file twice: the first pass checks the extent of the records and numbers the character
// classes, the second fills the rows. The old automaton is dropped first, so after a failure
// searches return -1. The release also clears the handlers, so addHandler must be called after
// loading. typeSet is changed only once the whole file has been accepted.
int CNFABuilder::LoadFileToDFA(const char* path, std::set<int>& typeSet) {
    releaseDFA();
    // One entry for each uint16 value, so a search can index by any unit without a range check.
    // Class 0 stays for units that no transition mentions, and its column in every row remains 0.
    charClass_.assign(65536, 0);
    classCount_ = 0;
    try {
        GMMap mapping;
        const auto* data = static_cast<const char*>(mapping.MapFile(path, kMaxDfaBytes));
        if (data == nullptr) return -1;
        const size_t size = mapping.Length();
        const auto refuse = [path](size_t where, const std::string& what) {
            RefuseContent(path, where, what);
            return -1;
        };
        // The header: (start state, group key) pairs ended by -1; a -1 inside a pair is refused,
        // since the records would then be found elsewhere.
        size_t at = 0;
        for (;;) {
            if (at + 4 > size)
                return refuse(at, "the file ends before the -1 that ends its header");
            const int32_t first = ReadAt<int32_t>(data + at);
            if (first == -1) break;
            if (at + 8 > size) return refuse(at, "the file ends inside a start state's pair");
            if (ReadAt<int32_t>(data + at + 4) == -1)
                return refuse(at + 4, "a start state has -1 for its group key");
            startStates_.push_back(first);
            groupKeys_.push_back(ReadAt<int32_t>(data + at + 4));
            at += 8;
        }
        // Steps over the closing -1. One pair makes a header of 8 + 4 bytes, so the records start
        // at byte 12.
        const size_t recordsStart = at + 4;

        // First pass: classes in the order the units are met, and the records' extent.
        int64_t records = 0;
        const auto stateName = [](int64_t index) { return "state " + std::to_string(index); };
        // The checks below keep `at` from passing `size`, so the unsigned `size - at` cannot wrap.
        // A file with nothing after its header gives no records and still loads, but searches then
        // return -1.
        for (at = recordsStart; at < size; ++records) {
            if (size - at < 12) {
                return refuse(at, "the file ends inside the 12-byte head of " + stateName(records));
            }
            const int32_t n = ReadAt<int32_t>(data + at + 8);
            if (n < 0) {
                return refuse(at + 8,
                              stateName(records) + " has " + std::to_string(n) + " transitions");
            }
            // A transition takes 6 bytes, 2 for the unit and 4 for the target. The product is made
            // in 64 bits so that a huge count cannot wrap round and pass the check.
            if (uint64_t(n) * 6 > size - at - 12) {
                return refuse(at, stateName(records) + "'s " + std::to_string(n) +
                                      " transitions need " + std::to_string(6 * uint64_t(n)) +
                                      " bytes, " + std::to_string(size - at - 12) + " remain");
            }
            for (int32_t i = 0; i < n; ++i) {
                uint16_t ch;
                std::memcpy(&ch, data + at + 12 + 6 * size_t(i), 2);
                if (charClass_[ch] == 0) charClass_[ch] = uint16_t(++classCount_);
            }
            at += 12 + 6 * size_t(n);
        }
        if (records > kMaxStates) {
            return refuse(recordsStart, "it has " + std::to_string(records) +
                                            " states, more than " + std::to_string(kMaxStates));
        }
        // The added column is class 0. For example, 1000 states over 100 classes need 1000 x 101 x
        // 2 = 202000 bytes. The check comes before any row is allocated.
        if (uint64_t(records) * (uint64_t(classCount_) + 1) * 2 > kMaxRowBytes) {
            return refuse(recordsStart, "its " + std::to_string(records) + " states over " +
                                            std::to_string(classCount_) +
                                            " character classes need more than " +
                                            std::to_string(kMaxRowBytes >> 20) + " MiB of tables");
        }

        // Second pass: the states with their rows; every target must be a state.
        std::vector<State> states(static_cast<size_t>(records));
        std::set<int> types;
        at = recordsStart;
        // Reads the same bytes as the first pass, so the counts need no second check. The rows go
        // into a local vector, which leaves states_ empty if a bad target is found halfway.
        for (State& state : states) {
            state.nodeId = ReadAt<int32_t>(data + at);
            state.nodeType = ReadAt<int32_t>(data + at + 4);
            const int32_t n = ReadAt<int32_t>(data + at + 8);
            if (state.nodeType > 0) types.insert(normalize(state.nodeType));
            state.row.assign(size_t(classCount_) + 1, 0);
            for (int32_t i = 0; i < n; ++i) {
                const char* transition = data + at + 12 + 6 * size_t(i);
                uint16_t ch;
                std::memcpy(&ch, transition, 2);
                const int32_t target = ReadAt<int32_t>(transition + 2);
                // This check lets the search follow targets without testing them. Together with
                // the limit on states it also makes the cast to 16 bits below lossless.
                if (target < 0 || target >= records) {
                    return refuse(size_t(transition + 2 - data),
                                  "a transition of " + stateName(&state - states.data()) +
                                      " leads to state " + std::to_string(target) +
                                      ", but the file has " + std::to_string(records) + " states");
                }
                // If a state lists one unit twice, the later target stays. A stored 0 reads as no
                // transition, so a walk ends there.
                state.row[charClass_[ch]] = uint16_t(target);
            }
            at += 12 + 6 * size_t(n);
        }
        states_ = std::move(states);
        typeSet.insert(types.begin(), types.end());
        return 0;
    } catch (const std::exception& error) {
        // Reached, for example, when memory runs out. Releasing here also covers a failure after
        // states_ has been filled.
        PrintOutLine(std::string("Exception occured. externals/vived_eviv/src/NFABuilder:1412:") +
                     error.what());
        releaseDFA();
        return -1;
    }
}

// charClass_ is left as it is; empty states_ is what makes a search stop before using it.
// shrink_to_fit asks for the table memory back, since clear alone keeps the vector's capacity.
void CNFABuilder::releaseDFA() {
    states_.clear();
    states_.shrink_to_fit();
    startStates_.clear();
    groupKeys_.clear();
    postHandlers_.clear();
}

// Walks from state 0 one unit at a time, records the accepting lengths and then picks the last
// one, which is the longest. The start states from the header play no part, and the type of state
// 0 is not looked at for an empty match. `out` is written only when 1 is returned.
int CNFABuilder::SearchForDFA(const uint16_t* text, regnode& out, int& matchLength,
                              int textLength) const {
    matchLength = 0;
    if (states_.empty() || textLength <= 0) return -1;
    int32_t state = states_[0].row[charClass_[text[0]]];
    if (state == 0) return 0;
    int32_t types[regnode::kMaxEntries];
    int32_t lengths[regnode::kMaxEntries];
    int entries = 0;
    for (int consumed = 1;;) {
        const int32_t type = states_[size_t(state)].nodeType;
        if (type > 1) {
            // One entry per run of one type (its longest length), except that every CH_NUM
            // length is kept; at most 32, the last one overwritten.
            int slot = 0;
            // If lengths 1 to 4 have the types 4, 4, 0x800, 0x800, the entries become (4, length
            // 2), (0x800, length 3) and (0x800, length 4).
            if (entries > 0) {
                const int last = entries - 1;
                if (last == regnode::kMaxEntries - 1) {
                    slot = last;
                } else if (types[last] != type || type == kChNumType) {
                    slot = last + 1;
                } else {
                    slot = last;
                }
            }
            types[slot] = type;
            lengths[slot] = consumed;
            entries = slot + 1;
        }
        if (consumed >= textLength) break;
        const uint16_t unit = text[consumed];
        // Stops on reaching 128, before that unit is followed, so no entry is longer than 127
        // units.
        if (++consumed == kMaxMatchUnits + 1) break;
        state = states_[size_t(state)].row[charClass_[unit]];
        if (state == 0) break;
    }
    if (entries == 0) return 0;
    int chosen = entries - 1;
    // A telephone match needs a handler's consent. When the longest entry is refused, the shorter
    // ones are offered in turn, whatever their type. Without handlers nothing is accepted and the
    // result is 0.
    if (types[chosen] == kTelType) {
        for (; chosen >= 0; --chosen) {
            bool accepted = false;
            for (DFAPostHandler* handler : postHandlers_) {
                const int verdict =
                    handler->process(unsigned(types[chosen]), lengths[chosen], textLength, text);
                if (verdict > 0) accepted = true;
                if (verdict > 0 || verdict == -1) break;
            }
            if (accepted) break;
        }
        if (chosen < 0) return 0;
    }
    // All recorded entries are copied, but count is chosen + 1, so entries longer than the
    // accepted one lie beyond the count.
    std::memcpy(out.types, types, sizeof(int32_t) * size_t(entries));
    std::memcpy(out.lengths, lengths, sizeof(int32_t) * size_t(entries));
    matchLength = lengths[chosen];
    out.type = types[chosen];
    out.start = 0;
    out.length = lengths[chosen];
    out.count = chosen + 1;
    out.subGramHead = 0;
    return 1;
}

}  // namespace ws
