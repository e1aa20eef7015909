// The segmenter's deterministic automaton for typed tokens (numbers, dates, telephone numbers,
// ...): compiled offline from a rule file into a DFA file, loaded at run time and searched for
// every accepting length at a text position.
//
// DFA file (little-endian, unpadded): pairs of int32 (start state, group key) ended by int32 -1,
// then one record per state: int32 id, int32 type (2 or more: accepting with that new-word type),
// int32 n, and n transitions of uint16 unit and int32 target state.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ws {

// One match at a text position: the chosen entry and every entry recorded on the way.
struct regnode {
    static constexpr int kMaxEntries = 32;
    int32_t type = -1;
    int32_t start = -1;
    int32_t length = 0;
    int32_t count = 0;
    int32_t types[kMaxEntries];
    int32_t lengths[kMaxEntries];
    uint8_t subGramHead = 0;
    uint8_t subGramLengths[128];
    uint8_t subGramFlags[129] = {};
};

// Vetoes or accepts matches of one type; consulted for TEL matches.
class DFAPostHandler {
  public:
    // > 0 accepts the entry, -1 rejects it at once, anything else asks the next handler.
    virtual int process(unsigned int type, int matchLength, int textLength,
                        const uint16_t* text) = 0;
    virtual ~DFAPostHandler() = default;
};

class CNFABuilder {
  public:
    static constexpr int kMaxMatchUnits = 127;
    static constexpr int32_t kTelType = 0x2000;
    static constexpr int32_t kChNumType = 0x800;

    CNFABuilder();
    CNFABuilder(const CNFABuilder&) = delete;
    CNFABuilder& operator=(const CNFABuilder&) = delete;
    ~CNFABuilder();

    // ---- Run time ----
    // Loads a DFA file; adds the normalised type of every accepting state to `typeSet`. 0, or -1
    // for a file that cannot be mapped or is malformed.
    int Init(const char* path, std::set<int>& typeSet);
    int LoadFileToDFA(const char* path, std::set<int>& typeSet);
    // -1 without states or text, 0 without a match, 1 with `out` and `matchLength` set.
    int SearchForDFA(const uint16_t* text, regnode& out, int& matchLength, int textLength) const;
    void addHandler(DFAPostHandler* handler) { postHandlers_.push_back(handler); }
    void releaseDFA();
    // The highest set bit of a positive value, 0 otherwise.
    static int normalize(int value);
    static uint16_t ToUni(const char* text, int& count);
    size_t stateCount() const { return states_.size(); }

    // ---- Compiler ----
    using Fragment = std::vector<int>;  // NFA node ids; front: entry, back: exit

    // Compiles a rule source, its lines read as editors save them (common/string_helpers.h:
    // TextLines). 1 when at least one group was compiled, 0 on any error (reported on standard
    // error).
    int LoadRuleFile(const char* path);
    bool Expandline(const char* expression, int marked, std::string& out);
    bool CreateNFA2DFA();
    // 0 on success, -1 when the file cannot be created or a write falls short.
    int SaveDFAtoFile(const char* path);
    // The group keys in ascending order; their number.
    int GetTypes(int* types) const;
    void Release();
    // The fragment compiled for a group key, or null; after CreateNFA2DFA key 1 holds the united
    // automaton.
    const Fragment* Group(int key) const;

    // Test walks: units walked along DFA transitions from `state`, 0 when no state on the way
    // accepted (the marks of each step are kept); the best NFA path from `node` to an end node
    // of a compiled expression, kept under its negated length with the earlier bests.
    int searchDFAPath(const uint16_t* text, int state);
    bool SearchPath(const uint16_t* text, int node, std::string& path, int consumed);
    const std::vector<int>& marks() const { return marks_; }
    const std::map<int, std::string>& bestPaths() const { return bestPaths_; }
    // Debug walks over every node reachable from a fragment's entry or from a DFA state, once
    // each, breadth first in the order of each node's successors: the printers' lines of the
    // nodes met. TravelDFA first prints "/******DFA travel*****/" on standard output.
    std::string TravelNFA(const Fragment& fragment) const;
    std::string TravelDFA(int state) const;
    // One line describing an NFA node ("id: ch=c type=t next=a,b") or a DFA state (with
    // "nfa=..." before "next="), printed nowhere; empty for an id that names none. A unit shows
    // as itself when it is printable ASCII, "-" when it is 0 (an empty move), else as U+XXXX.
    std::string PrintNodeinfo(int node) const;
    std::string PrintDFANodeinfo(int state) const;
    int Search1() { return 1; }
    int SearchDFA() { return 1; }

  private:
    struct State {
        int32_t nodeId;
        int32_t nodeType;
        std::vector<uint16_t> row;  // target by character class; 0: no transition
    };
    struct SNode {
        int id;
        uint16_t ch;
        int type;
        std::vector<int> next;
    };
    struct SDfaNode {
        int id;
        uint16_t ch;
        int type;
        std::vector<int> nfaSet;  // ascending ids
        std::vector<int> next;
    };
    // Compiler steps.
    bool getqueue(const char* expanded, Fragment& fragment, int line);
    bool CountPrior(char incoming, char top, bool& failed);
    bool Eval();
    bool Apply(char op);
    bool Concat();
    bool Union();
    bool SquareBrace();
    bool CurlyBrace();
    bool AngleBrace();
    bool MarkBrace();
    bool BracetBrace() { return true; }
    void AddMark(const Fragment& fragment);
    void BuildqueForYuan(uint16_t unit);
    void BuildqueForSuo(const char* range);
    int NewNode(uint16_t ch, int type);
    bool MergeToWholeNFA();
    void EpsilonClosure(std::vector<int>& set) const;
    int CreateDFANode(const std::vector<int>& set, uint16_t ch);
    bool ReadRuleLine(std::string line, int number);
    static std::string where(int line, size_t position);

    // Run time.
    std::vector<uint16_t> charClass_;
    int classCount_ = 0;
    std::vector<State> states_;
    std::vector<int32_t> startStates_;
    std::vector<int32_t> groupKeys_;
    std::vector<DFAPostHandler*> postHandlers_;

    // Compiler.
    std::map<std::string, std::string> variables_;
    std::map<int, Fragment> groups_;
    std::vector<SNode> nodes_;
    std::set<uint16_t> alphabet_;
    std::vector<Fragment> operands_;
    std::vector<char> operators_;
    std::vector<SDfaNode> dfaNodes_;
    std::map<std::string, int> stateKeys_;
    std::map<int, int> startTable_;
    std::vector<int> marks_;
    std::map<int, std::string> bestPaths_;
    int bestLength_ = 0;
};

}  // namespace ws
