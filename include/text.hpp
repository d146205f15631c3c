// Text: fonts read by FreeType, shaped by HarfBuzz (kerning, ligatures and
// marks as the font's own tables set them) and drawn through the canvas as
// regions of glyph atlas textures, so text mixes with sprites and panels in
// call order.
//
// Glyphs are rasterized on first use into the font's atlas pages: textures
// of white texels whose alpha is the coverage, so the canvas's tint gives
// the colour. A full page starts another, up to the font's page budget;
// past it, the page drawn or measured least recently is emptied and its
// glyphs are rasterized again when next used.
// Positions are window units, y down; at scale 1 every glyph quad lands on
// whole pixels when the text's position is whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vmath.hpp"

namespace vostrel {

// What the text module keeps of a font besides its metrics: FreeType's
// face, HarfBuzz's font, the atlas and the shaping cache.
struct FontState;

struct Font {
    int id;              // the N of the font's log lines: 1 for the first font made
    float pixel_height;  // the em size in pixels: the one asked for, to 1/64 px as FreeType sizes it
    // Whole pixels, from the font's horizontal header at pixel_height:
    float line_height;  // from one line's top to the next's
    float ascender;     // from a line's top down to its baseline
    float descender;    // from the baseline down to the line's bottom, negative
    FontState* state;
};

// Reads the font file at path (TrueType, OpenType, anything FreeType reads)
// at pixel_height pixels to the em. Needs the window's OpenGL context. Ends
// the process with one line and status 255 when the file cannot be read, is
// not a font, or the size is under 1 px or too large for a glyph atlas.
Font* load_font(const char* path, float pixel_height);

// The same from size bytes of a font file in memory. The bytes are copied:
// the caller may free them as soon as this returns.
Font* create_font(const unsigned char* data, size_t size, float pixel_height);

// The reporting forms of load_font and create_font, for a font a game can
// do without: the font, or null with the reason the failure line gives
// written to error (error_size bytes, cut to fit; may be null). The
// failure line is printed as the fatal form prints it and the process goes
// on; nothing is kept of a refused font, whose number the next font takes.
Font* try_load_font(const char* path, float pixel_height, char* error, size_t error_size);
Font* try_create_font(const unsigned char* data, size_t size, float pixel_height, char* error, size_t error_size);

// The most atlas pages the font keeps: by default as many as take 64 MiB
// (pages are RGBA8, page side squared times 4 bytes), at least 2. Quads of
// a page the canvas holds are drawn before the page is emptied, so text
// drawn in a frame keeps its glyphs whatever comes after it. A budget under
// the pages made deletes the least recently used ones at once; less than
// one page fails an assertion. The copies of fallbacks the font made (see
// add_fallback_font) take the same budget.
void set_font_page_budget(Font* font, uint32_t pages);
uint32_t font_page_budget(const Font* font);

// Frees the font and its atlas textures. Text of the font the canvas holds
// and has not drawn yet is drawn first.
void destroy_font(Font* font);

// Makes fallback draw the characters font lacks: fallbacks are asked in
// the order added, before font's .notdef is drawn. Their glyphs are drawn
// at font's pixel height (a copy of the fallback at that size where its
// own differs, keeping to font's page budget) on font's baseline, and
// font's line metrics stay. The fallback must outlive font.
void add_fallback_font(Font* font, Font* fallback);

// Draws zero-terminated UTF-8 text with pos the top-left corner of the
// first line's box; "\n" starts a line one line_height lower. Each line is
// reordered by the Unicode bidirectional algorithm, its direction that of
// its first strong character, and every run of one direction, script and
// font is shaped as such, so right-to-left words read right to left inside
// left-to-right text. A character neither the font nor its fallbacks have
// draws the font's .notdef glyph, each malformed UTF-8 sequence U+FFFD.
// Returns the size of the drawn block, as measure_text does.
vec2 canvas_text(Font* font, const char* utf8, vec2 pos, vec4 color);

// The size canvas_text returns for the text, without drawing it: the
// widest line's advance (or its ink, where a last glyph reaches past its
// advance), and line_height for every line (or down to the ink, where a
// glyph reaches below the last line).
vec2 measure_text(Font* font, const char* utf8);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
