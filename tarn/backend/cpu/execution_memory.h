// Memory of CPU executions in their backend's pools. Weights and other values fixed at creation
// live in the static pool and go back to it with their holder. Scratch lives in the dynamic pool:
// shaped and reserved at resize and given back at once, so that the session's memory plan can hand
// the same bytes to the scratch of other executions; each execution runs alone, so the bytes are
// its own while it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/halide_type.h"
#include "tarn/core/tensor.h"

namespace Tarn {

// A flat run of elements in the static pool of the backend that gave it, returned when the holder
// goes or acquires again. The backend must outlive the holder.
class StaticBuffer {
  public:
    StaticBuffer() = default;
    ~StaticBuffer() { release(); }
    StaticBuffer(const StaticBuffer&) = delete;
    StaticBuffer& operator=(const StaticBuffer&) = delete;

    // `count` zeroed elements of `type`; false, holding nothing, when the count does not fit a
    // tensor or the pool refuses. A count of 0 holds nothing and succeeds.
    bool acquire(Backend* backend, int64_t count, halide_type_t type);
    void release();

    template <typename T>
    T* data() const {
        return static_cast<T*>(mHost);
    }
    int64_t count() const { return mCount; }

  private:
    Backend* mBackend = nullptr;
    std::unique_ptr<Tensor> mTensor;
    void* mHost = nullptr;
    int64_t mCount = 0;
};

// A flat run of elements in the dynamic pool: its address is good from the resize that reserved
// it through the runs that follow, until the next resize.
class ScratchBuffer {
  public:
    ScratchBuffer();
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    // Sets the size for the next reservation; false when it does not fit a tensor.
    bool shape(int64_t count, halide_type_t type);

    template <typename T>
    T* data() const {
        return static_cast<T*>(mHost);
    }
    int64_t count() const { return mCount; }
    // The reserved bytes, [begin, begin + bytes); null and 0 when nothing is reserved.
    const uint8_t* begin() const { return static_cast<const uint8_t*>(mHost); }
    int64_t bytes() const;

  private:
    friend ErrorCode reserveScratch(Backend*, const std::vector<ScratchBuffer*>&);

    std::unique_ptr<Tensor> mTensor;
    void* mHost = nullptr;
    int64_t mCount = 0;
};

// Acquires dynamic memory for each buffer in order, then gives it all back. ERROR_NO_MEMORY when
// one cannot have its memory; those acquired before it are given back too. Null entries and
// empty buffers are skipped.
ErrorCode reserveScratch(Backend* backend, const std::vector<ScratchBuffer*>& buffers);

}  // namespace Tarn
