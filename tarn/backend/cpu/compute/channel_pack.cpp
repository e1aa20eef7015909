/*
 * Rearranges images between plain layouts and blocks of four channels, copies or sums strided
 * four-element units, and transposes 32-bit matrices. The exported layout functions are thin
 * entries: a planar and a channel-last pair of templates hold the loops. The last block may be
 * partial: packing fills its spare lanes with zero, unpacking drops them. Nothing is allocated or
 * kept between calls, so the caller supplies both buffers, the packed one sized for the depth
 * rounded up to a multiple of four. The layout and transpose functions take the destination first,
 * the strided ones the source first.
 */
#include "tarn/backend/cpu/compute/channel_pack.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// Four float rows of one channel block, transposed to four pixel units. Rows past `lanes` read
// as zero, which gives the zero lanes of a partial last block for free.
inline void PackFourPixels(float* out, const float* in, std::size_t area, std::size_t lanes) {
    const __m128 zero = _mm_setzero_ps();
    __m128 r0 = _mm_loadu_ps(in);
    // The tests on lanes also keep the loads inside the source: at depth 5 the second block has
    // one plane, and in + area would already lie past it.
    __m128 r1 = lanes > 1 ? _mm_loadu_ps(in + area) : zero;
    __m128 r2 = lanes > 2 ? _mm_loadu_ps(in + 2 * area) : zero;
    __m128 r3 = lanes > 3 ? _mm_loadu_ps(in + 3 * area) : zero;
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(out, r0);
    _mm_storeu_ps(out + 4, r1);
    _mm_storeu_ps(out + 8, r2);
    _mm_storeu_ps(out + 12, r3);
}

// The same transpose run the other way. All 16 floats are read whatever lanes is, so the packed
// side must hold its last block in full, while the stores stop at the last real plane.
inline void UnpackFourPixels(float* out, const float* in, std::size_t area, std::size_t lanes) {
    __m128 r0 = _mm_loadu_ps(in);
    __m128 r1 = _mm_loadu_ps(in + 4);
    __m128 r2 = _mm_loadu_ps(in + 8);
    __m128 r3 = _mm_loadu_ps(in + 12);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(out, r0);
    if (lanes > 1) _mm_storeu_ps(out + area, r1);
    if (lanes > 2) _mm_storeu_ps(out + 2 * area, r2);
    if (lanes > 3) _mm_storeu_ps(out + 3 * area, r3);
}

// Four planes of area elements take as much room as one block of area units, so source and
// destination share the offset 4 * z * area. With area 5 and depth 6 there are two blocks: the
// first starts at 0 with four lanes, the second at 20 with two, and 40 elements are written from
// 30 read.
template <typename T>
void PackPlanar(T* dst, const T* src, std::size_t area, std::size_t depth) {
    if (area == 0 || depth == 0) {
        return;
    }
    const std::size_t blocks = (depth + 3) / 4;
    for (std::size_t z = 0; z < blocks; ++z) {
        const std::size_t lanes = std::min<std::size_t>(4, depth - 4 * z);
        const T* in = src + 4 * z * area;
        T* out = dst + 4 * z * area;
        std::size_t p = 0;
        // Floats go four pixels at a time and p carries over to the scalar loop: area 10 gives
        // vector steps at 0 and 4, then scalar pixels 8 and 9. For other types the branch is
        // dropped at compile time and the scalar loop does all pixels.
        if constexpr (std::is_same_v<T, float>) {
            for (; p + 4 <= area; p += 4) {
                PackFourPixels(out + 4 * p, in + p, area, lanes);
            }
        }
        for (; p < area; ++p) {
            for (std::size_t k = 0; k < 4; ++k) {
                out[4 * p + k] = k < lanes ? in[k * area + p] : T(0);
            }
        }
    }
}

// Uses the block offsets of PackPlanar. The scalar loop runs to lanes rather than 4, because the
// planar buffer ends after depth planes and has no place for the padding lanes.
template <typename T>
void UnpackPlanar(T* dst, const T* src, std::size_t area, std::size_t depth) {
    if (area == 0 || depth == 0) {
        return;
    }
    const std::size_t blocks = (depth + 3) / 4;
    for (std::size_t z = 0; z < blocks; ++z) {
        const std::size_t lanes = std::min<std::size_t>(4, depth - 4 * z);
        const T* in = src + 4 * z * area;
        T* out = dst + 4 * z * area;
        std::size_t p = 0;
        if constexpr (std::is_same_v<T, float>) {
            for (; p + 4 <= area; p += 4) {
                UnpackFourPixels(out + p, in + 4 * p, area, lanes);
            }
        }
        for (; p < area; ++p) {
            for (std::size_t k = 0; k < lanes; ++k) {
                out[k * area + p] = in[4 * p + k];
            }
        }
    }
}

