// What the fuzz targets share: the input as a C stream for the readers that take one, the
// folder beside the program where the build leaves the targets' resources, and what the process
// writes on standard output and error, caught while the targets look at it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_ptr.h"

namespace kelpie_fuzz {

// A read-only stream over the input bytes, which must outlive it.
FilePtr MemoryFile(const uint8_t* data, size_t size);

// The folder that holds the running program; the build writes "resources/" there.
std::string ProgramDir();

// Leak detection is off while one is alive: for what a library that the target reaches never
// frees (Festival frees neither what an error jumps past nor what it makes again).
class LeaksIgnored {
  public:
    LeaksIgnored();
    ~LeaksIgnored();
    LeaksIgnored(const LeaksIgnored&) = delete;
    LeaksIgnored& operator=(const LeaksIgnored&) = delete;
};

// Keeps standard error as it is now for the sanitizers' reports and the target's own lines
// (Report), so that they are seen while a CapturedOutput holds descriptor 2 and after libFuzzer
// has closed it (-close_fd_mask). Call once, from LLVMFuzzerInitialize, before any capture.
void KeepSanitizerReportsVisible();

// The descriptor of standard error as KeepSanitizerReportsVisible kept it (2 before).
int ReportFd();

// Writes `line` and a line feed there.
void Report(std::string_view line);

// What the process writes on one file descriptor (1 or 2) from construction to Finish, kept in
// memory instead.
class CapturedOutput {
  public:
    explicit CapturedOutput(int fd);
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Puts the descriptor back and returns what was written on it.
    std::string Finish();

  private:
    void Restore();

    int fd_;
    int saved_ = -1;
    int file_ = -1;
};

}  // namespace kelpie_fuzz
