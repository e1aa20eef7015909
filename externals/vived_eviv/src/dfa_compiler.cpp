// The offline side of CNFABuilder: rule files to an NFA per group (operator-precedence parsing),
// one united NFA, subset construction, and the DFA file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "common/resource_file.h"
#include "common/string_helpers.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/gfile.h"
#include "externals/vived_eviv/src/nfa_builder.h"

namespace ws {

namespace {

// Counted in bytes, before ReadRuleLine trims the line, so trailing blanks count too: 999 bytes
// pass and 1000 are refused.
constexpr size_t kMaxLineBytes = 999;
// Control bytes that Expandline puts around the expansion of a variable whose name begins with
// '@'. getqueue then treats them as one more bracket pair, which Apply turns into MarkBrace.
constexpr char kMarkOpen = '\1';
constexpr char kMarkClose = '\2';

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsOpening(char c) { return c == '(' || c == '[' || c == '{' || c == '<' || c == kMarkOpen; }
bool IsClosing(char c) { return c == ')' || c == ']' || c == '}' || c == '>' || c == kMarkClose; }
bool IsOperator(char c) { return c == '|' || IsOpening(c) || IsClosing(c); }
// Called only for closing characters, so the default case stands for kMarkClose.
char OpeningOf(char closing) {
    switch (closing) {
        case ')':
            return '(';
        case ']':
            return '[';
        case '}':
            return '{';
        case '>':
            return '<';
        default:
            return kMarkOpen;
    }
}
bool IsAscii(char c) { return static_cast<unsigned char>(c) < 128; }

void Fail(const std::string& message) { PrintErrLine(message); }

// The ids reachable from `start` in `nodes` (NFA nodes or DFA states, by their successor lists),
// breadth first, each once.
template <typename Node>
std::vector<int> BreadthFirst(int start, const std::vector<Node>& nodes) {
    std::vector<int> order;
    if (start < 0 || size_t(start) >= nodes.size()) return order;
    std::vector<bool> seen(nodes.size(), false);
    seen[size_t(start)] = true;
    order.push_back(start);
    // `order` is both the result and the work queue, so the loop goes by index while the vector
    // grows. Marking ids as seen when they are queued ends the walk on cycles.
    for (size_t i = 0; i < order.size(); ++i) {
        for (int id : nodes[size_t(order[i])].next) {
            if (id < 0 || size_t(id) >= nodes.size() || seen[size_t(id)]) continue;
            seen[size_t(id)] = true;
            order.push_back(id);
        }
    }
    return order;
}

std::string UnitText(uint16_t unit) {
    if (unit == 0) return "-";
    if (unit > 0x20 && unit < 0x7F) return std::string(1, char(unit));
    char text[8];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(unit));
    return text;
}

std::string IdList(const std::vector<int>& ids) {
    std::string text;
    for (int id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

}  // namespace

// A node's id is its index in nodes_, so nodes may be appended but not removed or reordered. `ch`
// is the unit consumed on entering the node, and 0 makes entry an empty move. Types in use are -1
// for a plain node, 0 for a marked one, 1 for the end of an expression, and the group's type once
// MergeToWholeNFA has run. Appending can move the storage, so don't hold a reference into nodes_
// across this call.
int CNFABuilder::NewNode(uint16_t ch, int type) {
    const int id = int(nodes_.size());
    nodes_.push_back(SNode{id, ch, type, {}});
    return id;
}

// ---------------------------------------------------------------------------------------------
// Reading the rule file

int CNFABuilder::LoadRuleFile(const char* path) {
    try {
        const std::optional<std::string> bytes = ReadSegmenterFile(path, kMaxRuleFileBytes);
        if (!bytes) {
            Fail(std::string("can't open reg file:") + (path == nullptr ? "" : path));
            return 0;
        }
        TextLines lines(*bytes);
        if (!lines.Fault().empty()) {
            Fail(ResourceRefusal(path, lines.FaultReason()));
            return 0;
        }
        // Lines take effect as they are read, so a variable has to be declared above its first
        // use. When a line fails, the groups and variables from earlier lines stay in place.
        for (std::string_view line; lines.Next(line);) {
            if (!ReadRuleLine(std::string(line), int(lines.Number()))) return 0;
        }
        // Declarations alone build no automaton; at least one parenthesised command line has to
        // have filled groups_.
        if (groups_.empty()) {
            Fail("no command line !");
            return 0;
        }
        return 1;
    } catch (const std::exception& error) {
        Fail(std::string("Exception occured. externals/vived_eviv/src/NFABuilder:222, ") +
             error.what());
        return 0;
    }
}

bool CNFABuilder::ReadRuleLine(std::string line, int number) {
    const std::string where = "line:" + std::to_string(number);
    if (line.size() > kMaxLineBytes) {
        Fail(where + " too long!");
        return false;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // A trailing blank after a backslash is part of an escape.
    while (!line.empty() && IsBlank(line.back()) &&
           !(line.size() >= 2 && line[line.size() - 2] == '\\')) {
        line.pop_back();
    }
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first == line.size()) return true;
    const std::string text = line.substr(first);
    if (text.compare(0, 2, "//") == 0) return true;

    if (text[0] == '$') {
        const size_t equals = text.find('=');
        if (equals == std::string::npos || equals + 1 == text.size()) {
            Fail(where + " syntax error!missing '='");
            return false;
        }
        // The name is everything between '$' and the first '=', blanks included. References end at
        // a space, so the '=' has to follow the name directly. The '@' stays part of the name and
        // must be repeated in references.
        const std::string name = text.substr(1, equals - 1);
        std::string expansion = "(";
        if (!Expandline(text.c_str() + equals + 1, !name.empty() && name[0] == '@', expansion)) {
            return false;
        }
        // The added parentheses keep a variable one unit when it is inserted elsewhere: with
        // $a=x|y, the text "$a z" becomes "(x|y)z" and not "x|yz". Declaring a name again replaces
        // its value, but expansions already made from it keep the old text.
        variables_[name] = expansion + ")";
        return true;
    }
    if (text[0] == '(') {
        if (text.back() != ')') {
            Fail(where + "syntax error!missing ')'");
            return false;
        }
        std::vector<std::string> elements;
        std::string current;
        // Splits a command line into alternating names and types: "($num:3|$word:4)" gives num, 3,
        // word, 4. The opening '(' is collected into `current` first and thrown away by the '$'
        // after it. A '|' stores the element without clearing it, which also relies on the next
        // '$'.
        for (char c : text) {
            if (c == '$') {
                current.clear();
            } else if (c == ':' || c == ')') {
                if (!current.empty()) elements.push_back(current);
                current.clear();
            } else if (c == '|') {
                if (!current.empty()) elements.push_back(current);
            } else if (!IsBlank(c)) {
                current.push_back(c);
            }
        }
        if (elements.size() % 2 != 0) {
            Fail(where + "syntax error!missing elements!");
            return false;
        }
        for (size_t i = 0; i < elements.size(); i += 2) {
            const auto found = variables_.find(elements[i]);
            if (found == variables_.end() || found->second.empty()) {
                Fail("variable " + elements[i] + " need declaration!");
                return false;
            }
            // Text that is not a number gives 0. CreateDFANode counts only types of 2 and above as
            // accepting, since 0 and 1 already mean marked and end of expression.
            const int type = int(std::strtol(elements[i + 1].c_str(), nullptr, 10));
            PrintOutLine("C:" + found->second);
            Fragment fragment;
            if (!getqueue(found->second.c_str(), fragment, number)) return false;
            // A type used twice keeps only the later fragment.
            groups_[type] = fragment;
        }
        return true;
    }
    Fail(where + " Position:" + std::to_string(first) + " syntax error!");
    Fail("missing '$' or '('");
    return false;
}

// Appends to `out`, which the caller has already started with "(". Values in variables_ are fully
// expanded when stored, so one pass is enough and nothing is expanded recursively. On failure
// `out` holds a partial result, and the caller drops it.
bool CNFABuilder::Expandline(const char* expression, int marked, std::string& out) {
    if (marked) out.push_back(kMarkOpen);
    const std::string text = expression;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '$') {
            out.push_back(text[i]);
            continue;
        }
        // A reference runs to the next space, which is dropped.
        size_t end = text.find(' ', i + 1);
        // Only a space or the end of the text closes a name; a tab, an operator or another '$'
        // becomes part of it. With $d=0-9, "$d x" turns into "(0-9)x".
        if (end == std::string::npos) end = text.size();
        const std::string name = text.substr(i + 1, end - i - 1);
        const auto found = variables_.find(name);
        if (name.empty() || found == variables_.end()) {
            Fail("last line Position:" + std::to_string(i) + "syntax error!\nundefined variable " +
                 name);
            return false;
        }
        out += found->second;
        i = end;  // the loop steps over the space
    }
    if (marked) out.push_back(kMarkClose);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Parsing one expression

bool CNFABuilder::getqueue(const char* expanded, Fragment& fragment, int line) {
    operands_.clear();
    operators_.clear();
    const std::string text = expanded;
    // Phase 1: items, with "." made explicit between juxtaposed operands and brackets.
    struct Item {
        bool isOperator;
        char op;
        size_t operand;  // index into `pending`
    };
    std::vector<Item> items;
    std::vector<Fragment> pending;
    // True after an operand or a closing bracket, the places where another operand or an opening
    // bracket means concatenation. "ab(c)" becomes a . b . ( c ).
    bool admitsConcat = false;
    auto addOperand = [&](Fragment f) {
        // The '.' exists only as an operator item made here. A '.' in the rule text is not in
        // IsOperator and becomes an ordinary operand.
        if (admitsConcat) items.push_back({true, '.', 0});
        pending.push_back(std::move(f));
        items.push_back({false, 0, pending.size() - 1});
        admitsConcat = true;
    };
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (IsBlank(c)) {
            ++i;
        } else if (c == '\\') {
            // An escape makes the next ASCII character an operand whatever its usual meaning, so
            // operators, blanks, '-' and the backslash itself can be matched literally. A
            // backslash at the end has nothing to escape and fails.
            if (i + 1 >= text.size() || !IsAscii(text[i + 1])) {
                PrintOutLine(where(line, i));
                return false;
            }
            BuildqueForYuan(static_cast<unsigned char>(text[i + 1]));
            // The Buildque methods push onto operands_. The fragment moves to `pending` at once so
            // that the stack is empty when phase 2 starts.
            addOperand(operands_.back());
            operands_.pop_back();
            i += 2;
        } else if (text.size() - i >= 3 && IsAscii(c) && text[i + 1] == '-' &&
                   IsAscii(text[i + 2])) {
            // Ranges are tested before operators, so an ASCII character followed by '-' and
            // another ASCII character is a range even if the first one is a bracket. "0-9" uses up
            // three bytes; a literal hyphen between ASCII characters needs a backslash.
            BuildqueForSuo(text.c_str() + i);
            addOperand(operands_.back());
            operands_.pop_back();
            i += 3;
        } else if (IsOperator(c)) {
            if (IsOpening(c) && admitsConcat) items.push_back({true, '.', 0});
            items.push_back({true, c, 0});
            admitsConcat = IsClosing(c);
            ++i;
        } else {
            int consumed = 0;
            uint16_t unit = EncodeConverter::toUni(text.c_str() + i, &consumed);
            // toUni reports 0 bytes for a byte that starts no sequence it knows. Taking that byte
            // as a unit of its own keeps the loop moving.
            if (consumed == 0) {
                unit = static_cast<unsigned char>(c);
                consumed = 1;
            }
            BuildqueForYuan(unit);
            addOperand(operands_.back());
            operands_.pop_back();
            // toUni can report the full length of a sequence cut off by the end of the text, so
            // the step is limited to the text size.
            i = std::min(text.size(), i + size_t(consumed));
        }
    }
    // Phase 2: shunting-yard.
    for (const Item& item : items) {
        if (!item.isOperator) {
            operands_.push_back(pending[item.operand]);
            continue;
        }
        const char op = item.op;
        // An opening bracket waits on the stack whatever lies below it, because its contents have
        // to be complete before anything outside can be applied.
        if (operators_.empty() || IsOpening(op)) {
            operators_.push_back(op);
            continue;
        }
        bool failed = false;
        // CountPrior says whether the operator on top must be applied before `op`. For a closing
        // bracket it also removes and applies the matching opening bracket, then returns false, so
        // the loop ends there and `failed` carries the outcome.
        while (!operators_.empty() && CountPrior(op, operators_.back(), failed)) {
            if (!Eval()) {
                Fail("Eval error!");
                return false;
            }
        }
        if (failed) {
            Fail("Eval error!");
            return false;
        }
        // Closing brackets are not stacked here; they have done their work once the matching
        // bracket has been applied.
        if (!IsClosing(op)) operators_.push_back(op);
    }
    // Phase 3: one more operator may be left to apply.
    if (!operators_.empty() && !Eval()) {
        Fail("Eval error!");
        return false;
    }
    // Exactly one operand has to remain. None means an empty expression, and several mean that
    // operators were missing.
    if (operands_.size() != 1 || !operators_.empty()) return false;
    Fragment result = operands_.back();
    operands_.clear();
    const int start = NewNode(0, -1);
    nodes_[size_t(start)].next.push_back(result.front());
    // Type 1 marks the end of the expression. SearchPath tests for it, and MergeToWholeNFA later
    // replaces it with the group's type.
    const int end = NewNode(0, 1);
    nodes_[size_t(result.back())].next.push_back(end);
    result.insert(result.begin(), start);
    result.push_back(end);
    fragment = std::move(result);
    return true;
}

