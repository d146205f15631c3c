// Colours as programs write them: bytes of 0 to 255, hex 0xRRGGBBAA, and a
// few named ones. A colour is a vec4 of red, green, blue and alpha from 0 to
// 1, as every tint and colour of the library takes it. Header-only.
#pragma once

#include <cstdint>

#include "vmath.hpp"

namespace vostrel {

// From bytes: color_bytes(255, 128, 0) is an opaque orange.
constexpr vec4 color_bytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
            static_cast<float>(a) / 255.0f};
}

// From a hex number of red, green, blue and alpha, a byte each, alpha last:
// color_hex(0xff8000ff) is the same orange; 0xff800080 half covers.
constexpr vec4 color_hex(uint32_t rrggbbaa)
{
    return color_bytes(static_cast<uint8_t>(rrggbbaa >> 24), static_cast<uint8_t>(rrggbbaa >> 16),
                       static_cast<uint8_t>(rrggbbaa >> 8), static_cast<uint8_t>(rrggbbaa));
}

// Named colours, in lower case inside a namespace of their own: names such
// as WHITE or COLOR_WHITE are macros of other libraries (a game's other
// headers, curses), which would rewrite any declaration of ours spelt so.
namespace colors {
inline constexpr vec4 white = {1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr vec4 black = {0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr vec4 transparent = {0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr vec4 gray = color_hex(0x808080ff);
inline constexpr vec4 red = {1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr vec4 green = {0.0f, 1.0f, 0.0f, 1.0f};
inline constexpr vec4 blue = {0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr vec4 yellow = {1.0f, 1.0f, 0.0f, 1.0f};
inline constexpr vec4 orange = color_hex(0xff8000ff);
inline constexpr vec4 magenta = {1.0f, 0.0f, 1.0f, 1.0f};
inline constexpr vec4 cyan = {0.0f, 1.0f, 1.0f, 1.0f};
}  // namespace colors

}  // namespace vostrel
#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
