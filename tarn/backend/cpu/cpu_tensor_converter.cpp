/*
 * Rewrites tensor data between NCHW, NHWC and the packed layout by moving whole elements. The
 * tensor form of convert copies bytes directly when no reordering is needed; otherwise it takes
 * the extents from channelPlaneBatch and passes raw host pointers to the buffer form. That form
 * chooses one set of kernels by element width, then runs the kernel for the layout pair on one
 * batch image after another, with separate source and destination strides. No state is kept
 * between calls.
 */
#include "tarn/backend/cpu/cpu_tensor_converter.h"

#include <cstdint>
#include <cstring>

#include "tarn/backend/cpu/compute/channel_pack.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/format.h"

namespace Tarn {
namespace {

using ImageKernel = void (*)(void* dst, const void* src, std::size_t area, std::size_t depth,
                             std::size_t bytes);

// Wraps a typed kernel in the common ImageKernel signature so that every width fits the same
// table. The byte count is dropped because T already fixes it.
template <typename T, void (*Kernel)(T*, const T*, std::size_t, std::size_t)>
void Typed(void* dst, const void* src, std::size_t area, std::size_t depth, std::size_t) {
    Kernel(static_cast<T*>(dst), static_cast<const T*>(src), area, depth);
}

// Element widths without kernels of their own move whole elements byte by byte, with the same
// index maps as the kernels: channel c of position p lies at c * area + p in NCHW and at
// p * depth + c in NHWC.
template <bool ChannelLast>
std::size_t PlainIndex(std::size_t c, std::size_t p, std::size_t area, std::size_t depth) {
    return ChannelLast ? p * depth + c : c * area + p;
}

// Visits every lane of the packed image, padding included, and looks up its source element. With
// area 10 and depth 6, channel 5 at position 3 lands in block 1, lane 1, which is element (1 * 10
// + 3) * 4 + 1 = 53.
template <bool ChannelLast>
void PackBytes(void* dst, const void* src, std::size_t area, std::size_t depth, std::size_t bytes) {
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    // Depth rounded up to whole blocks of four: 6 gives 8, so channels 6 and 7 exist only as lanes
    // to be zeroed.
    const std::size_t padded = (depth + 3) / 4 * 4;
    for (std::size_t c = 0; c < padded; ++c) {
        for (std::size_t p = 0; p < area; ++p) {
            uint8_t* to = out + (((c / 4) * area + p) * 4 + c % 4) * bytes;
            if (c < depth) {
                std::memcpy(to, in + PlainIndex<ChannelLast>(c, p, area, depth) * bytes, bytes);
            } else {
                std::memset(to, 0, bytes);
            }
        }
    }
}

// The inverse of PackBytes. The channel loop ends at depth, not at the padded count, so padding
// lanes never reach the plain image, which has no room for them.
template <bool ChannelLast>
void UnpackBytes(void* dst, const void* src, std::size_t area, std::size_t depth,
                 std::size_t bytes) {
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    for (std::size_t c = 0; c < depth; ++c) {
        for (std::size_t p = 0; p < area; ++p) {
            std::memcpy(out + PlainIndex<ChannelLast>(c, p, area, depth) * bytes,
                        in + (((c / 4) * area + p) * 4 + c % 4) * bytes, bytes);
        }
    }
}

// dst[j * rows + i] = src[i * columns + j] over a rows x columns matrix of elements.
template <typename T>
void TransposeTyped(void* dst, const void* src, std::size_t rows, std::size_t columns,
                    std::size_t) {
    auto* out = static_cast<T*>(dst);
    const auto* in = static_cast<const T*>(src);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < columns; ++j) {
            out[j * rows + i] = in[i * columns + j];
        }
    }
}

// Elements travel as int32_t bit patterns, whatever four-byte type they hold. The kernel takes its
// extents as int32_t too, so rows and columns must each fit that type.
void Transpose32(void* dst, const void* src, std::size_t rows, std::size_t columns, std::size_t) {
    const int32_t dims[4] = {static_cast<int32_t>(rows), static_cast<int32_t>(columns),
                             static_cast<int32_t>(columns), static_cast<int32_t>(rows)};
    TarnTranspose32Bit(static_cast<int32_t*>(dst), static_cast<const int32_t*>(src), dims);
}

