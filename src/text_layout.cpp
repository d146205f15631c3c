#include "text_layout.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include "canvas.hpp"
#include "tallow.hpp"
#include "text_internal.hpp"
#include "text_layout_internal.hpp"

namespace vostrel {

// What a cached block was laid out with, compared as bytes: every field
// four bytes, none of padding, each in one form (no wrapping is 0, the
// default spacing 1).
struct LayoutKey {
    float wrap_width;
    int32_t align;
    float line_spacing;
    float outline_px;
};
static_assert(sizeof(LayoutKey) == 16, "a layout key has no padding");

struct ByteRange {
    uint32_t start, end;
};

// A break opportunity: the byte a line may start at, and whether a line
// must end there.
struct LineBreak {
    uint32_t at;
    bool mandatory;
};

// Room the layout reuses from block to block, and ICU's break iterators,
// opened on first use (null where ICU cannot open them).
struct LayoutScratch {
    tw_array<float> widths;  // per byte of a paragraph: the advances of the glyphs of its cluster, then summed
    tw_array<LineBreak> breaks;
    tw_array<ByteRange> ranges;
    tw_array<LaidLine> lines;
    tw_array<PlacedGlyph> glyphs;
    bool opened;
    UBreakIterator* line_breaks;
    UBreakIterator* clusters;
};
static LayoutScratch scratch;

static void open_break_iterators()
{
    if (scratch.opened) return;
    scratch.opened = true;
    UErrorCode status = U_ZERO_ERROR;
    scratch.line_breaks = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
    if (U_FAILURE(status)) scratch.line_breaks = nullptr;
    status = U_ZERO_ERROR;
    scratch.clusters = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_FAILURE(status)) scratch.clusters = nullptr;
}

// ---------------------------------------------------------------- widths

// Spaces a line may end in: they take no room there.
static bool is_trailing_space(UChar32 code)
{
    const auto kind = static_cast<ULineBreak>(u_getIntPropertyValue(code, UCHAR_LINE_BREAK));
    return kind == U_LB_SPACE || kind == U_LB_CARRIAGE_RETURN || (kind == U_LB_BREAK_AFTER && u_isUWhiteSpace(code));
}

// The end of the bytes [start, end) of text with their trailing spaces left out.
static uint32_t without_trailing_spaces(const unsigned char* text, uint32_t start, uint32_t end)
{
    while (end > start) {
        uint32_t at = end - 1;
        while (at > start && (text[at] & 0xC0) == 0x80) at--;
        size_t used = 1;
        const uint32_t code = decode_utf8(text + at, end - at, &used);
        if (at + used != end || !is_trailing_space(static_cast<UChar32>(code))) break;
        end = at;
    }
    return end;
}

// Sums of the paragraph's advances: widths[i] is the width of its first i
// bytes, shaped as one line.
static void measure_paragraph(Font* font, const unsigned char* text, uint32_t length, int direction)
{
    tw_array_resize(&scratch.widths, length + 1);
    float* widths = scratch.widths.data;
    std::fill(widths, widths + length + 1, 0.0f);
    shape_line(font, text, length, direction, 0.0f, nullptr, widths + 1);
    for (uint32_t i = 1; i <= length; i++) widths[i] += widths[i - 1];
}

// The width of the bytes [start, end) without their trailing spaces.
static float width_of(const unsigned char* text, uint32_t start, uint32_t end)
{
    return scratch.widths.data[without_trailing_spaces(text, start, end)] - scratch.widths.data[start];
}

// ---------------------------------------------------------------- breaking

// Where the paragraph may break, by the Unicode line breaking algorithm;
// its end last of all.
static void find_breaks(UText* text, uint32_t length)
{
    scratch.breaks.size = 0;
    UErrorCode status = U_ZERO_ERROR;
    if (scratch.line_breaks != nullptr) ubrk_setUText(scratch.line_breaks, text, &status);
    if (scratch.line_breaks != nullptr && U_SUCCESS(status)) {
        for (int32_t at = ubrk_following(scratch.line_breaks, 0); at != UBRK_DONE && static_cast<uint32_t>(at) < length;
             at = ubrk_next(scratch.line_breaks)) {
            const int32_t rule = ubrk_getRuleStatus(scratch.line_breaks);
            tw_array_push(&scratch.breaks,
                          LineBreak{static_cast<uint32_t>(at), rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT});
        }
    }
    tw_array_push(&scratch.breaks, LineBreak{length, true});
}

// The next grapheme cluster boundary after at (a code point's end where
// ICU cannot say).
static uint32_t next_cluster(const unsigned char* bytes, uint32_t at, uint32_t end, bool clusters_set)
{
    uint32_t next = UINT32_MAX;
    if (clusters_set) {
        const int32_t found = ubrk_following(scratch.clusters, static_cast<int32_t>(at));
        if (found != UBRK_DONE) next = static_cast<uint32_t>(found);
    } else {
        size_t used = 1;
        decode_utf8(bytes + at, end - at, &used);
        next = at + static_cast<uint32_t>(used);
    }
    return std::min(next, end);
}

