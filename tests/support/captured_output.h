// What code writes on standard output or standard error, caught in memory for one scope.
// GoogleTest's capture makes and removes a file in the temporary folder each time, which costs
// more than the code under test in loops over every byte or cut of an input.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace kelpie_test {

class CapturedOutput {
  public:
    // Starts catching what is written on `stream` (STDOUT_FILENO or STDERR_FILENO).
    explicit CapturedOutput(int stream) : stream_(stream) {
        Flush();
        memory_ = ::memfd_create("captured_output", MFD_CLOEXEC);
        if (memory_ < 0) return;
        saved_ = ::dup(stream_);
        if (saved_ < 0 || ::dup2(memory_, stream_) < 0) Release();
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    ~CapturedOutput() { Take(); }

    // Gives the stream back and returns what was written on it; empty after the first call.
    std::string Take() {
        if (memory_ < 0) return {};
        Flush();
        if (saved_ >= 0) ::dup2(saved_, stream_);
        std::string text;
        if (::lseek(memory_, 0, SEEK_SET) == 0) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(memory_, buffer, sizeof buffer)) > 0;) {
                text.append(buffer, static_cast<std::size_t>(n));
            }
        }
        Release();
        return text;
    }

  private:
    static void Flush() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    }
    void Release() {
        if (saved_ >= 0) ::close(saved_);
        if (memory_ >= 0) ::close(memory_);
        saved_ = memory_ = -1;
    }

    int stream_;
    int memory_ = -1;
    int saved_ = -1;
};

}  // namespace kelpie_test
