// What the text module shows its tests and fuzz programs of itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tallow.hpp"
#include "text.hpp"
#include "textures.hpp"
#include "vmath.hpp"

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
    uint32_t page_budget;
    uint32_t pages_emptied;  // least recently used pages emptied for others
    // The same of the copies of fallbacks the font made, all together.
    uint32_t copies_atlas_pages;
    uint32_t copies_pages_emptied;
};
struct Font;
FontCacheStats font_cache_stats(const Font* font);

// ---------------------------------------------------------------- shaping
// What the layout module builds on: lines shaped by the bidirectional
// algorithm run by run, and the shaping cache that keeps whole blocks.

// A glyph of a shaped text: its quad's centre from the text's top-left
// corner and its size; which glyph of which font it is, stroked how far
// (pixels, 0 for its fill), with its pen on the baseline, so that another
// image of it (a stroked one) lands where it does. Its page and region are
// looked up when it is drawn: the font may have emptied the page since.
struct PlacedGlyph {
    vec2 centre;
    vec2 size;
    Font* font;
    uint32_t glyph;
    float stroke;
    vec2 pen;
};

// The base direction of a line: from its first strong character (the
// text's own), or the one its paragraph has.
enum LINE_DIRECTION { LINE_DIRECTION_AUTO, LINE_DIRECTION_LEFT_TO_RIGHT, LINE_DIRECTION_RIGHT_TO_LEFT };

struct LineExtent {
    float advance;  // where the pen ends
    float ink;      // the right edge of the rightmost ink
    float bottom;   // the lowest ink, from the text's top
};

// The direction of the first strong character of text, LINE_DIRECTION_AUTO
// when it has none.
int text_direction(const unsigned char* text, size_t length);

// One line (no '\n' in it) reordered by the bidirectional algorithm, each
// run of one level, script and font (the font or a fallback) shaped, in
// visual order from x = 0, the line's top at top. Its glyphs are appended
// to out (when not null); the advance of every glyph is added to
// advances[byte of its cluster] (when not null, length entries).
LineExtent shape_line(Font* font, const unsigned char* line, size_t length, int direction, float top,
                      tw_array<PlacedGlyph>* out, float* advances);

// Shapes length bytes of text with what key says into out (emptied
// first) and returns the block's size.
using ShapeBlock = vec2 (*)(Font* font, const char* text, size_t length, const void* key, tw_array<PlacedGlyph>* out);

struct TextGlyphs {
    const PlacedGlyph* glyphs;
    uint32_t count;
    vec2 size;
};

// Draws the glyphs through the canvas, pos the block's top-left corner,
// tinted by color: canvas_text's way, and the layout's.
void draw_text_glyphs(const TextGlyphs& text, vec2 pos, vec4 color);

// The font's cached glyphs of the text shaped with key (key_size bytes,
// compared as bytes), shaping it by shape and keeping it on a miss. The
// glyphs stay valid until the next call for the font.
TextGlyphs cached_text_glyphs(Font* font, const char* text, const void* key, size_t key_size, ShapeBlock shape);

// A glyph's image in the atlas: its page and region, and its quad's
// top-left corner from the pen on the baseline (y down).
struct GlyphImage {
    Texture page;
    vec4 region;
    vec2 offset;
    vec2 size;
};

// The glyph stroked outward by radius pixels (its filled shape grown by
// the stroke, round joins), rasterized into the font's atlas on first use
// and again when its page has been emptied. A glyph without an outline, or
// whose stroke is larger than a page, has an empty image; a glyph larger
// than a page is stroked as .notdef, which its fill draws.
GlyphImage stroked_glyph(Font* font, uint32_t glyph, float radius);

// For the release of the renderer: every font freed, with its atlas pages
// when delete_gl_objects, and FreeType with them; the next font made is
// font 1 again.
void release_text(bool delete_gl_objects);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
