// Compiles a rule file of the segmenter into a DFA file.
//
//   ws_dfa RULES OUT
//
// OUT is written beside its place and renamed into it once complete (tools/written_aside.h).
#include <string>

#include "common/messages.h"
#include "externals/vived_eviv/src/nfa_builder.h"
#include "tools/written_aside.h"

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
    std::string why;
    if (!WriteAside(
            argv[2],
            [&](const std::string& path) { return builder.SaveDFAtoFile(path.c_str()) == 0; },
            &why)) {
        PrintErrLine(CannotWrite("ws_dfa", argv[2], why));
        return 1;
    }
    return 0;
}
