#include "tts/engine/embedded/source/vyr/am/vyr_log.h"

#include <cstring>
#include <stdexcept>

#include "common/messages.h"

namespace kavu {

const char* SourcePath(const char* compiler_path) {
    const char* from = std::strstr(compiler_path, "tts/engine/");
    return from != nullptr ? from : compiler_path;
}

VyrLog::VyrLog(std::string_view level, std::string_view function, std::string_view file, int line)
    : level_(level) {
    if (level_ == "Error" || level_ == "Warning") {
        text_ << function << ' ' << file << ' ' << line << ' ';
    }
}

void VyrLog::Emit() {
    if (level_ == "Error") EmitError();
    if (level_ == "Verbose") return;
    if (level_ == "Warning") {
        PrintErrLine("Warning: " + text_.str());
    } else {
        PrintErrLine(text_.str());
    }
}

void VyrLog::EmitError() {
    std::string text = text_.str();
    PrintErrLine("Error: " + text);
    throw std::runtime_error(text);
}

namespace {

// The last directory and the file name: the path from the character after its second-to-last
// "/", or the whole path when it has fewer than two.
std::string_view ShortFileName(std::string_view path) {
    size_t last = path.rfind('/');
    if (last == std::string_view::npos || last == 0) return path;
    size_t before = path.rfind('/', last - 1);
    if (before == std::string_view::npos) return path;
    return path.substr(before + 1);
}

}  // namespace

ErrorMessageStream::ErrorMessageStream(std::string_view function, std::string_view file, int line) {
    text_ << "ERROR (" << function << "():" << ShortFileName(file) << ':' << line << ") ";
}

void ErrorMessageStream::Emit() {
    std::string text = text_.str();
    PrintErrLine(text);
    throw std::runtime_error(text);
}

}  // namespace kavu
