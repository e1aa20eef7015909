// Helpers of the runtime's tests: seeded matrices, the text of a runtime error, bit equality.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include "common/file_ptr.h"
#include "tts/engine/embedded/source/vyr/am/vyr_layer.h"
#include "tts/engine/embedded/source/vyr/am/vyr_runtime.h"

namespace vyr_test {

// rows x cols values in [-scale, scale] from a fixed seed.
inline kavu::vyrFloatRuntimeMatrix Random(size_t rows, size_t cols, uint32_t seed,
                                          float scale = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-scale, scale);
    kavu::vyrFloatRuntimeMatrix m(rows, cols);
    for (size_t c = 0; c < cols; ++c)
        for (size_t r = 0; r < rows; ++r) m.At(r, c) = dist(rng);
    return m;
}

// The text of the error that f raises, without the report's function, file and line ("" for
// none); standard error is swallowed.
inline std::string ErrorOf(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    std::string message;
    try {
        f();
    } catch (const std::runtime_error& error) {
        std::string text = error.what();
        size_t cut = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
        message = cut == std::string::npos ? text : text.substr(cut + 1);
    }
    testing::internal::GetCapturedStderr();
    return message;
}

inline bool BitEqual(const kavu::vyrFloatRuntimeMatrix& a, const kavu::vyrFloatRuntimeMatrix& b) {
    if (a.rows_ != b.rows_ || a.cols_ != b.cols_) return false;
    for (size_t c = 0; c < a.cols_; ++c)
        if (std::memcmp(a.Col(c), b.Col(c), a.rows_ * sizeof(float)) != 0) return false;
    return true;
}

// The body of a layer's FILE* record: what WriteLayer writes after "Layer" and the code.
inline std::string RecordBody(const kavu::vyrLayer& layer) {
    FilePtr file(std::tmpfile());
    layer.WriteLayer(file.get());
    const long size = std::ftell(file.get());
    std::rewind(file.get());
    std::string record(static_cast<size_t>(size), '\0');
    EXPECT_EQ(std::fread(record.data(), 1, record.size(), file.get()), record.size());
    return record.substr(9);
}

// A temporary file holding the first `keep` bytes of `bytes`, positioned at its start.
inline FilePtr FileWith(const std::string& bytes, size_t keep) {
    FilePtr file(std::tmpfile());
    std::fwrite(bytes.data(), 1, keep, file.get());
    std::rewind(file.get());
    return file;
}

}  // namespace vyr_test
