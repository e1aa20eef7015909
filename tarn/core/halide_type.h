// The element type of a tensor: a kind, a bit width and a lane count (always 1 here), passed by
// value as one 64-bit word.
#pragma once

#include <cstdint>

enum halide_type_code_t : int32_t {
    halide_type_int = 0,
    halide_type_uint = 1,
    halide_type_float = 2,
    halide_type_handle = 3,
};

// The 4-byte code, 1-byte width and 2-byte lane count add up to 7; one padding byte before lanes
// brings the size to 8. A default-constructed type is a 32-bit float.
struct halide_type_t {
    halide_type_code_t code = halide_type_float;
    uint8_t bits = 32;
    uint16_t lanes = 1;

    constexpr halide_type_t() = default;
    constexpr halide_type_t(halide_type_code_t code, uint8_t bits, uint16_t lanes = 1)
        : code(code), bits(bits), lanes(lanes) {}

    // Bytes per element, rounding partial bytes up.
    constexpr int bytes() const { return (bits + 7) / 8; }

    // Lanes count too: two 32-bit float types with 1 and 4 lanes differ.
    constexpr bool operator==(const halide_type_t& other) const {
        return code == other.code && bits == other.bits && lanes == other.lanes;
    }
    constexpr bool operator!=(const halide_type_t& other) const { return !(*this == other); }
};

static_assert(sizeof(halide_type_t) == 8, "an element type travels as one 64-bit word");

// Maps a C++ type to its element type. Only declared here, so a type without a specialisation
// below stops the build instead of getting a default.
template <typename T>
constexpr halide_type_t halide_type_of();

template <>
constexpr halide_type_t halide_type_of<float>() {
    return {halide_type_float, 32};
}
template <>
constexpr halide_type_t halide_type_of<int32_t>() {
    return {halide_type_int, 32};
}
template <>
constexpr halide_type_t halide_type_of<int16_t>() {
    return {halide_type_int, 16};
}
template <>
constexpr halide_type_t halide_type_of<int8_t>() {
    return {halide_type_int, 8};
}
template <>
constexpr halide_type_t halide_type_of<uint8_t>() {
    return {halide_type_uint, 8};
}
template <>
constexpr halide_type_t halide_type_of<uint16_t>() {
    return {halide_type_uint, 16};
}
template <>
constexpr halide_type_t halide_type_of<int64_t>() {
    return {halide_type_int, 64};
}
// The widest float mapped here: bytes() gives (64 + 7) / 8 = 8, the size of a double.
template <>
constexpr halide_type_t halide_type_of<double>() {
    return {halide_type_float, 64};
}