std::string CNFABuilder::where(int line, size_t position) {
    return "line:" + std::to_string(line) + " Position:" + std::to_string(position) +
           " syntax error!\nmissing end!";
}

// '.' binds tighter than '|' and both group to the left. In "ab|c" the '|' finds '.' on top and
// lets it run first; in "a|bc" the '.' finds '|' on top and is stacked above it. An open bracket
// on top stops either one.
bool CNFABuilder::CountPrior(char incoming, char top, bool& failed) {
    if (IsClosing(incoming)) {
        if (top != OpeningOf(incoming)) return true;
        // The bracket is popped before it is applied, so the operator stack is already back to its
        // state outside the brackets. Applying it is what adds the option, repetition or mark to
        // the contents.
        operators_.pop_back();
        failed = !Apply(top);
        return false;
    }
    if (IsOpening(top)) return false;
    if (top == '.') return true;
    return incoming == '|' && top == '|';
}

bool CNFABuilder::Eval() {
    if (operators_.empty()) return false;
    const char op = operators_.back();
    operators_.pop_back();
    return Apply(op);
}

bool CNFABuilder::Apply(char op) {
    switch (op) {
        case kMarkOpen:
            return MarkBrace();
        case '(':
            return BracetBrace();
        case '.':
            return Concat();
        case '<':
            return AngleBrace();
        case '[':
            return SquareBrace();
        case '{':
            return CurlyBrace();
        case '|':
            return Union();
        default:
            return true;
    }
}