// Channel-last rows and channel blocks are walked in patches of kPatchPixels pixels by every
// block: one pixel at a time would jump a whole block plane between units, one block at a time a
// whole row; a patch moves short contiguous runs on both sides.
constexpr std::size_t kPatchPixels = 8;

template <typename T>
void PackChannelLast(T* dst, const T* src, std::size_t area, std::size_t depth) {
    if (area == 0 || depth == 0) {
        return;
    }
    // A single pixel gets no straight copy here, unlike in UnpackChannelLast: at depth 6 it has 6
    // source elements but needs 8 written, the last two zero.
    if (depth == 4) {
        // The layouts coincide.
        std::memcpy(dst, src, area * 4 * sizeof(T));
        return;
    }
    const std::size_t full = depth / 4;
    for (std::size_t p0 = 0; p0 < area; p0 += kPatchPixels) {
        const std::size_t p1 = std::min(area, p0 + kPatchPixels);
        for (std::size_t z = 0; z < full; ++z) {
            const T* in = src + 4 * z;
            T* out = dst + 4 * z * area;
            for (std::size_t p = p0; p < p1; ++p) {
                std::memcpy(out + 4 * p, in + p * depth, 4 * sizeof(T));
            }
        }
    }
    // At depth 6 one full block is done above and two channels remain. Below depth 4 the patches
    // copy nothing and this pass does all the work.
    const std::size_t lanes = depth - 4 * full;
    if (lanes != 0) {
        const T* in = src + 4 * full;
        T* out = dst + 4 * full * area;
        for (std::size_t p = 0; p < area; ++p) {
            // Copying four elements straight from the source would pull in the next pixel's first
            // channels, and on the last pixel read past the buffer. The zeroed unit limits the
            // read to real channels and still writes the padding lanes.
            T unit[4] = {T(0), T(0), T(0), T(0)};
            std::memcpy(unit, in + p * depth, lanes * sizeof(T));
            std::memcpy(out + 4 * p, unit, sizeof(unit));
        }
    }
}

template <typename T>
void UnpackChannelLast(T* dst, const T* src, std::size_t area, std::size_t depth) {
    if (area == 0 || depth == 0) {
        return;
    }
    // With one pixel the units of successive blocks are adjacent, so at depth 6 the first 6 of the
    // 8 packed elements are the pixel and the two padding lanes are left behind.
    if (area == 1 || depth == 4) {
        // One pixel, or one full block: the layouts coincide.
        std::memcpy(dst, src, area * depth * sizeof(T));
        return;
    }
    const std::size_t full = depth / 4;
    for (std::size_t p0 = 0; p0 < area; p0 += kPatchPixels) {
        const std::size_t p1 = std::min(area, p0 + kPatchPixels);
        for (std::size_t z = 0; z < full; ++z) {
            const T* in = src + 4 * z * area;
            T* out = dst + 4 * z;
            for (std::size_t p = p0; p < p1; ++p) {
                std::memcpy(out + p * depth, in + 4 * p, 4 * sizeof(T));
            }
        }
    }
    const std::size_t lanes = depth - 4 * full;
    if (lanes != 0) {
        const T* in = src + 4 * full * area;
        T* out = dst + 4 * full;
        for (std::size_t p = 0; p < area; ++p) {
            // The length must stay at lanes: at depth 6 a four-element copy would overwrite
            // channels 0 and 1 of the next pixel, which the loop above has already written.
            std::memcpy(out + p * depth, in + 4 * p, lanes * sizeof(T));
        }
    }
}

// Strides run from one unit's start to the next, so 4 means adjacent units. A source unit must not
// overlap the destination unit it is copied to, as memcpy requires.
template <typename T>
void CopyUnits(const T* source, T* dest, std::size_t srcStride, std::size_t dstStride,
               std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(dest + i * dstStride, source + i * srcStride, 4 * sizeof(T));
    }
}

// One 4 x 4 tile moved as integer vectors, so that float bit patterns pass unchanged.
inline void TransposeTile(int32_t* d, const int32_t* s, std::ptrdiff_t srcStride,
                          std::ptrdiff_t dstStride) {
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + srcStride));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * srcStride));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * srcStride));
    // With rows a, b, c, d, t0 is a0 b0 a1 b1 and t1 is c0 d0 c1 d1. Joining their low halves
    // gives a0 b0 c0 d0, the first output row, and their high halves give the second; t2 and t3 do
    // the same for columns 2 and 3.
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
    const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
    const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi64(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + dstStride), _mm_unpackhi_epi64(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * dstStride), _mm_unpacklo_epi64(t2, t3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * dstStride), _mm_unpackhi_epi64(t2, t3));
}

}  // namespace

