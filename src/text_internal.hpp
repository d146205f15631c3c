// What the text module shows its tests and fuzz programs of itself.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for every failure reason of a font.
inline constexpr size_t FONT_REASON_SIZE = 256;

// The checks create_font makes of the bytes before it keeps them: null when
// create_font would take them at pixel_height on the current context,
// otherwise the reason it would end the process with, written to reason.
const char* font_bytes_failure(const unsigned char* data, size_t size, float pixel_height, char* reason);

// One code point decoded from text (length bytes, length >= 1), and in
// *used how many bytes it took: a malformed sequence is U+FFFD and takes
// its longest prefix that could start a well-formed one, at least a byte.
uint32_t decode_utf8(const unsigned char* text, size_t length, size_t* used);

// Shaped texts kept by a font and atlas pages it has made.
struct FontCacheStats {
    uint32_t texts;
    uint32_t atlas_pages;
    uint32_t glyphs_rasterized;
    uint32_t atlas_side;  // texels on a side of each page
    uint32_t page_budget;
    uint32_t pages_emptied;  // least recently used pages emptied for others
};
struct Font;
FontCacheStats font_cache_stats(const Font* font);