// The single node is both front and back of its fragment, so the operators can link it like any
// longer one.
void CNFABuilder::BuildqueForYuan(uint16_t unit) {
    operands_.push_back(Fragment{NewNode(unit, -1)});
    alphabet_.insert(unit);
}

// Places one node per unit side by side between an entry and an exit. "a-c" gives five nodes:
// entry, a, b, c, exit. With a reversed range the loop does not run and the entry stays
// unconnected, so the fragment matches nothing.
void CNFABuilder::BuildqueForSuo(const char* range) {
    const int entry = NewNode(0, -1);
    const int exit = NewNode(0, -1);
    Fragment fragment{entry};
    const auto first = static_cast<unsigned char>(range[0]);
    const auto last = static_cast<unsigned char>(range[2]);
    for (unsigned unit = first; unit <= last; ++unit) {
        const int node = NewNode(uint16_t(unit), -1);
        nodes_[size_t(entry)].next.push_back(node);
        nodes_[size_t(node)].next.push_back(exit);
        fragment.push_back(node);
        alphabet_.insert(uint16_t(unit));
    }
    fragment.push_back(exit);
    operands_.push_back(std::move(fragment));
}

// The right-hand operand is on top of the stack. Linking the left exit to the right entry and
// joining the lists leaves the left entry in front and the right exit at the back.
bool CNFABuilder::Concat() {
    if (operands_.size() < 2) return false;
    Fragment b = std::move(operands_.back());
    operands_.pop_back();
    Fragment& a = operands_.back();
    nodes_[size_t(a.back())].next.push_back(b.front());
    a.insert(a.end(), b.begin(), b.end());
    return true;
}

