// Compiles a rule file of the segmenter into a DFA file.
//
//   ws_dfa RULES OUT
#include <string>

#include "common/messages.h"
#include "externals/vived_eviv/src/nfa_builder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        PrintErrLine("usage: ws_dfa RULES OUT");
        return 2;
    }
    ws::CNFABuilder builder;
    if (builder.LoadRuleFile(argv[1]) != 1) {
        PrintErrLine(std::string("ws_dfa: cannot compile ") + argv[1]);
        return 1;
    }
    if (!builder.CreateNFA2DFA()) {
        PrintErrLine("ws_dfa: no automaton to build");
        return 1;
    }
    if (builder.SaveDFAtoFile(argv[2]) != 0) {
        PrintErrLine(std::string("ws_dfa: cannot write ") + argv[2]);
        return 1;
    }
    return 0;
}
