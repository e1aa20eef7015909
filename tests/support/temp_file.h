// Readers under test take an open stream: these hand them bytes made in the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/file_ptr.h"

// A temporary file holding `bytes`, positioned at its start.
inline FilePtr FileWith(const std::string& bytes) {
    FilePtr file(std::tmpfile());
    EXPECT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    std::rewind(file.get());
    return file;
}