// New entry and exit nodes give the result one front and one back, as the other operators expect.
// Also used by MergeToWholeNFA to unite whole groups.
bool CNFABuilder::Union() {
    if (operands_.size() < 2) return false;
    Fragment b = std::move(operands_.back());
    operands_.pop_back();
    Fragment a = std::move(operands_.back());
    operands_.pop_back();
    const int entry = NewNode(0, -1);
    const int exit = NewNode(0, -1);
    nodes_[size_t(entry)].next = {b.front(), a.front()};
    nodes_[size_t(a.back())].next.push_back(exit);
    nodes_[size_t(b.back())].next.push_back(exit);
    Fragment result{entry};
    result.insert(result.end(), b.begin(), b.end());
    result.insert(result.end(), a.begin(), a.end());
    result.push_back(exit);
    operands_.push_back(std::move(result));
    return true;
}

// Makes the operand optional through a direct empty move from the new entry to the new exit. `x`
// stays valid during NewNode because that call grows nodes_, not operands_.
bool CNFABuilder::SquareBrace() {
    if (operands_.empty()) return false;
    Fragment& x = operands_.back();
    const int entry = NewNode(0, -1);
    const int exit = NewNode(0, -1);
    nodes_[size_t(entry)].next = {x.front(), exit};
    nodes_[size_t(x.back())].next.push_back(exit);
    x.insert(x.begin(), entry);
    x.push_back(exit);
    return true;
}