// Same index map as TransposeTyped, for widths without a matching integer type. Copying by memcpy
// puts no alignment demand on either buffer, but the two must not overlap.
void TransposeBytes(void* dst, const void* src, std::size_t rows, std::size_t columns,
                    std::size_t bytes) {
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < columns; ++j) {
            std::memcpy(out + (j * rows + i) * bytes, in + (i * columns + j) * bytes, bytes);
        }
    }
}

// The four packing kernels of one element width.
struct PackKernels {
    // Planar stands for NCHW and channel-last for NHWC; pack kernels write NC4HW4 and unpack
    // kernels read it.
    ImageKernel packPlanar;
    ImageKernel unpackPlanar;
    ImageKernel packChannelLast;
    ImageKernel unpackChannelLast;
    ImageKernel transpose;  // (rows, columns) in place of (area, depth)
};

// The initialisers are positional, so their order must follow the fields of PackKernels. Widths
// other than 1, 2 and 4, such as 8-byte elements, take the byte-wise versions, which are the only
// ones that use the byte count passed at the call.
PackKernels KernelsFor(int bytes) {
    switch (bytes) {
        case 1:
            return {Typed<int8_t, TarnPackC4Int8>, Typed<int8_t, TarnUnpackC4Int8>,
                    Typed<int8_t, TarnPackC4FromNHWCInt8>, Typed<int8_t, TarnUnpackC4ToNHWCInt8>,
                    TransposeTyped<int8_t>};
        case 2:
            return {Typed<int16_t, TarnPackC4Int16>, Typed<int16_t, TarnUnpackC4Int16>,
                    Typed<int16_t, TarnPackC4FromNHWCInt16>,
                    Typed<int16_t, TarnUnpackC4ToNHWCInt16>, TransposeTyped<int16_t>};
        case 4:
            return {Typed<float, TarnPackC4>, Typed<float, TarnUnpackC4>,
                    Typed<float, TarnPackC4FromNHWC>, Typed<float, TarnUnpackC4ToNHWC>,
                    Transpose32};
        default:
            return {PackBytes<false>, UnpackBytes<false>, PackBytes<true>, UnpackBytes<true>,
                    TransposeBytes};
    }
}

// True for the two layouts without padding lanes. The buffer form of convert builds its list of
// accepted pairs on this test, so a layout added here must also be handled in its kernel choice.
bool Plain(TARN_DATA_FORMAT layout) {
    return layout == TARN_DATA_FORMAT_NCHW || layout == TARN_DATA_FORMAT_NHWC;
}

}  // namespace

// Missing dimensions count as 1. Extents {2, 3, 4, 5} give channel 3, plane 20, batch 2 when seen
// as NCHW, but channel 5, plane 12, batch 2 when seen as NHWC. With two dimensions both views
// agree: the channel is dimension 1 and the plane is 1.
std::tuple<int, int, int> CPUTensorConverter::channelPlaneBatch(const Tensor* tensor,
                                                                TARN_DATA_FORMAT layout) {
    const int dims = tensor->dimensions();
    const int batch = dims > 0 ? tensor->length(0) : 1;
    int channel = 1;
    int plane = 1;
    if (layout == TARN_DATA_FORMAT_NCHW || layout == TARN_DATA_FORMAT_NC4HW4) {
        channel = dims > 1 ? tensor->length(1) : 1;
        for (int i = 2; i < dims; ++i) plane *= tensor->length(i);
    } else {
        channel = dims > 1 ? tensor->length(dims - 1) : 1;
        for (int i = 1; i < dims - 1; ++i) plane *= tensor->length(i);
    }
    return {channel, plane, batch};
}

