/*
 * Sets up streams, paths and descriptors for the fuzz targets, and aborts when a stream, the
 * program's path or a capture cannot be had. A capture points its descriptor at an in-memory file
 * until Restore, reached from Finish or the destructor, points it back. Report bypasses captures
 * by writing to report_fd, the duplicate of standard error.
 */
#include "fuzz/fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELPIE_FUZZ_LSAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define KELPIE_FUZZ_LSAN 1
#endif
#ifdef KELPIE_FUZZ_LSAN
#include <sanitizer/lsan_interface.h>
#endif

// Weak, so that a build without a sanitizer runtime still links; the address is then null.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace kelpie_fuzz {

namespace {

int report_fd = 2;

}  // namespace

FilePtr MemoryFile(const uint8_t* data, size_t size) {
    // An empty buffer is still a stream that ends at once.
    static uint8_t empty = 0;
    void* buffer = size == 0 ? &empty : const_cast<uint8_t*>(data);
    FilePtr file(fmemopen(buffer, size, "rb"));
    if (!file) {
        std::perror("fmemopen");
        std::abort();
    }
    return file;
}

std::string ProgramDir() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        std::perror("readlink /proc/self/exe");
        std::abort();
    }
    std::string dir(path, static_cast<size_t>(length));
    return dir.substr(0, dir.rfind('/'));
}

LeaksIgnored::LeaksIgnored() {
#ifdef KELPIE_FUZZ_LSAN
    __lsan_disable();
#endif
}

LeaksIgnored::~LeaksIgnored() {
#ifdef KELPIE_FUZZ_LSAN
    __lsan_enable();
#endif
}

void KeepSanitizerReportsVisible() {
    const int fd = dup(2);
    if (fd < 0) return;
    report_fd = fd;
    if (__sanitizer_set_report_fd != nullptr) {
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    }
}

int ReportFd() { return report_fd; }

void Report(std::string_view line) {
    std::string text(line);
    text += '\n';
    if (write(report_fd, text.data(), text.size()) < 0) std::perror("write");
}

CapturedOutput::CapturedOutput(int fd) : fd_(fd) {
    // Buffered text from before the capture must reach the old descriptor, not the file.
    std::fflush(nullptr);
    saved_ = dup(fd_);
    file_ = memfd_create("kelpie_fuzz_capture", 0);
    if (saved_ < 0 || file_ < 0 || dup2(file_, fd_) < 0) {
        std::perror("kelpie_fuzz::CapturedOutput");
        std::abort();
    }
}

CapturedOutput::~CapturedOutput() {
    Restore();
    if (file_ >= 0) close(file_);
}

std::string CapturedOutput::Finish() {
    Restore();
    std::string written;
    char buffer[4096];
    // The writes left the file's own offset at its end, so pread counts from 0 itself.
    for (off_t at = 0;;) {
        const ssize_t got = pread(file_, buffer, sizeof buffer, at);
        if (got <= 0) break;
        written.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return written;
}

// The flush comes before dup2, or text still buffered would miss the capture. A saved_ of -1 means
// already put back, so the destructor after Finish changes nothing here.
void CapturedOutput::Restore() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
}

}  // namespace kelpie_fuzz
