// The runtime's two error reports. Both collect their text first and then emit it from an
// ordinary function: one line on standard error, then (for errors) a std::runtime_error carrying
// the text. Nothing is emitted or thrown from a destructor.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

namespace kavu {

// The path of a runtime source as messages show it: from "tts/engine/" on, so that messages do
// not depend on where the checkout lies.
const char* SourcePath(const char* compiler_path);

// One runtime log message. The levels are "Error", "Warning", "Information" and "Verbose".
class VyrLog {
  public:
    VyrLog(std::string_view level, std::string_view function, std::string_view file, int line);

    template <class T>
    VyrLog& operator<<(const T& value) {
        text_ << value;
        return *this;
    }

    // Writes the message for its level; an "Error" message then throws std::runtime_error.
    void Emit();

    // Emits the message as an error: "Error: " and the text on standard error, then the throw.
    [[noreturn]] void EmitError();

  private:
    std::ostringstream text_;
    std::string level_;
};

// The usual way to report a runtime error: the message pieces are streamed in order.
template <class... Parts>
[[noreturn]] void VyrError(std::string_view function, const char* file, int line,
                           const Parts&... parts) {
    VyrLog log("Error", function, SourcePath(file), line);
    (log << ... << parts);
    log.EmitError();
}

// One error message in the form of the Kaldi readers: "ERROR (function():dir/file:line) text".
class ErrorMessageStream {
  public:
    ErrorMessageStream(std::string_view function, std::string_view file, int line);

    template <class T>
    ErrorMessageStream& operator<<(const T& value) {
        text_ << value;
        return *this;
    }

    // Writes the text and a line feed to standard error, then throws std::runtime_error.
    [[noreturn]] void Emit();

  private:
    std::ostringstream text_;
};

template <class... Parts>
[[noreturn]] void KaldiError(std::string_view function, const char* file, int line,
                             const Parts&... parts) {
    ErrorMessageStream message(function, SourcePath(file), line);
    (message << ... << parts);
    message.Emit();
}

}  // namespace kavu