// Zero or more. The inner entry and exit are noted before SquareBrace wraps them, because the
// repeating link has to join the inner ends while the outer pair provides the way to skip.
bool CNFABuilder::CurlyBrace() {
    if (operands_.empty()) return false;
    const int entry = operands_.back().front();
    const int exit = operands_.back().back();
    SquareBrace();
    nodes_[size_t(exit)].next.push_back(entry);
    return true;
}

// One or more: the exit leads back to the entry. No nodes are needed, since entering a node is
// what consumes its unit; "<a>" is a single node that links to itself.
bool CNFABuilder::AngleBrace() {
    if (operands_.empty()) return false;
    const Fragment& x = operands_.back();
    nodes_[size_t(x.back())].next.push_back(x.front());
    return true;
}

// Sets type 0 on everything reachable from the entry. It has to run before the fragment is linked
// to what follows, or the mark would spread beyond the bracket. `seen` ends the walk on the loops
// that '{' and '<' create.
void CNFABuilder::AddMark(const Fragment& fragment) {
    std::vector<int> pending{fragment.front()};
    std::vector<bool> seen(nodes_.size(), false);
    while (!pending.empty()) {
        const int node = pending.back();
        pending.pop_back();
        if (seen[size_t(node)]) continue;
        seen[size_t(node)] = true;
        nodes_[size_t(node)].type = 0;
        for (int next : nodes_[size_t(node)].next) pending.push_back(next);
    }
}