void TarnPackC4(float* dst, const float* src, std::size_t area, std::size_t depth) {
    PackPlanar(dst, src, area, depth);
}
void TarnUnpackC4(float* dst, const float* src, std::size_t area, std::size_t depth) {
    UnpackPlanar(dst, src, area, depth);
}
void TarnPackC4FromNHWC(float* dst, const float* src, std::size_t area, std::size_t depth) {
    PackChannelLast(dst, src, area, depth);
}
void TarnUnpackC4ToNHWC(float* dst, const float* src, std::size_t area, std::size_t depth) {
    UnpackChannelLast(dst, src, area, depth);
}

// The 16-bit and 8-bit forms use the scalar loop of the planar templates; the channel-last
// templates treat all element types alike.
void TarnPackC4Int16(int16_t* dst, const int16_t* src, std::size_t area, std::size_t depth) {
    PackPlanar(dst, src, area, depth);
}
void TarnUnpackC4Int16(int16_t* dst, const int16_t* src, std::size_t area, std::size_t depth) {
    UnpackPlanar(dst, src, area, depth);
}
void TarnPackC4FromNHWCInt16(int16_t* dst, const int16_t* src, std::size_t area,
                             std::size_t depth) {
    PackChannelLast(dst, src, area, depth);
}
void TarnUnpackC4ToNHWCInt16(int16_t* dst, const int16_t* src, std::size_t area,
                             std::size_t depth) {
    UnpackChannelLast(dst, src, area, depth);
}

void TarnPackC4Int8(int8_t* dst, const int8_t* src, std::size_t area, std::size_t depth) {
    PackPlanar(dst, src, area, depth);
}
void TarnUnpackC4Int8(int8_t* dst, const int8_t* src, std::size_t area, std::size_t depth) {
    UnpackPlanar(dst, src, area, depth);
}
void TarnPackC4FromNHWCInt8(int8_t* dst, const int8_t* src, std::size_t area, std::size_t depth) {
    PackChannelLast(dst, src, area, depth);
}
void TarnUnpackC4ToNHWCInt8(int8_t* dst, const int8_t* src, std::size_t area, std::size_t depth) {
    UnpackChannelLast(dst, src, area, depth);
}

// A source stride of 8 with a destination stride of 4 gathers every second unit into a dense run.
// Unaligned loads and stores leave both pointers free of alignment demands.
void TarnCopyC4Strided(const float* source, float* dest, std::size_t srcStride,
                       std::size_t dstStride, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        _mm_storeu_ps(dest + i * dstStride, _mm_loadu_ps(source + i * srcStride));
    }
}

// The destination is loaded afresh for each unit, so it must hold values beforehand, and units
// that land on the same place, as with dstStride 0, add up there.
void TarnAddC4Strided(const float* source, float* dest, std::size_t srcStride,
                      std::size_t dstStride, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        float* d = dest + i * dstStride;
        _mm_storeu_ps(d, _mm_add_ps(_mm_loadu_ps(d), _mm_loadu_ps(source + i * srcStride)));
    }
}

void TarnCopyC4StridedInt16(const int16_t* source, int16_t* dest, std::size_t srcStride,
                            std::size_t dstStride, std::size_t count) {
    CopyUnits(source, dest, srcStride, dstStride, count);
}

void TarnTranspose32Bit(int32_t* dst, const int32_t* src, const int32_t* dims) {
    const int32_t rows = dims[0];
    const int32_t columns = dims[1];
    if (rows <= 0 || columns <= 0) {
        return;
    }
    // Widened before use, so that the products with the row and column numbers below are formed at
    // pointer width.
    const std::ptrdiff_t srcStride = dims[2];
    const std::ptrdiff_t dstStride = dims[3];
    // Blocks of 16 x 16 keep both the rows read and the rows written in cache.
    constexpr int32_t kBlock = 16;
    for (int32_t ib = 0; ib < rows; ib += kBlock) {
        const int32_t ie = std::min(rows, ib + kBlock);
        for (int32_t jb = 0; jb < columns; jb += kBlock) {
            const int32_t je = std::min(columns, jb + kBlock);
            // For 18 rows and 21 columns, the first row block takes 4 x 4 tiles up to column 20
            // and moves column 20 singly, four rows at a time. The second row block holds rows 16
            // and 17, too few for a tile, so the last loop moves them element by element.
            int32_t i = ib;
            for (; i + 4 <= ie; i += 4) {
                int32_t j = jb;
                for (; j + 4 <= je; j += 4) {
                    TransposeTile(dst + j * dstStride + i, src + i * srcStride + j, srcStride,
                                  dstStride);
                }
                for (; j < je; ++j) {
                    for (int32_t k = i; k < i + 4; ++k) {
                        dst[j * dstStride + k] = src[k * srcStride + j];
                    }
                }
            }
            for (; i < ie; ++i) {
                for (int32_t j = jb; j < je; ++j) {
                    dst[j * dstStride + i] = src[i * srcStride + j];
                }
            }
        }
    }
}
