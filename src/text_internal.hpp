// What the text module shows its tests and fuzz programs of itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vostrel {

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
};
struct Font;
FontCacheStats font_cache_stats(const Font* font);

// For the release of the renderer: every font freed, with its atlas pages
// when delete_gl_objects, and FreeType with them; the next font made is
// font 1 again.
void release_text(bool delete_gl_objects);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