bool CNFABuilder::MarkBrace() {
    if (operands_.empty()) return false;
    AddMark(operands_.back());
    Fragment& x = operands_.back();
    // These two have ch 0, so CreateDFANode does not take them for marked text: it looks for type
    // 0 together with a real unit.
    const int entry = NewNode(0, 0);
    const int exit = NewNode(0, 0);
    nodes_[size_t(entry)].next.push_back(x.front());
    nodes_[size_t(x.back())].next.push_back(exit);
    x.insert(x.begin(), entry);
    x.push_back(exit);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Subset construction

bool CNFABuilder::MergeToWholeNFA() {
    if (!operands_.empty()) {
        PrintOutLine("CNFABuilder::MergeToWholeNFA() - Stack is not empty!");
        return false;
    }
    for (const auto& [type, fragment] : groups_) {
        // Gives each group's end node its own type in place of 1, so the group can still be
        // recognised after the union. getqueue builds new nodes on each call, so groups sharing a
        // variable share no nodes.
        nodes_[size_t(fragment.back())].type = type;
        operands_.push_back(fragment);
    }
    while (operands_.size() > 1) Union();
    return !operands_.empty();
}

void CNFABuilder::EpsilonClosure(std::vector<int>& set) const {
    std::vector<bool> in(nodes_.size(), false);
    for (int node : set) in[size_t(node)] = true;
    // The set is its own work list, indexed because push_back may move it. Only moves into nodes
    // with ch 0 are followed, as the others consume a unit.
    for (size_t i = 0; i < set.size(); ++i) {
        for (int next : nodes_[size_t(set[i])].next) {
            if (nodes_[size_t(next)].ch == 0 && !in[size_t(next)]) {
                in[size_t(next)] = true;
                set.push_back(next);
            }
        }
    }
    // CreateDFANode builds its key from the ids in order, so equal sets must be listed alike.
    std::sort(set.begin(), set.end());
}

// Returns the id of an existing state, or -1 after appending a new one, whose id is then the last
// index. Apart from empty nodes, a set reached on `ch` holds only nodes carrying `ch`, so equal
// sets agree on the unit too. That is why the unit can be stored on the target state and not on
// each edge.
int CNFABuilder::CreateDFANode(const std::vector<int>& set, uint16_t ch) {
    std::string key;
    for (int node : set) key += " " + std::to_string(node);
    const auto found = stateKeys_.find(key);
    if (found != stateKeys_.end() && found->second != 0) return found->second;
    // The accepting group compiled last wins; marked segments give 0.
    int type = -1;
    int typedId = -1;
    bool marked = false;
    for (int node : set) {
        const SNode& n = nodes_[size_t(node)];
        // If the set holds end node 20 of type 3 and end node 41 of type 5, the state gets type 5,
        // as the higher id was created later.
        if (n.type >= 2 && n.id > typedId) {
            typedId = n.id;
            type = n.type;
        }
        if (n.type == 0 && n.ch != 0) marked = true;
    }
    if (typedId < 0) type = marked ? 0 : -1;
    const int id = int(dfaNodes_.size());
    dfaNodes_.push_back(SDfaNode{id, ch, type, set, {}});
    stateKeys_[key] = id;
    return -1;
}

// Unites the groups and numbers DFA states in the order they are discovered. Afterwards groups_
// holds only the united fragment under key 1, so the separate groups can no longer be looked up.
bool CNFABuilder::CreateNFA2DFA() {
    if (groups_.empty() || !MergeToWholeNFA()) return false;
    const Fragment whole = operands_.back();
    operands_.clear();
    groups_.clear();
    groups_[1] = whole;
    startTable_[1] = int(dfaNodes_.size());
    std::vector<int> start{whole.front()};
    EpsilonClosure(start);
    CreateDFANode(start, 0);
    std::deque<int> queue{int(dfaNodes_.size()) - 1};
    while (!queue.empty()) {
        const int head = queue.front();
        queue.pop_front();
        // The successors of the head's set, by unit, in ascending unit order.
        std::map<uint16_t, std::vector<int>> moves;
        for (int node : dfaNodes_[size_t(head)].nfaSet) {
            for (int next : nodes_[size_t(node)].next) {
                const uint16_t ch = nodes_[size_t(next)].ch;
                if (ch != 0) moves[ch].push_back(next);
            }
        }
        for (auto& [ch, targets] : moves) {
            std::sort(targets.begin(), targets.end());
            // Several nodes of the set can lead to the same successor. EpsilonClosure keeps
            // duplicates it is given, and they would change the key.
            targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
            EpsilonClosure(targets);
            const int existing = CreateDFANode(targets, ch);
            const int target = existing == -1 ? int(dfaNodes_.size()) - 1 : existing;
            // Indexed anew for each edge, because CreateDFANode may have moved dfaNodes_.
            dfaNodes_[size_t(head)].next.push_back(target);
            if (existing == -1) queue.push_back(target);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing and the test operations

int CNFABuilder::SaveDFAtoFile(const char* path) {
    FILE* file = path == nullptr ? nullptr : std::fopen(path, "wb");
    if (file == nullptr) return -1;
    bool ok = true;
    auto put32 = [&](int32_t value) { ok = ok && std::fwrite(&value, 4, 1, file) == 1; };
    for (const auto& [key, start] : startTable_) {
        put32(start);
        put32(key);
    }
    put32(-1);
    for (const SDfaNode& node : dfaNodes_) {
        put32(node.id);
        put32(node.type);
        put32(int32_t(node.next.size()));
        for (int target : node.next) {
            const uint16_t ch = dfaNodes_[size_t(target)].ch;
            ok = ok && std::fwrite(&ch, 2, 1, file) == 1;
            put32(target);
        }
    }
    // Buffered data may reach the disk only at close, so a failed close counts as a failed write.
    const bool closed = std::fclose(file) == 0;
    return ok && closed ? 0 : -1;
}

// The pointer refers into groups_ and is no longer valid once Release or CreateNFA2DFA has cleared
// it.
const CNFABuilder::Fragment* CNFABuilder::Group(int key) const {
    const auto found = groups_.find(key);
    return found == groups_.end() ? nullptr : &found->second;
}

// `types` needs room for one int per group; no size is checked.
int CNFABuilder::GetTypes(int* types) const {
    int count = 0;
    for (const auto& entry : groups_) types[count++] = entry.first;
    return count;
}

// Fragments, state sets and the start table hold indices into the node vectors, so they are
// emptied together. variables_ is kept, so declarations stay available to a later load.
void CNFABuilder::Release() {
    groups_.clear();
    nodes_.clear();
    dfaNodes_.clear();
    stateKeys_.clear();
    startTable_.clear();
}

// `text` must end with a 0 unit. marks_ gets one entry per unit walked. The result is the length
// of the whole walk if a state entered on the way had a type above 0, otherwise 0; the type of the
// starting state is not looked at.
int CNFABuilder::searchDFAPath(const uint16_t* text, int state) {
    marks_.clear();
    int walked = 0;
    bool accepted = false;
    while (state >= 0 && size_t(state) < dfaNodes_.size() && text[walked] != 0) {
        int found = -1;
        for (int target : dfaNodes_[size_t(state)].next) {
            if (dfaNodes_[size_t(target)].ch == text[walked]) found = target;
        }
        if (found < 0) break;
        const int type = dfaNodes_[size_t(found)].type;
        marks_.push_back(type == 0 || type == 2 ? 3 : 0);
        accepted |= type > 0;
        state = found;
        ++walked;
    }
    return accepted ? walked : 0;
}

// Depth-first search for the longest match ending in a type 1 node. `path` holds the ids walked,
// each preceded by a space, and serves both as the result and as the check against loops. The size
// limits bound the recursion. bestLength_ and bestPaths_ are not reset here, so the return value
// also reflects paths recorded earlier.
bool CNFABuilder::SearchPath(const uint16_t* text, int node, std::string& path, int consumed) {
    if (node < 0 || size_t(node) >= nodes_.size() || path.size() > 64 * nodes_.size()) {
        return false;
    }
    path += " " + std::to_string(node);
    const SNode& current = nodes_[size_t(node)];
    if (current.type == 1 && consumed > bestLength_) {
        bestLength_ = consumed;
        // The negated length gives the longest match the smallest key.
        bestPaths_[-consumed] = path;
    }
    for (int next : current.next) {
        const uint16_t ch = nodes_[size_t(next)].ch;
        if (ch == 0) {
            // An empty move that returns to a node already on this path adds nothing.
            if (path.find(" " + std::to_string(next) + " ") == std::string::npos &&
                path.size() < 16 * nodes_.size()) {
                SearchPath(text, next, path, consumed);
            }
        } else if (ch == text[consumed]) {
            // `ch` is not 0 here, so the terminating 0 of the text matches nothing and the search
            // does not read beyond it.
            SearchPath(text, next, path, consumed + 1);
        }
    }
    // Removes the id this call added, turning " 4 7 12" back into " 4 7", so the caller can try
    // its next branch.
    path.resize(path.rfind(' '));
    return !bestPaths_.empty();
}

std::string CNFABuilder::TravelNFA(const Fragment& fragment) const {
    if (fragment.empty()) return std::string();
    std::string lines;
    for (int node : BreadthFirst(fragment.front(), nodes_)) lines += PrintNodeinfo(node) + "\n";
    return lines;
}

std::string CNFABuilder::TravelDFA(int state) const {
    PrintOutLine("/******DFA travel*****/");
    std::string lines;
    for (int at : BreadthFirst(state, dfaNodes_)) lines += PrintDFANodeinfo(at) + "\n";
    return lines;
}

// Gives lines such as "3: ch=a type=-1 next=4,7", and an empty string for an id out of range.
std::string CNFABuilder::PrintNodeinfo(int node) const {
    if (node < 0 || size_t(node) >= nodes_.size()) return std::string();
    const SNode& n = nodes_[size_t(node)];
    return std::to_string(n.id) + ": ch=" + UnitText(n.ch) + " type=" + std::to_string(n.type) +
           " next=" + IdList(n.next);
}

std::string CNFABuilder::PrintDFANodeinfo(int state) const {
    if (state < 0 || size_t(state) >= dfaNodes_.size()) return std::string();
    const SDfaNode& n = dfaNodes_[size_t(state)];
    return std::to_string(n.id) + ": ch=" + UnitText(n.ch) + " type=" + std::to_string(n.type) +
           " nfa=" + IdList(n.nfaSet) + " next=" + IdList(n.next);
}

}  // namespace ws