static void add_range(uint32_t start, uint32_t end)
{
    tw_array_push(&scratch.ranges, ByteRange{start, end});
}

// The bytes [start, end), wider than width with no break opportunity
// inside, as lines cut between grapheme clusters: each as many clusters as
// fit, at least one. Returns where the last, unfinished line starts.
static uint32_t cut_between_clusters(UText* text, const unsigned char* bytes, uint32_t start, uint32_t end, float width)
{
    UErrorCode status = U_ZERO_ERROR;
    if (scratch.clusters != nullptr) ubrk_setUText(scratch.clusters, text, &status);
    const bool clusters_set = scratch.clusters != nullptr && U_SUCCESS(status);
    uint32_t line = start;
    for (uint32_t at = start; at < end;) {
        const uint32_t next = next_cluster(bytes, at, end, clusters_set);
        if (at > line && width_of(bytes, line, next) > width) {
            add_range(line, at);
            line = at;
        }
        at = next;
    }
    return line;
}

// The paragraph's lines, greedily: each as many words as fit in width.
static void break_paragraph(Font* font, const unsigned char* bytes, uint32_t length, int direction, float width)
{
    measure_paragraph(font, bytes, length, direction);
    UErrorCode status = U_ZERO_ERROR;
    UText text = UTEXT_INITIALIZER;
    utext_openUTF8(&text, reinterpret_cast<const char*>(bytes), length, &status);
    find_breaks(&text, length);

    uint32_t line = 0;  // where the line being filled starts
    uint32_t fits = 0;  // the furthest break it fits up to, 0 for none yet
    for (uint64_t i = 0; i < scratch.breaks.size;) {
        const LineBreak next = scratch.breaks.data[i];
        if (width_of(bytes, line, next.at) <= width) {
            fits = next.at;
            i++;
        } else if (fits > line) {
            add_range(line, fits);
            line = fits;
            continue;
        } else {
            // A word on its own too wide: its last piece goes on, as if it fit.
            line = cut_between_clusters(&text, bytes, line, next.at, width);
            fits = next.at;
            i++;
        }
        if (next.mandatory) {
            add_range(line, next.at);
            line = next.at;
        }
    }
    utext_close(&text);
}

// ---------------------------------------------------------------- laying out

static LayoutKey layout_key(TextLayout layout, float outline_px)
{
    assert(layout.align >= TEXT_ALIGN_LEFT && layout.align <= TEXT_ALIGN_RIGHT && "text layout: align is not a TEXT_ALIGN");
    assert(std::isfinite(layout.line_spacing) && layout.line_spacing >= 0.0f &&
           "text layout: line_spacing is negative or not finite");
    assert(!std::isnan(layout.wrap_width) && "text layout: wrap_width is not a number");
    assert(std::isfinite(outline_px) && "text layout: outline_px is not finite");
    LayoutKey key = {};
    key.wrap_width = layout.wrap_width > 0.0f && std::isfinite(layout.wrap_width) ? layout.wrap_width : 0.0f;
    key.align = layout.align;
    key.line_spacing = layout.line_spacing == 0.0f ? 1.0f : layout.line_spacing;
    key.outline_px = std::max(outline_px, 0.0f);
    return key;
}

// The whole text laid out into out and scratch.lines; returns the block's size.
static vec2 lay_out(Font* font, const char* text, size_t length, const LayoutKey& key, tw_array<PlacedGlyph>* out)
{
    open_break_iterators();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const bool wrapping = key.wrap_width > 0.0f;
    scratch.lines.size = 0;
    float widest = 0.0f, bottom = 0.0f;
    for (size_t start = 0;;) {
        const void* newline = memchr(bytes + start, '\n', length - start);
        const size_t end = newline != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(newline) - bytes) : length;
        const unsigned char* paragraph = bytes + start;
        const auto paragraph_length = static_cast<uint32_t>(end - start);
        const int direction = text_direction(paragraph, paragraph_length);
        scratch.ranges.size = 0;
        if (wrapping && paragraph_length > 0) break_paragraph(font, paragraph, paragraph_length, direction, key.wrap_width);
        else add_range(0, paragraph_length);

        for (uint64_t r = 0; r < scratch.ranges.size; r++) {
            const ByteRange range = scratch.ranges.data[r];
            const uint32_t kept = without_trailing_spaces(paragraph, range.start, range.end);
            const float top = roundf(static_cast<float>(scratch.lines.size) * font->line_height * key.line_spacing);
            const auto first = static_cast<uint32_t>(out->size);
            const LineExtent extent = shape_line(font, paragraph + range.start, kept - range.start, direction, top, out, nullptr);
            tw_array_push(&scratch.lines, LaidLine{static_cast<uint32_t>(start) + range.start,
                                                   static_cast<uint32_t>(start) + kept, top, 0.0f, extent.advance, first});
            widest = std::max(widest, extent.advance);
            bottom = std::max({bottom, top + font->line_height, extent.bottom});
        }
        if (newline == nullptr) break;
        start = end + 1;
    }

    // Every line moved to its place in the block, by whole pixels; a line
    // whose ink reaches past an edge of the block (a j's tail at its start)
    // moved inside it where the line fits.
    const float width = wrapping ? key.wrap_width : widest;
    float right = width;
    for (uint64_t l = 0; l < scratch.lines.size; l++) {
        LaidLine& line = scratch.lines.data[l];
        const uint64_t last = l + 1 < scratch.lines.size ? scratch.lines.data[l + 1].first_glyph : out->size;
        float ink_left = 0.0f, ink_right = line.advance;
        for (uint64_t g = line.first_glyph; g < last; g++) {
            ink_left = std::min(ink_left, out->data[g].centre.x - out->data[g].size.x * 0.5f);
            ink_right = std::max(ink_right, out->data[g].centre.x + out->data[g].size.x * 0.5f);
        }
        const float room = width - line.advance;
        float offset = key.align == TEXT_ALIGN_CENTRE ? floorf(room * 0.5f) : key.align == TEXT_ALIGN_RIGHT ? floorf(room) : 0.0f;
        offset = std::max(std::min(offset, floorf(width - ink_right)), ceilf(-ink_left));
        line.offset = offset;
        right = std::max(right, offset + ink_right);
        for (uint64_t g = line.first_glyph; g < last; g++) {
            out->data[g].centre.x += offset;
            out->data[g].pen.x += offset;
        }
    }
    return {right, bottom};
}

