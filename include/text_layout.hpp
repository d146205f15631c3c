// Text layout: blocks of text wrapped to a width where Unicode's line
// breaking rules allow (spaces, hyphens, between CJK characters; a word too
// wide for a line on its own between grapheme clusters), each line
// reordered by the bidirectional algorithm and aligned inside the block.
// Drawn through the canvas as canvas_text draws, from the same shaping
// cache, so a frame of laid-out text that was drawn before allocates
// nothing and shapes nothing.
#pragma once

#include "text.hpp"
#include "vmath.hpp"

namespace vostrel {

enum TEXT_ALIGN { TEXT_ALIGN_LEFT, TEXT_ALIGN_CENTRE, TEXT_ALIGN_RIGHT };

struct TextLayout {
    float wrap_width;    // the block's width; <= 0: no wrapping, the block as wide as its widest line
    int align;           // a TEXT_ALIGN: where lines lie inside the block, whatever the text's direction
    float line_spacing;  // a factor of the font's line_height between line tops; 0 means 1
};

// Draws zero-terminated UTF-8 text laid out as layout says, pos the
// block's top-left corner, and returns the block's size: wrap_width wide
// when wrapping (wider only where a single grapheme cluster is), else its
// widest line's; down to the last line's bottom (or the lowest ink). Lines
// break at "\n" always and, when wrapping, where the next word would not
// fit; spaces at a line's end never count for its width or alignment.
// Lines' tops and offsets are whole pixels.
vec2 canvas_text_layout(Font* font, const char* utf8, vec2 pos, TextLayout layout, vec4 color);

// The size canvas_text_layout returns for the text, without drawing it.
vec2 measure_text_layout(Font* font, const char* utf8, TextLayout layout);

// The text as canvas_text_layout draws it in fill, over an outline in
// outline: every glyph stroked outward by outline_px pixels (round joins)
// by FreeType's stroker, placed where the fill's glyph is, all of the
// outline under all of the fill. Returns the fill's block size (the
// outline reaches outline_px past it); outline_px <= 0 draws the fill alone.
vec2 canvas_text_outlined(Font* font, const char* utf8, vec2 pos, TextLayout layout, vec4 fill, vec4 outline,
                          float outline_px);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
