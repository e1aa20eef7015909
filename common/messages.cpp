#include "common/messages.h"

#include <cstdio>

namespace {

void Write(std::FILE* stream, std::string_view text, bool line_feed) {
    std::fwrite(text.data(), 1, text.size(), stream);
    if (line_feed) std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

void PrintOut(std::string_view text) { Write(stdout, text, false); }
void PrintErr(std::string_view text) { Write(stderr, text, false); }
void PrintOutLine(std::string_view line) { Write(stdout, line, true); }
void PrintErrLine(std::string_view line) { Write(stderr, line, true); }