static vec2 shape_layout(Font* font, const char* text, size_t length, const void* key_bytes, tw_array<PlacedGlyph>* out)
{
    LayoutKey key;
    memcpy(&key, key_bytes, sizeof key);
    const vec2 size = lay_out(font, text, length, key, out);
    if (key.outline_px <= 0.0f) return size;
    // The same glyphs in the same places, each as its stroked image.
    uint64_t kept = 0;
    for (uint64_t g = 0; g < out->size; g++) {
        PlacedGlyph glyph = out->data[g];
        const GlyphImage image = stroked_glyph(glyph.font, glyph.glyph, key.outline_px);
        if (image.size.x <= 0.0f) continue;
        glyph.stroke = key.outline_px;
        glyph.size = image.size;
        glyph.centre = {glyph.pen.x + image.offset.x + image.size.x * 0.5f, glyph.pen.y + image.offset.y + image.size.y * 0.5f};
        out->data[kept++] = glyph;
    }
    out->size = kept;
    return size;
}

static TextGlyphs laid_out_glyphs(Font* font, const char* utf8, const LayoutKey& key)
{
    return cached_text_glyphs(font, utf8, &key, sizeof key, shape_layout);
}

vec2 canvas_text_layout(Font* font, const char* utf8, vec2 pos, TextLayout layout, vec4 color)
{
    assert(font != nullptr && font->state != nullptr && "canvas_text_layout: font is null");
    assert(utf8 != nullptr && "canvas_text_layout: text is null");
    assert(canvas_batch != nullptr && "canvas_text_layout: canvas_batch is null, was setup_canvas() called?");
    const TextGlyphs text = laid_out_glyphs(font, utf8, layout_key(layout, 0.0f));
    draw_text_glyphs(text, pos, color);
    return text.size;
}

vec2 measure_text_layout(Font* font, const char* utf8, TextLayout layout)
{
    assert(font != nullptr && font->state != nullptr && "measure_text_layout: font is null");
    assert(utf8 != nullptr && "measure_text_layout: text is null");
    return laid_out_glyphs(font, utf8, layout_key(layout, 0.0f)).size;
}

vec2 canvas_text_outlined(Font* font, const char* utf8, vec2 pos, TextLayout layout, vec4 fill, vec4 outline,
                          float outline_px)
{
    assert(font != nullptr && font->state != nullptr && "canvas_text_outlined: font is null");
    assert(utf8 != nullptr && "canvas_text_outlined: text is null");
    assert(canvas_batch != nullptr && "canvas_text_outlined: canvas_batch is null, was setup_canvas() called?");
    const LayoutKey stroked = layout_key(layout, outline_px);
    if (stroked.outline_px > 0.0f) draw_text_glyphs(laid_out_glyphs(font, utf8, stroked), pos, outline);
    LayoutKey filled = stroked;
    filled.outline_px = 0.0f;
    const TextGlyphs text = laid_out_glyphs(font, utf8, filled);
    draw_text_glyphs(text, pos, fill);
    return text.size;
}

const LaidLine* text_layout_lines(Font* font, const char* utf8, TextLayout layout, uint32_t* count)
{
    scratch.glyphs.size = 0;
    lay_out(font, utf8, strlen(utf8), layout_key(layout, 0.0f), &scratch.glyphs);
    *count = static_cast<uint32_t>(scratch.lines.size);
    return scratch.lines.data;
}

}  // namespace vostrel