ErrorCode CPUTensorConverter::convert(const void* source, void* destination,
                                      TARN_DATA_FORMAT sourceLayout,
                                      TARN_DATA_FORMAT destinationLayout, int batch, int plane,
                                      int channel, int bytes) {
    // Negative counts become zero before the conversion to size_t, where they would otherwise turn
    // into huge lengths.
    const std::size_t p = plane > 0 ? plane : 0;
    const std::size_t c = channel > 0 ? channel : 0;
    const std::size_t b = bytes > 0 ? bytes : 0;
    const std::size_t n = batch > 0 ? batch : 0;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    if (sourceLayout == destinationLayout) {
        if (n * p * c * b > 0) {
            std::memcpy(out, in, n * p * c * b);
        }
        return ERROR_NONE;
    }
    const bool sourcePacked = sourceLayout == TARN_DATA_FORMAT_NC4HW4;
    const bool destinationPacked = destinationLayout == TARN_DATA_FORMAT_NC4HW4;
    // Equal layouts have already returned, so a pair passes when one side is packed and the other
    // plain, or when both are plain and differ.
    const bool pair = (sourcePacked && Plain(destinationLayout)) ||
                      (destinationPacked && Plain(sourceLayout)) ||
                      (Plain(sourceLayout) && Plain(destinationLayout));
    if (!pair) {
        return ERROR_UNSUPPORTED;
    }
    const PackKernels kernels = KernelsFor(bytes);
    const std::size_t plainStep = p * c * b;
    // A packed image takes more room than a plain one when the channel count is not a multiple of
    // four. For 10 positions, 6 channels and 4 bytes, plainStep is 240 and packedStep is 320,
    // hence a stride for each side.
    const std::size_t packedStep = p * ((c + 3) / 4 * 4) * b;
    const std::size_t inStep = sourcePacked ? packedStep : plainStep;
    const std::size_t outStep = destinationPacked ? packedStep : plainStep;
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t* from = in + i * inStep;
        uint8_t* to = out + i * outStep;
        if (sourcePacked) {
            (destinationLayout == TARN_DATA_FORMAT_NCHW
                 ? kernels.unpackPlanar
                 : kernels.unpackChannelLast)(to, from, p, c, b);
        } else if (destinationPacked) {
            (sourceLayout == TARN_DATA_FORMAT_NCHW ? kernels.packPlanar : kernels.packChannelLast)(
                to, from, p, c, b);
        } else if (sourceLayout == TARN_DATA_FORMAT_NHWC) {
            // An NHWC image is a matrix with a row per position and a column per channel, so its
            // transpose is NCHW. The opposite direction below swaps the two extents.
            kernels.transpose(to, from, p, c, b);
        } else {
            kernels.transpose(to, from, c, p, b);
        }
    }
    return ERROR_NONE;
}

ErrorCode CPUTensorConverter::convert(const Tensor* source, const Tensor* destination) {
    const TARN_DATA_FORMAT sourceLayout = source->describe()->layout;
    const TARN_DATA_FORMAT destinationLayout = destination->describe()->layout;
    // With fewer than two dimensions there is no channel axis to move, so the elements lie in the
    // same order in either layout.
    if (sourceLayout == destinationLayout || source->dimensions() < 2) {
        const int bytes = source->size();
        // Never write past the destination.
        if (bytes < 0 || bytes > destination->size()) {
            TARN_PRINT("Error in CPUTensorConver\n");
            return ERROR_BAD_FORMAT;
        }
        // Skipping the empty case keeps memcpy from being called with the null pointers an empty
        // tensor may have.
        if (bytes > 0) {
            std::memcpy(destination->buffer().host, source->buffer().host, bytes);
        }
        return ERROR_NONE;
    }
    // Takes a plain int so that values outside the enumerators can be compared. NHWC4 passes this
    // test and is refused later by the buffer form, which is why the two failures give different
    // codes.
    const auto known = [](int layout) { return layout >= 0 && layout < TARN_DATA_FORMAT_UNKNOWN; };
    if (!known(sourceLayout) || !known(destinationLayout)) {
        TARN_PRINT("unknown data format!\nsrc: %s, dst: %s\n", dataFormatName(sourceLayout),
                   dataFormatName(destinationLayout));
        return ERROR_BAD_FORMAT;
    }
    const auto [channel, plane, batch] = channelPlaneBatch(source, sourceLayout);
    const ErrorCode code =
        convert(source->buffer().host, destination->buffer().host, sourceLayout, destinationLayout,
                batch, plane, channel, source->getType().bytes());
    if (code != ERROR_NONE) {
        TARN_PRINT("Error in CPUTensorConver\n");
    }
    return code;
}

}  // namespace Tarn
