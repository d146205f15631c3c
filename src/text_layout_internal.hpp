// What the layout module shows its tests of itself.
#pragma once

#include <cstdint>

#include "text_layout.hpp"

namespace vostrel {

// A line of a laid-out block: its bytes in the text (trailing spaces left
// out), its top and its offset from the block's left, its advance, and
// where its glyphs begin among the block's.
struct LaidLine {
    uint32_t start, end;
    float top, offset;
    float advance;
    uint32_t first_glyph;
};

// The lines of the text laid out anew (not from the cache); count of them
// in *count. Valid until the next layout.
const LaidLine* text_layout_lines(Font* font, const char* utf8, TextLayout layout, uint32_t* count);

}  // namespace vostrel
