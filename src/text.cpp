#include "text.hpp"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include <glad/gl.h>

#include "batch.hpp"
#include "batch_internal.hpp"
#include "canvas.hpp"
#include "gl_loaded.hpp"
#include "log_internal.hpp"
#include "tallow.hpp"
#include "text_internal.hpp"
#include "textures.hpp"
#include "texture_objects_internal.hpp"

namespace vostrel {

// A glyph as its atlas holds it: a rectangle of one page (region in the
// page's texture coordinates), and where that rectangle lies from the pen
// on the baseline (left, top: y up, as FreeType gives them). owner is the
// glyph rasterized into it; glyphs drawn as .notdef share .notdef's slot.
struct GlyphSlot {
    uint32_t page;
    uint32_t owner;
    int32_t x, y, width, height;
    int32_t left, top;
    vec4 region;
};

// A stroked glyph of the atlas: which glyph, stroked how far (26.6).
struct StrokedSlot {
    uint32_t glyph;
    int32_t radius;
    uint32_t slot;
};

// A run of a line: code points of one level, script and font.
struct ShapeRun {
    uint32_t start, count;
    Font* font;
    hb_script_t script;
    FriBidiLevel level;
    uint32_t visual;  // where it starts in visual order
};

// A shaped text the font keeps: its key's and text's bytes and its glyphs
// in the cache's arrays.
struct CachedText {
    uint64_t hash;
    uint32_t text_at, key_length, text_length;
    uint32_t glyphs_at, glyph_count;
    vec2 size;
};

// Slots of the cache's hash table: twice the most texts it keeps, so a
// probe ends soon at an empty slot.
static constexpr uint32_t CACHE_TEXTS = 2048;
static constexpr uint32_t CACHE_SLOTS = 2 * CACHE_TEXTS;
static constexpr uint32_t CACHE_GLYPHS = 1u << 18;
static constexpr uint32_t CACHE_BYTES = 1u << 20;

struct FontState {
    unsigned char* bytes;  // the font file, which FreeType reads from to the end
    size_t size;
    FT_Face face;
    hb_font_t* shaper;
    hb_buffer_t* buffer;

    // The atlas: pages filled row by row, left to right, one texel of space
    // around every glyph, at most page_budget of them. With the budget
    // reached, the page used least recently is emptied and filled again.
    int page_side;
    uint32_t page_budget;
    tw_array<Texture> pages;
    tw_array<uint64_t> page_used;  // per page: the text_uses it was last drawn or measured in
    uint32_t pages_emptied;
    uint32_t fill_page;  // the page being filled, NO_PAGE for none
    int row_x, row_y, row_height;
    uint32_t* slot_of_glyph;  // per glyph index: its slot + 1, 0 until rasterized
    uint32_t glyph_count;
    tw_array<GlyphSlot> slots;
    tw_array<uint32_t> free_slots;   // slots of glyphs whose page was emptied
    tw_array<unsigned char> texels;  // one glyph's RGBA on its way to the page
    tw_array<StrokedSlot> stroked;   // the stroked glyphs' slots, in the order made

    // Fonts that draw what this one lacks, in the order added; copies sized
    // to this font's pixel height that this font made and frees.
    tw_array<Font*> fallbacks;
    tw_array<Font*> sized_copies;

    // Shaping: code points of one line, the byte each starts at, their
    // bidirectional types, levels and visual order, their scripts and
    // fonts, the line's runs, and the glyphs of the text at hand.
    tw_array<uint32_t> code_points;
    tw_array<uint32_t> code_point_bytes;
    tw_array<FriBidiCharType> bidi_types;
    tw_array<FriBidiBracketType> brackets;
    tw_array<FriBidiLevel> levels;
    tw_array<FriBidiStrIndex> visual_order;
    tw_array<uint32_t> visual_position;
    tw_array<hb_script_t> scripts;
    tw_array<Font*> run_fonts;
    tw_array<ShapeRun> runs;
    tw_array<PlacedGlyph> placed;

    // Texts shaped already. Full, it is emptied and fills again: its
    // arrays keep their storage, so a frame of cached text allocates nothing.
    tw_array<CachedText> texts;
    tw_array<char> text_bytes;
    tw_array<PlacedGlyph> text_glyphs;
    uint32_t table[CACHE_SLOTS];  // a text's index + 1, 0 for an empty slot
};

// The source create_font's log lines give.
static const char* const MEMORY_SOURCE = "memory";
// The largest file load_font reads: more than any font has.
static constexpr size_t FONT_FILE_LIMIT = size_t{64} << 20;
// The largest atlas page: 64 MiB of RGBA.
static constexpr int PAGE_SIDE_LIMIT = 4096;
// The atlas a font keeps by default: pages up to 64 MiB of RGBA, at least
// two (the largest pages' budget, 128 MiB). At any size that is several
// screens of text whose every glyph differs.
static constexpr uint64_t DEFAULT_ATLAS_BYTES = uint64_t{64} << 20;
static constexpr uint32_t DEFAULT_LEAST_PAGES = 2;
static constexpr uint32_t NO_PAGE = UINT32_MAX;
// Counts the texts drawn or measured, of every font: a page is stamped
// with it whenever a glyph on it is used, so its least value is the page
// used least recently.
static uint64_t text_uses;
static constexpr int SMALLEST_PAGE_SIDE = 256;
// Outlines only (embedded bitmaps come in sizes of their own), hinted
// vertically only, so stems sit on whole pixels and advances stay the
// font's.
static constexpr FT_Int32 GLYPH_LOAD_FLAGS = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT;

static int fonts_made = 0;
static FT_Library freetype = nullptr;
// Every font made and not destroyed, for the release of the renderer.
static tw_array<Font*> live_fonts = {};

static void print_font_failure(int id, const char* source, const char* reason)
{
    printf("[Font %d, %s] Failed to load font: %s\n", id, source, reason);
}

[[noreturn]] static void font_failed(int id, const char* source, const char* reason)
{
    print_font_failure(id, source, reason);
    exit(-1);
}

// FreeType's own name of an error.
static const char* freetype_error_text(FT_Error error)
{
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
    static const struct {
        int code;
        const char* text;
    } errors[] =
#include FT_ERRORS_H
    for (const auto& e : errors)
        if (e.text != nullptr && e.code == error) return e.text;
    return "unknown error";
}

static FT_Library freetype_library()
{
    if (freetype == nullptr && FT_Init_FreeType(&freetype) != 0) {
        printf("[FreeType] Failed to initialize\n");
        exit(-1);
    }
    return freetype;
}

static int max_texture_side()
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    return std::min<int>(limit, PAGE_SIDE_LIMIT);
}

static int power_of_two_at_least(int value)
{
    int side = 1;
    while (side < value && side < (1 << 30)) side *= 2;
    return side;
}

// Pixels of font units at the face's size.
static double font_units_to_pixels(const FT_Face face, FT_Long units, float pixel_height)
{
    return static_cast<double>(units) * pixel_height / face->units_per_EM;
}

// Why a pixel height cannot be asked of FreeType, which sizes a face to
// 1 px at the least, whatever smaller size it is given; null when it can.
static const char* pixel_height_failure(float pixel_height, char* reason)
{
    if (!(pixel_height > 0.0f)) {
        snprintf(reason, FONT_REASON_SIZE, "pixel height %g is not positive", static_cast<double>(pixel_height));
        return reason;
    }
    if (pixel_height < 1.0f) {
        snprintf(reason, FONT_REASON_SIZE, "pixel height %g is less than 1 px, the smallest size FreeType draws",
                 static_cast<double>(pixel_height));
        return reason;
    }
    return nullptr;
}

// The em size FreeType set, in pixels: the one asked for to 1/64 px.
static float face_pixel_height(const FT_Face face)
{
    const double size_26_6 = static_cast<double>(face->size->metrics.y_scale) * face->units_per_EM / 65536.0;
    return static_cast<float>(std::round(size_26_6) / 64.0);
}

// The face sized at pixel_height, or the reason it cannot be used; the
// atlas page side it needs goes to *page_side.
static const char* open_face(const unsigned char* bytes, size_t size, float pixel_height, FT_Face* face,
                             int* page_side, char* reason)
{
    if (const char* failure = pixel_height_failure(pixel_height, reason)) return failure;
    const int limit = max_texture_side();
    // A glyph cell of the em square and a texel of space on each side.
    if (!(pixel_height + 2.0f <= static_cast<float>(limit))) {
        snprintf(reason, FONT_REASON_SIZE, "pixel height %g is more than a glyph atlas page of %dx%d holds",
                 static_cast<double>(pixel_height), limit, limit);
        return reason;
    }
    FT_Error error = FT_New_Memory_Face(freetype_library(), bytes, static_cast<FT_Long>(size), 0, face);
    if (error != 0) {
        snprintf(reason, FONT_REASON_SIZE, "not a font FreeType reads (%s)", freetype_error_text(error));
        *face = nullptr;
        return reason;
    }
    const char* failure = nullptr;
    if (!FT_IS_SCALABLE(*face) || (*face)->units_per_EM == 0) {
        failure = "the font has no scalable outlines";
    } else if ((error = FT_Set_Char_Size(*face, 0, static_cast<FT_F26Dot6>(lround(pixel_height * 64.0f)), 72,
                                         72)) != 0) {
        snprintf(reason, FONT_REASON_SIZE, "FreeType cannot size it at %g px (%s)", static_cast<double>(pixel_height),
                 freetype_error_text(error));
        failure = reason;
    } else {
        // The bounding box the font declares for all its glyphs; glyphs
        // that go past it are cut to a page (see glyph_slot). A cell has a
        // texel of space on each side, as above.
        const FT_BBox box = (*face)->bbox;
        double width = box.xMax > box.xMin ? font_units_to_pixels(*face, box.xMax - box.xMin, pixel_height) : 0.0;
        double height = box.yMax > box.yMin ? font_units_to_pixels(*face, box.yMax - box.yMin, pixel_height) : 0.0;
        double cell = std::max({width, height, static_cast<double>(pixel_height)}) + 2.0;
        if (cell > limit) {
            snprintf(reason, FONT_REASON_SIZE,
                     "glyphs of %.0fx%.0f px at %g px are more than a glyph atlas page of %dx%d holds", width,
                     height, static_cast<double>(pixel_height), limit, limit);
            failure = reason;
        } else {
            double wanted = std::max(8.0 * (pixel_height + 2.0f), cell);
            *page_side = std::clamp(power_of_two_at_least(static_cast<int>(ceil(wanted))),
                                    std::min(SMALLEST_PAGE_SIDE, limit), limit);
        }
    }
    if (failure != nullptr) {
        FT_Done_Face(*face);
        *face = nullptr;
    }
    return failure;
}

const char* font_bytes_failure(const unsigned char* data, size_t size, float pixel_height, char* reason)
{
    assert_gl_loaded();
    if (data == nullptr) return "no bytes (null)";
    FT_Face face = nullptr;
    int page_side = 0;
    const char* failure = open_face(data, size, pixel_height, &face, &page_side, reason);
    if (face != nullptr) FT_Done_Face(face);
    return failure;
}

// A name from the font, which may hold anything: printable ASCII kept,
// every other byte a '?', so that the log line stays one line.
static void printable_name(const char* name, char* out, size_t out_size)
{
    if (name == nullptr || *name == '\0') name = "unnamed";
    size_t n = 0;
    for (; name[n] != '\0' && n + 1 < out_size; n++) {
        auto c = static_cast<unsigned char>(name[n]);
        out[n] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    out[n] = '\0';
}

// Line metrics in whole pixels from the horizontal header, as FreeType
// gives it; a font without one takes its bounding box, then its em.
static void set_line_metrics(Font* font)
{
    const FT_Face face = font->state->face;
    const float px = font->pixel_height;
    double ascender = ceil(font_units_to_pixels(face, face->ascender, px));
    double descender = floor(font_units_to_pixels(face, face->descender, px));
    double line = round(font_units_to_pixels(face, face->height, px));
    if (ascender - descender <= 0.0) {
        ascender = ceil(font_units_to_pixels(face, face->bbox.yMax, px));
        descender = floor(font_units_to_pixels(face, face->bbox.yMin, px));
    }
    if (ascender - descender <= 0.0) {
        ascender = ceil(px);
        descender = 0.0;
    }
    font->ascender = static_cast<float>(ascender);
    font->descender = static_cast<float>(descender);
    font->line_height = static_cast<float>(std::max(line, ascender - descender));
}

// Takes the bytes (malloc'd, freed with the font) and makes the font, or
// frees them and returns null with the reason in *failure. A quiet font
// logs no success.
static Font* make_font(int id, const char* source, unsigned char* bytes, size_t size, float pixel_height,
                       char* reason, const char** failure, bool quiet = false)
{
    FT_Face face = nullptr;
    int page_side = 0;
    if ((*failure = open_face(bytes, size, pixel_height, &face, &page_side, reason)) != nullptr) {
        free(bytes);
        return nullptr;
    }

    auto* font = static_cast<Font*>(tw_calloc(1, sizeof(Font)));
    auto* state = static_cast<FontState*>(tw_calloc(1, sizeof(FontState)));
    font->id = id;
    font->pixel_height = face_pixel_height(face);
    font->state = state;
    state->bytes = bytes;
    state->size = size;
    state->face = face;
    state->page_side = page_side;
    const uint64_t page_bytes = uint64_t{4} * static_cast<uint64_t>(page_side) * static_cast<uint64_t>(page_side);
    state->page_budget = std::max(DEFAULT_LEAST_PAGES, static_cast<uint32_t>(DEFAULT_ATLAS_BYTES / page_bytes));
    state->fill_page = NO_PAGE;
    state->glyph_count = static_cast<uint32_t>(std::max<FT_Long>(face->num_glyphs, 1));
    state->slot_of_glyph = static_cast<uint32_t*>(tw_calloc(state->glyph_count, sizeof(uint32_t)));

    // HarfBuzz reads the font through FreeType's face: the same glyphs, the
    // same size, advances as the outlines give them (unhinted).
    state->shaper = hb_ft_font_create_referenced(face);
    hb_ft_font_set_load_flags(state->shaper, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    state->buffer = hb_buffer_create();
    set_line_metrics(font);
    tw_array_push(&live_fonts, font);
    if (quiet) return font;

    char family[64];
    char style[64];
    printable_name(face->family_name, family, sizeof family);
    printable_name(face->style_name, style, sizeof style);
    log_success("[Font %d, %s] Loaded successfully (%s %s, %g px)\n", id, source, family, style,
                static_cast<double>(font->pixel_height));
    return font;
}

// The whole file into memory, or the reason it cannot be read.
static const char* read_font_file(const char* path, unsigned char** bytes, size_t* size, char* reason)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        snprintf(reason, FONT_REASON_SIZE, "can't open file (%s)", strerror(errno));
        return reason;
    }
    tw_string data = {};
    TwReadEnd end = tw_read_stream_at_most(file, &data, FONT_FILE_LIMIT);
    if (end == TW_READ_FAILED)
        snprintf(reason, FONT_REASON_SIZE, "can't read file (%s)", strerror(errno));
    else if (end == TW_READ_TOO_LARGE)
        snprintf(reason, FONT_REASON_SIZE, "file is larger than %zu MiB, more than any font", FONT_FILE_LIMIT >> 20);
    fclose(file);
    if (end != TW_READ_WHOLE) {
        tw_array_free(&data);
        return reason;
    }
    // FreeType reads the face from these bytes for as long as it lives; an
    // empty file still hands it a block.
    if (data.data == nullptr) {
        tw_array_push(&data, '\0');
        tw_array_pop(&data);
    }
    *bytes = reinterpret_cast<unsigned char*>(data.data);
    *size = static_cast<size_t>(data.size);
    return nullptr;
}

// The font of the file at path, numbered id, or null with the reason in
// *failure (reason holds its text where it has values).
static Font* font_from_file(int id, const char* path, float pixel_height, char* reason, const char** failure)
{
    if ((*failure = pixel_height_failure(pixel_height, reason)) != nullptr) return nullptr;
    unsigned char* bytes = nullptr;
    size_t size = 0;
    if ((*failure = read_font_file(path, &bytes, &size, reason)) != nullptr) return nullptr;
    return make_font(id, path, bytes, size, pixel_height, reason, failure);
}

// The same from a font file's bytes in memory, which are copied.
static Font* font_from_memory(int id, const unsigned char* data, size_t size, float pixel_height, char* reason,
                              const char** failure)
{
    if (data == nullptr) {
        *failure = "no bytes (null)";
        return nullptr;
    }
    // FreeType reads the face from these bytes for as long as it lives.
    auto* bytes = static_cast<unsigned char*>(tw_calloc(std::max<size_t>(size, 1), 1));
    if (size != 0) memcpy(bytes, data, size);
    return make_font(id, MEMORY_SOURCE, bytes, size, pixel_height, reason, failure);
}

Font* load_font(const char* path, float pixel_height)
{
    assert_gl_loaded();
    assert(path != nullptr && "load_font: path is null");
    const int id = ++fonts_made;
    char reason[FONT_REASON_SIZE];
    const char* failure = nullptr;
    Font* font = font_from_file(id, path, pixel_height, reason, &failure);
    if (font == nullptr) font_failed(id, path, failure);
    return font;
}

Font* create_font(const unsigned char* data, size_t size, float pixel_height)
{
    assert_gl_loaded();
    const int id = ++fonts_made;
    char reason[FONT_REASON_SIZE];
    const char* failure = nullptr;
    Font* font = font_from_memory(id, data, size, pixel_height, reason, &failure);
    if (font == nullptr) font_failed(id, MEMORY_SOURCE, failure);
    return font;
}

// A refused font keeps its number for the next font made: the failure line
// names the number the font would have had.
static Font* report_font(int id, const char* source, Font* font, const char* failure, char* error,
                         size_t error_size)
{
    if (font == nullptr) {
        print_font_failure(id, source, failure);
        write_reason(error, error_size, failure);
        return nullptr;
    }
    fonts_made = id;
    write_reason(error, error_size, "");
    return font;
}

Font* try_load_font(const char* path, float pixel_height, char* error, size_t error_size)
{
    assert_gl_loaded();
    assert(path != nullptr && "try_load_font: path is null");
    const int id = fonts_made + 1;
    char reason[FONT_REASON_SIZE];
    const char* failure = nullptr;
    Font* font = font_from_file(id, path, pixel_height, reason, &failure);
    return report_font(id, path, font, failure, error, error_size);
}

Font* try_create_font(const unsigned char* data, size_t size, float pixel_height, char* error, size_t error_size)
{
    assert_gl_loaded();
    const int id = fonts_made + 1;
    char reason[FONT_REASON_SIZE];
    const char* failure = nullptr;
    Font* font = font_from_memory(id, data, size, pixel_height, reason, &failure);
    return report_font(id, MEMORY_SOURCE, font, failure, error, error_size);
}

// Frees the font, and its pages with delete_pages.
static void free_font(Font* font, bool delete_pages)
{
    FontState* state = font->state;
    for (uint64_t i = 0; i < state->sized_copies.size; i++) free_font(state->sized_copies.data[i], delete_pages);
    if (delete_pages && state->pages.size > 0)
        glDeleteTextures(static_cast<GLsizei>(state->pages.size), state->pages.data);
    hb_buffer_destroy(state->buffer);
    hb_font_destroy(state->shaper);
    FT_Done_Face(state->face);
    free(state->bytes);
    free(state->slot_of_glyph);
    tw_array_free(&state->pages);
    tw_array_free(&state->page_used);
    tw_array_free(&state->slots);
    tw_array_free(&state->free_slots);
    tw_array_free(&state->texels);
    tw_array_free(&state->stroked);
    tw_array_free(&state->fallbacks);
    tw_array_free(&state->sized_copies);
    tw_array_free(&state->code_points);
    tw_array_free(&state->code_point_bytes);
    tw_array_free(&state->bidi_types);
    tw_array_free(&state->brackets);
    tw_array_free(&state->levels);
    tw_array_free(&state->visual_order);
    tw_array_free(&state->visual_position);
    tw_array_free(&state->scripts);
    tw_array_free(&state->run_fonts);
    tw_array_free(&state->runs);
    tw_array_free(&state->placed);
    tw_array_free(&state->texts);
    tw_array_free(&state->text_bytes);
    tw_array_free(&state->text_glyphs);
    free(state);
    font->state = nullptr;
    for (uint64_t i = 0; i < live_fonts.size; i++) {
        if (live_fonts.data[i] != font) continue;
        live_fonts.data[i] = live_fonts.data[live_fonts.size - 1];
        live_fonts.size--;
        break;
    }
    free(font);
}

void destroy_font(Font* font)
{
    assert(font != nullptr && font->state != nullptr && "destroy_font: font is null");
    // Quads of this font's pages the canvas holds are drawn before the
    // pages go.
    if (canvas_batch != nullptr && canvas_batch->vertex_count > 0) flush_batch(canvas_batch);
    free_font(font, true);
}

void release_text(bool delete_gl_objects)
{
    // Every font is freed once, by this loop: the copies a font made of its
    // fallbacks at its size are live fonts too.
    for (uint64_t i = 0; i < live_fonts.size; i++) live_fonts.data[i]->state->sized_copies.size = 0;
    while (live_fonts.size > 0) free_font(live_fonts.data[live_fonts.size - 1], delete_gl_objects);
    tw_array_free(&live_fonts);
    if (freetype != nullptr) FT_Done_FreeType(freetype);
    freetype = nullptr;
    fonts_made = 0;
    text_uses = 0;
}

// ---------------------------------------------------------------- atlas

// A page of transparent white: where no glyph is, filtering at a glyph's
// edge blends with coverage 0.
static const unsigned char CLEAR_TEXEL[4] = {255, 255, 255, 0};

static void start_filling(FontState* state, uint32_t page)
{
    state->fill_page = page;
    state->row_x = 1;
    state->row_y = 1;
    state->row_height = 0;
}

static void add_atlas_page(FontState* state)
{
    Texture page = create_texture_object(GL_LINEAR);
    glTextureStorage2D(page, 1, GL_RGBA8, state->page_side, state->page_side);
    glClearTexImage(page, 0, GL_RGBA, GL_UNSIGNED_BYTE, CLEAR_TEXEL);
    tw_array_push(&state->pages, page);
    tw_array_push(&state->page_used, text_uses);
    start_filling(state, static_cast<uint32_t>(state->pages.size - 1));
}

// Quads of the font's pages the canvas holds are drawn before a page is
// emptied or deleted, so text already drawn in this frame keeps its glyphs.
static void draw_pending_text()
{
    if (canvas_batch != nullptr && canvas_batch->vertex_count > 0) flush_batch_in_frame(canvas_batch);
}

// Every glyph on the page, filled or stroked, is forgotten, to be
// rasterized again when next used, and its slot kept for another.
static void forget_glyphs_on_page(FontState* state, uint32_t page)
{
    for (uint32_t glyph = 0; glyph < state->glyph_count; glyph++) {
        const uint32_t index = state->slot_of_glyph[glyph];
        if (index == 0) continue;
        const GlyphSlot& slot = state->slots.data[index - 1];
        if (slot.width == 0 || slot.page != page) continue;
        if (slot.owner == glyph) tw_array_push(&state->free_slots, index - 1);
        state->slot_of_glyph[glyph] = 0;
    }
    uint64_t kept = 0;
    for (uint64_t i = 0; i < state->stroked.size; i++) {
        const StrokedSlot stroked = state->stroked.data[i];
        const GlyphSlot& slot = state->slots.data[stroked.slot];
        if (slot.width > 0 && slot.page == page) tw_array_push(&state->free_slots, stroked.slot);
        else state->stroked.data[kept++] = stroked;
    }
    state->stroked.size = kept;
}

static uint32_t least_recently_used_page(const FontState* state)
{
    uint32_t oldest = 0;
    for (uint32_t page = 1; page < state->pages.size; page++)
        if (state->page_used.data[page] < state->page_used.data[oldest]) oldest = page;
    return oldest;
}

// The least recently used page emptied and filled from its start.
static void empty_page(FontState* state)
{
    const uint32_t page = least_recently_used_page(state);
    draw_pending_text();
    forget_glyphs_on_page(state, page);
    glClearTexImage(state->pages.data[page], 0, GL_RGBA, GL_UNSIGNED_BYTE, CLEAR_TEXEL);
    state->pages_emptied++;
    state->page_used.data[page] = text_uses;
    start_filling(state, page);
}

// The page deleted; the last page takes its place in the arrays.
static void delete_page(FontState* state, uint32_t page)
{
    draw_pending_text();
    forget_glyphs_on_page(state, page);
    glDeleteTextures(1, &state->pages.data[page]);
    const uint32_t last = static_cast<uint32_t>(state->pages.size - 1);
    if (page != last) {
        state->pages.data[page] = state->pages.data[last];
        state->page_used.data[page] = state->page_used.data[last];
        for (uint32_t i = 0; i < state->slots.size; i++)
            if (state->slots.data[i].page == last) state->slots.data[i].page = page;
    }
    if (state->fill_page == page) state->fill_page = NO_PAGE;
    else if (state->fill_page == last) state->fill_page = page;
    state->pages.size--;
    state->page_used.size--;
}

// A new page to fill: another while the budget allows, else the least
// recently used one emptied.
static void next_fill_page(FontState* state)
{
    if (state->pages.size < state->page_budget) add_atlas_page(state);
    else empty_page(state);
}

// Where a glyph of width x height goes: on the current row, on a new row
// below it, or on another page. Sizes fit a page (render_glyph sees to it).
static void place_in_atlas(FontState* state, int width, int height, uint32_t* page, int* x, int* y)
{
    const int side = state->page_side;
    if (state->fill_page == NO_PAGE) next_fill_page(state);
    if (state->row_x + width + 1 > side) {
        state->row_y += state->row_height + 1;
        state->row_x = 1;
        state->row_height = 0;
    }
    if (state->row_y + height + 1 > side) next_fill_page(state);
    *page = state->fill_page;
    *x = state->row_x;
    *y = state->row_y;
    state->row_x += width + 1;
    state->row_height = std::max(state->row_height, height);
}

void set_font_page_budget(Font* font, uint32_t pages)
{
    assert(font != nullptr && font->state != nullptr && "set_font_page_budget: font is null");
    assert(pages >= 1 && "set_font_page_budget: a font needs at least one page");
    FontState* state = font->state;
    state->page_budget = pages;
    while (state->pages.size > pages) delete_page(state, least_recently_used_page(state));
    // The copies of fallbacks this font made are its own atlas too.
    for (uint64_t i = 0; i < state->sized_copies.size; i++) set_font_page_budget(state->sized_copies.data[i], pages);
}

uint32_t font_page_budget(const Font* font)
{
    assert(font != nullptr && font->state != nullptr && "font_page_budget: font is null");
    return font->state->page_budget;
}

// Coverage of one rendered row, as bytes 0..255, whatever the bitmap's mode.
static const unsigned char* bitmap_row(const FT_Bitmap& bitmap, int row)
{
    int pitch = std::abs(bitmap.pitch);
    int from_top = bitmap.pitch >= 0 ? row : static_cast<int>(bitmap.rows) - 1 - row;
    return bitmap.buffer + static_cast<ptrdiff_t>(from_top) * pitch;
}

// Whether an outline's box fits a page with its texel of space on each
// side. The font's bounding box, which sized the pages, is only what the
// font claims: a glyph may reach far past it, and rendering it whole would
// take its full size in memory and time.
static bool outline_fits_page(const FontState* state, const FT_Outline& outline)
{
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    // The pixels the renderer covers: the box out to whole pixels.
    const int64_t most = state->page_side - 2;
    const int64_t width = ((static_cast<int64_t>(box.xMax) + 63) >> 6) - (static_cast<int64_t>(box.xMin) >> 6);
    const int64_t height = ((static_cast<int64_t>(box.yMax) + 63) >> 6) - (static_cast<int64_t>(box.yMin) >> 6);
    return width <= most && height <= most;
}

static bool loaded_glyph_fits_page(const FontState* state)
{
    const FT_GlyphSlot glyph = state->face->glyph;
    return glyph->format != FT_GLYPH_FORMAT_OUTLINE || outline_fits_page(state, glyph->outline);
}

// The glyph rendered by FreeType, or false when the font's data for it
// cannot be read or its outline is larger than a page. The bitmap is left
// in the face's glyph slot, 8-bit grey.
static bool render_glyph(FontState* state, uint32_t glyph, FT_Bitmap* converted)
{
    FT_Face face = state->face;
    if (FT_Load_Glyph(face, glyph, GLYPH_LOAD_FLAGS) != 0) return false;
    if (!loaded_glyph_fits_page(state)) return false;
    if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256) {
        *converted = bitmap;
        return true;
    }
    // Another depth: FreeType's conversion gives 1 step a level, scaled up.
    FT_Bitmap_Init(converted);
    if (FT_Bitmap_Convert(freetype, &bitmap, converted, 1) != 0) {
        FT_Bitmap_Done(freetype, converted);
        return false;
    }
    int levels = converted->num_grays > 1 ? converted->num_grays - 1 : 1;
    for (unsigned row = 0; row < converted->rows; row++) {
        auto* line = const_cast<unsigned char*>(bitmap_row(*converted, static_cast<int>(row)));
        for (unsigned col = 0; col < converted->width; col++) line[col] = static_cast<unsigned char>(line[col] * 255 / levels);
    }
    return true;
}

// An 8-bit coverage bitmap copied into the atlas, its pen offset (left,
// top: y up) kept with it. Outlines larger than a page never get here; a
// bitmap larger than one keeps the part that fits.
static GlyphSlot store_in_atlas(FontState* state, const FT_Bitmap& bitmap, int left, int top)
{
    GlyphSlot slot = {};
    const int most = state->page_side - 2;
    slot.width = std::min(static_cast<int>(bitmap.width), most);
    slot.height = std::min(static_cast<int>(bitmap.rows), most);
    slot.left = left;
    slot.top = top;
    if (slot.width <= 0 || slot.height <= 0) {
        slot.width = slot.height = 0;
        return slot;
    }
    place_in_atlas(state, slot.width, slot.height, &slot.page, &slot.x, &slot.y);
    const float side = static_cast<float>(state->page_side);
    slot.region = {static_cast<float>(slot.x) / side, static_cast<float>(slot.y) / side,
                   static_cast<float>(slot.x + slot.width) / side, static_cast<float>(slot.y + slot.height) / side};
    tw_array_resize(&state->texels, uint64_t{4} * static_cast<uint64_t>(slot.width) * static_cast<uint64_t>(slot.height));
    unsigned char* texel = state->texels.data;
    for (int row = 0; row < slot.height; row++) {
        const unsigned char* coverage = bitmap_row(bitmap, row);
        for (int col = 0; col < slot.width; col++, texel += 4) {
            texel[0] = texel[1] = texel[2] = 255;
            texel[3] = coverage[col];
        }
    }
    glTextureSubImage2D(state->pages.data[slot.page], 0, slot.x, slot.y, slot.width, slot.height, GL_RGBA,
                        GL_UNSIGNED_BYTE, state->texels.data);
    return slot;
}

// The slot kept: in one an emptied page freed, else in a new one.
static uint32_t keep_slot(FontState* state, const GlyphSlot& slot)
{
    if (state->free_slots.size > 0) {
        const uint32_t index = state->free_slots.data[--state->free_slots.size];
        state->slots.data[index] = slot;
        return index;
    }
    tw_array_push(&state->slots, slot);
    return static_cast<uint32_t>(state->slots.size - 1);
}

// The glyph's slot, rasterizing it into the atlas on its first use. A glyph
// whose data FreeType cannot read, or larger than a page, is the font's
// .notdef (and a .notdef of either kind draws nothing).
static const GlyphSlot& glyph_slot(FontState* state, uint32_t glyph)
{
    if (glyph >= state->glyph_count) glyph = 0;
    if (state->slot_of_glyph[glyph] != 0) return state->slots.data[state->slot_of_glyph[glyph] - 1];

    FT_Bitmap bitmap = {};
    bool rendered = render_glyph(state, glyph, &bitmap);
    if (!rendered && glyph != 0) {
        const GlyphSlot& notdef = glyph_slot(state, 0);
        state->slot_of_glyph[glyph] = state->slot_of_glyph[0];
        return notdef;
    }
    bool converted = rendered && bitmap.buffer != state->face->glyph->bitmap.buffer;
    GlyphSlot slot = {};
    if (rendered) slot = store_in_atlas(state, bitmap, state->face->glyph->bitmap_left, state->face->glyph->bitmap_top);
    slot.owner = glyph;
    if (converted) FT_Bitmap_Done(freetype, &bitmap);
    const uint32_t index = keep_slot(state, slot);
    state->slot_of_glyph[glyph] = index + 1;
    return state->slots.data[index];
}

// The glyph stroked outward by radius (26.6) and rendered, or null when it
// has no outline to stroke or its stroked outline is larger than a page.
// A glyph larger than a page is stroked as .notdef, since that is what its
// fill draws.
static FT_Glyph stroke_glyph(FontState* state, uint32_t glyph, FT_Fixed radius)
{
    FT_Face face = state->face;
    if (FT_Load_Glyph(face, glyph, GLYPH_LOAD_FLAGS) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return nullptr;
    if (!loaded_glyph_fits_page(state)) return glyph != 0 ? stroke_glyph(state, 0, radius) : nullptr;
    FT_Glyph image = nullptr;
    if (FT_Get_Glyph(face->glyph, &image) != 0) return nullptr;
    FT_Stroker stroker = nullptr;
    FT_Error error = FT_Stroker_New(freetype, &stroker);
    if (error == 0) {
        FT_Stroker_Set(stroker, radius, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        // The outside border of every contour: the glyph's shape grown by
        // the radius, holes shrunk by it.
        error = FT_Glyph_StrokeBorder(&image, stroker, false, true);
        FT_Stroker_Done(stroker);
    }
    // The stroke reaches radius past the glyph: checked again before rendering.
    const bool fits = error == 0 && image->format == FT_GLYPH_FORMAT_OUTLINE &&
                      outline_fits_page(state, reinterpret_cast<FT_OutlineGlyph>(image)->outline);
    if (fits) error = FT_Glyph_To_Bitmap(&image, FT_RENDER_MODE_NORMAL, nullptr, true);
    if (!fits || error != 0 || image->format != FT_GLYPH_FORMAT_BITMAP) {
        FT_Done_Glyph(image);
        return nullptr;
    }
    return image;
}

static GlyphImage image_of_slot(const FontState* state, const GlyphSlot& slot)
{
    if (slot.width == 0) return {0, {0, 0, 0, 0}, {0, 0}, {0, 0}};
    return {state->pages.data[slot.page], slot.region, {static_cast<float>(slot.left), static_cast<float>(-slot.top)},
            {static_cast<float>(slot.width), static_cast<float>(slot.height)}};
}

// The slot's image, its page stamped as used by the text at hand.
static GlyphImage used_image(FontState* state, const GlyphSlot& slot)
{
    if (slot.width > 0) state->page_used.data[slot.page] = text_uses;
    return image_of_slot(state, slot);
}

static const GlyphSlot& stroked_slot(Font* font, uint32_t glyph, float radius)
{
    FontState* state = font->state;
    if (glyph >= state->glyph_count) glyph = 0;
    const auto fixed = static_cast<int32_t>(lround(std::clamp(radius, 0.0f, font->pixel_height) * 64.0f));
    for (uint64_t i = 0; i < state->stroked.size; i++)
        if (state->stroked.data[i].glyph == glyph && state->stroked.data[i].radius == fixed)
            return state->slots.data[state->stroked.data[i].slot];

    GlyphSlot slot = {};
    if (FT_Glyph image = stroke_glyph(state, glyph, fixed)) {
        const auto* bitmap = reinterpret_cast<const FT_BitmapGlyphRec*>(image);
        if (bitmap->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap->bitmap.num_grays == 256)
            slot = store_in_atlas(state, bitmap->bitmap, bitmap->left, bitmap->top);
        FT_Done_Glyph(image);
    }
    slot.owner = glyph;
    const uint32_t index = keep_slot(state, slot);
    tw_array_push(&state->stroked, StrokedSlot{glyph, fixed, index});
    return state->slots.data[index];
}

GlyphImage stroked_glyph(Font* font, uint32_t glyph, float radius)
{
    return used_image(font->state, stroked_slot(font, glyph, radius));
}

// The image a shaped glyph is drawn with, rasterized again when its page
// was emptied since it was shaped.
static GlyphImage placed_image(const PlacedGlyph& placed)
{
    if (placed.stroke > 0.0f) return stroked_glyph(placed.font, placed.glyph, placed.stroke);
    return used_image(placed.font->state, glyph_slot(placed.font->state, placed.glyph));
}

// ---------------------------------------------------------------- shaping

uint32_t decode_utf8(const unsigned char* text, size_t length, size_t* used)
{
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        *used = 1;
        return lead;
    }
    // The continuation bytes a lead byte needs and the range its first one
    // must lie in, which rules out overlong forms, surrogates and code
    // points past U+10FFFF.
    size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) need = 1;
    else if (lead == 0xE0) need = 2, low = 0xA0;
    else if (lead == 0xED) need = 2, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) need = 2;
    else if (lead == 0xF0) need = 3, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) need = 3;
    else if (lead == 0xF4) need = 3, high = 0x8F;
    if (need == 0) {
        *used = 1;
        return 0xFFFD;
    }
    uint32_t code = lead & (0x3F >> need);
    for (size_t i = 1; i <= need; i++) {
        if (i >= length || text[i] < low || text[i] > high) {
            *used = i;
            return 0xFFFD;
        }
        code = (code << 6) | (text[i] & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    *used = need + 1;
    return code;
}

// 26.6 fixed point to the nearest whole pixel.
static int64_t round_26_6(int64_t value)
{
    return (value + 32) >> 6;
}

// Marks belong with the character before them; joiners and variation
// selectors too, whether or not their font maps them.
static bool is_mark(uint32_t code)
{
    const hb_unicode_general_category_t category = hb_unicode_general_category(hb_unicode_funcs_get_default(), code);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

static bool is_joiner_or_selector(uint32_t code)
{
    return code == 0x200C || code == 0x200D || (code >= 0xFE00 && code <= 0xFE0F) ||
           (code >= 0xE0100 && code <= 0xE01EF);
}

static bool font_has(const Font* font, uint32_t code)
{
    return FT_Get_Char_Index(font->state->face, code) != 0;
}

// The font that draws code: the first of font and its fallbacks that has
// it, or font itself (its .notdef) when none does. A mark stays with the
// font of the character before it where that font has it.
static Font* font_for(Font* font, uint32_t code, Font* previous)
{
    const FontState* state = font->state;
    if (state->fallbacks.size == 0) return font;
    if (previous != nullptr && (is_joiner_or_selector(code) || (is_mark(code) && font_has(previous, code))))
        return previous;
    if (font_has(font, code)) return font;
    for (uint64_t i = 0; i < state->fallbacks.size; i++)
        if (font_has(state->fallbacks.data[i], code)) return state->fallbacks.data[i];
    return font;
}

int text_direction(const unsigned char* text, size_t length)
{
    for (size_t at = 0; at < length;) {
        size_t used = 1;
        const FriBidiCharType type = fribidi_get_bidi_type(decode_utf8(text + at, length - at, &used));
        at += used;
        if (FRIBIDI_IS_LETTER(type))
            return FRIBIDI_IS_RTL(type) ? LINE_DIRECTION_RIGHT_TO_LEFT : LINE_DIRECTION_LEFT_TO_RIGHT;
    }
    return LINE_DIRECTION_AUTO;
}

// The line's code points and the byte each starts at.
static void decode_line(FontState* state, const unsigned char* line, size_t length)
{
    state->code_points.size = 0;
    state->code_point_bytes.size = 0;
    for (size_t at = 0; at < length;) {
        size_t used = 1;
        tw_array_push(&state->code_points, decode_utf8(line + at, length - at, &used));
        tw_array_push(&state->code_point_bytes, static_cast<uint32_t>(at));
        at += used;
    }
}

// Every code point's level by the bidirectional algorithm (trailing
// whitespace at the paragraph's level) and its position in visual order.
static void resolve_levels(FontState* state, int direction)
{
    const auto count = static_cast<FriBidiStrIndex>(state->code_points.size);
    tw_array_resize(&state->bidi_types, state->code_points.size);
    tw_array_resize(&state->brackets, state->code_points.size);
    tw_array_resize(&state->levels, state->code_points.size);
    tw_array_resize(&state->visual_order, state->code_points.size);
    tw_array_resize(&state->visual_position, state->code_points.size);
    FriBidiCharType* types = state->bidi_types.data;
    FriBidiLevel* levels = state->levels.data;
    FriBidiStrIndex* order = state->visual_order.data;
    fribidi_get_bidi_types(state->code_points.data, count, types);
    fribidi_get_bracket_types(state->code_points.data, count, types, state->brackets.data);
    FriBidiParType base = direction == LINE_DIRECTION_LEFT_TO_RIGHT   ? FRIBIDI_PAR_LTR
                          : direction == LINE_DIRECTION_RIGHT_TO_LEFT ? FRIBIDI_PAR_RTL
                                                                      : FRIBIDI_PAR_ON;
    for (FriBidiStrIndex i = 0; i < count; i++) order[i] = i;
    bool resolved = fribidi_get_par_embedding_levels_ex(types, state->brackets.data, count, &base, levels) != 0;
    // Marks stay after their bases: HarfBuzz orders a right-to-left run's
    // glyphs itself.
    if (resolved)
        resolved = fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT & ~FRIBIDI_FLAG_REORDER_NSM, types, count, 0, base,
                                        levels, nullptr, order) != 0;
    if (!resolved) {
        // FriBidi fails only when it runs out of memory: the line is drawn
        // in logical order.
        for (FriBidiStrIndex i = 0; i < count; i++) levels[i] = 0, order[i] = i;
    }
    for (FriBidiStrIndex i = 0; i < count; i++) state->visual_position.data[order[i]] = static_cast<uint32_t>(i);
}

static bool is_real_script(hb_script_t script)
{
    return script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN &&
           script != HB_SCRIPT_INVALID;
}

// Every code point's script; spaces, digits, punctuation and marks take
// the script before them, or at the line's start the first one after.
static void resolve_scripts(FontState* state)
{
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    const uint64_t count = state->code_points.size;
    tw_array_resize(&state->scripts, count);
    hb_script_t* scripts = state->scripts.data;
    hb_script_t last = HB_SCRIPT_INVALID;
    uint64_t first_real = count;
    for (uint64_t i = 0; i < count; i++) {
        const hb_script_t script = hb_unicode_script(unicode, state->code_points.data[i]);
        if (is_real_script(script)) {
            last = script;
            first_real = std::min(first_real, i);
        }
        scripts[i] = last;
    }
    for (uint64_t i = 0; i < first_real && first_real < count; i++) scripts[i] = scripts[first_real];
}

// The line cut into runs of one level, script and font, in visual order.
static void split_runs(Font* font)
{
    FontState* state = font->state;
    const uint64_t count = state->code_points.size;
    state->runs.size = 0;
    Font* previous = nullptr;
    for (uint64_t i = 0; i < count; i++) {
        Font* drawn = font_for(font, state->code_points.data[i], previous);
        previous = drawn;
        const FriBidiLevel level = state->levels.data[i];
        const hb_script_t script = state->scripts.data[i];
        if (state->runs.size > 0) {
            ShapeRun& last = state->runs.data[state->runs.size - 1];
            if (last.font == drawn && last.level == level && last.script == script) {
                last.count++;
                continue;
            }
        }
        tw_array_push(&state->runs, ShapeRun{static_cast<uint32_t>(i), 1, drawn, script, level, 0});
    }
    // A run of one level is one stretch in visual order, reversed when the
    // level is odd: its first place there is that of one of its ends.
    for (uint64_t r = 0; r < state->runs.size; r++) {
        ShapeRun& run = state->runs.data[r];
        run.visual = std::min(state->visual_position.data[run.start], state->visual_position.data[run.start + run.count - 1]);
    }
    std::sort(state->runs.data, state->runs.data + state->runs.size,
              [](const ShapeRun& a, const ShapeRun& b) { return a.visual < b.visual; });
}

// The run shaped by its font into the font's buffer, glyphs in visual order.
static void shape_run(FontState* state, const ShapeRun& run)
{
    hb_buffer_t* buffer = state->buffer;
    hb_buffer_clear_contents(buffer);
    // The whole line is the context, so letters join across a run's ends.
    hb_buffer_add_codepoints(buffer, state->code_points.data, static_cast<int>(state->code_points.size),
                             run.start, static_cast<int>(run.count));
    hb_buffer_set_direction(buffer, (run.level & 1) != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, run.script);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(run.font->state->shaper, buffer, nullptr, 0);
}

LineExtent shape_line(Font* font, const unsigned char* line, size_t length, int direction, float top,
                      tw_array<PlacedGlyph>* out, float* advances)
{
    FontState* state = font->state;
    LineExtent extent = {0.0f, 0.0f, 0.0f};
    decode_line(state, line, length);
    if (state->code_points.size == 0) return extent;
    resolve_levels(state, direction);
    resolve_scripts(state);
    split_runs(font);

    const float baseline = top + font->ascender;
    int64_t pen_x = 0, pen_y = 0;
    for (uint64_t r = 0; r < state->runs.size; r++) {
        const ShapeRun& run = state->runs.data[r];
        shape_run(state, run);
        unsigned int count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(state->buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(state->buffer, &count);
        for (unsigned int i = 0; i < count; i++) {
            if (advances != nullptr)
                advances[state->code_point_bytes.data[infos[i].cluster]] += static_cast<float>(positions[i].x_advance) / 64.0f;
            const GlyphImage image = used_image(run.font->state, glyph_slot(run.font->state, infos[i].codepoint));
            if (image.size.x > 0.0f) {
                // The pen to whole pixels first, so every quad starts on one.
                const vec2 pen = {static_cast<float>(round_26_6(pen_x + positions[i].x_offset)),
                                  baseline - static_cast<float>(round_26_6(pen_y + positions[i].y_offset))};
                const float x = pen.x + image.offset.x;
                const float y = pen.y + image.offset.y;
                if (out != nullptr)
                    tw_array_push(out, PlacedGlyph{{x + image.size.x * 0.5f, y + image.size.y * 0.5f}, image.size,
                                                   run.font, infos[i].codepoint, 0.0f, pen});
                extent.ink = std::max(extent.ink, x + image.size.x);
                extent.bottom = std::max(extent.bottom, y + image.size.y);
            }
            pen_x += positions[i].x_advance;
            pen_y += positions[i].y_advance;
        }
    }
    extent.advance = static_cast<float>(std::max<int64_t>(round_26_6(pen_x), 0));
    return extent;
}

// The whole text shaped line by line into out; returns the block's size.
static vec2 shape_text(Font* font, const char* text, size_t length, const void*, tw_array<PlacedGlyph>* out)
{
    vec2 size = {0.0f, 0.0f};
    float top = 0.0f;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t start = 0;;) {
        const void* newline = memchr(bytes + start, '\n', length - start);
        size_t end = newline != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(newline) - bytes) : length;
        LineExtent line = shape_line(font, bytes + start, end - start, LINE_DIRECTION_AUTO, top, out, nullptr);
        size.x = std::max({size.x, line.advance, line.ink});
        top += font->line_height;
        size.y = std::max({size.y, top, line.bottom});
        if (newline == nullptr) break;
        start = end + 1;
    }
    return size;
}

// ---------------------------------------------------------------- cache

// A hash of the bytes, eight at a time.
static uint64_t hash_text(const char* text, size_t length)
{
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ length;
    size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        uint64_t chunk;
        memcpy(&chunk, text + at, 8);
        hash = (hash ^ chunk) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
    }
    uint64_t tail = 0;
    memcpy(&tail, text + at, length - at);
    hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ull;
    return hash ^ (hash >> 29);
}

static void empty_cache(FontState* state)
{
    state->texts.size = 0;
    state->text_bytes.size = 0;
    state->text_glyphs.size = 0;
    memset(state->table, 0, sizeof state->table);
}

static bool same_text(const FontState* state, const CachedText& kept, uint64_t hash, const void* key, size_t key_size,
                      const char* text, size_t length)
{
    // Before any byte is kept, the bytes' array has no storage at all.
    const char* bytes = state->text_bytes.data + kept.text_at;
    return kept.hash == hash && kept.key_length == key_size && kept.text_length == length &&
           (key_size == 0 || memcmp(bytes, key, key_size) == 0) &&
           (length == 0 || memcmp(bytes + key_size, text, length) == 0);
}

// A text too long for the cache is shaped into state->placed, drawn from
// there and not kept.
TextGlyphs cached_text_glyphs(Font* font, const char* text, const void* key, size_t key_size, ShapeBlock shape)
{
    FontState* state = font->state;
    text_uses++;
    const size_t length = strlen(text);
    uint64_t hash = hash_text(text, length);
    if (key_size != 0) hash ^= hash_text(static_cast<const char*>(key), key_size) * 0x9E3779B97F4A7C15ull;
    uint32_t slot = static_cast<uint32_t>(hash) & (CACHE_SLOTS - 1);
    for (; state->table[slot] != 0; slot = (slot + 1) & (CACHE_SLOTS - 1)) {
        const CachedText& kept = state->texts.data[state->table[slot] - 1];
        if (same_text(state, kept, hash, key, key_size, text, length))
            return {state->text_glyphs.data + kept.glyphs_at, kept.glyph_count, kept.size};
    }

    state->placed.size = 0;
    vec2 size = shape(font, text, length, key, &state->placed);
    const size_t glyphs = state->placed.size;
    const size_t bytes = key_size + length;
    if (bytes > CACHE_BYTES || glyphs > CACHE_GLYPHS) return {state->placed.data, static_cast<uint32_t>(glyphs), size};
    if (state->texts.size == CACHE_TEXTS || state->text_bytes.size + bytes > CACHE_BYTES ||
        state->text_glyphs.size + glyphs > CACHE_GLYPHS) {
        empty_cache(state);
        slot = static_cast<uint32_t>(hash) & (CACHE_SLOTS - 1);
    }
    CachedText kept = {hash,
                       static_cast<uint32_t>(state->text_bytes.size),
                       static_cast<uint32_t>(key_size),
                       static_cast<uint32_t>(length),
                       static_cast<uint32_t>(state->text_glyphs.size),
                       static_cast<uint32_t>(glyphs),
                       size};
    for (size_t i = 0; i < key_size; i++) tw_array_push(&state->text_bytes, static_cast<const char*>(key)[i]);
    for (size_t i = 0; i < length; i++) tw_array_push(&state->text_bytes, text[i]);
    for (size_t i = 0; i < glyphs; i++) tw_array_push(&state->text_glyphs, state->placed.data[i]);
    tw_array_push(&state->texts, kept);
    state->table[slot] = static_cast<uint32_t>(state->texts.size);
    return {state->text_glyphs.data + kept.glyphs_at, kept.glyph_count, size};
}

static TextGlyphs text_glyphs(Font* font, const char* text)
{
    return cached_text_glyphs(font, text, nullptr, 0, shape_text);
}

// ---------------------------------------------------------------- fallbacks

void add_fallback_font(Font* font, Font* fallback)
{
    assert(font != nullptr && font->state != nullptr && "add_fallback_font: font is null");
    assert(fallback != nullptr && fallback->state != nullptr && "add_fallback_font: fallback is null");
    assert(fallback != font && "add_fallback_font: a font cannot be its own fallback");
    FontState* state = font->state;
    Font* drawn = fallback;
    if (fallback->pixel_height != font->pixel_height) {
        // The fallback's face again, at this font's pixel height.
        const FontState* from = fallback->state;
        auto* bytes = static_cast<unsigned char*>(tw_calloc(std::max<size_t>(from->size, 1), 1));
        if (from->size != 0) memcpy(bytes, from->bytes, from->size);
        char reason[FONT_REASON_SIZE];
        const char* failure = nullptr;
        drawn = make_font(fallback->id, MEMORY_SOURCE, bytes, from->size, font->pixel_height, reason, &failure, true);
        if (drawn == nullptr) font_failed(fallback->id, MEMORY_SOURCE, failure);
        drawn->state->page_budget = state->page_budget;
        tw_array_push(&state->sized_copies, drawn);
    }
    tw_array_push(&state->fallbacks, drawn);
    // Texts shaped before now fall back too.
    empty_cache(state);
}

// ---------------------------------------------------------------- drawing

vec2 canvas_text(Font* font, const char* utf8, vec2 pos, vec4 color)
{
    assert(font != nullptr && font->state != nullptr && "canvas_text: font is null");
    assert(utf8 != nullptr && "canvas_text: text is null");
    assert(canvas_batch != nullptr && "canvas_text: canvas_batch is null, was setup_canvas() called?");
    TextGlyphs text = text_glyphs(font, utf8);
    draw_text_glyphs(text, pos, color);
    return text.size;
}

void draw_text_glyphs(const TextGlyphs& text, vec2 pos, vec4 color)
{
    for (uint32_t i = 0; i < text.count; i++) {
        const PlacedGlyph& g = text.glyphs[i];
        // An emptied page's quads were drawn before it was emptied.
        const GlyphImage image = placed_image(g);
        if (image.size.x <= 0.0f) continue;
        canvas_sprite(image.page, image.region, {pos.x + g.centre.x, pos.y + g.centre.y}, g.size, color);
    }
}

vec2 measure_text(Font* font, const char* utf8)
{
    assert(font != nullptr && font->state != nullptr && "measure_text: font is null");
    assert(utf8 != nullptr && "measure_text: text is null");
    return text_glyphs(font, utf8).size;
}

FontCacheStats font_cache_stats(const Font* font)
{
    const FontState* state = font->state;
    uint32_t rasterized = 0;
    for (uint32_t i = 0; i < state->glyph_count; i++) rasterized += state->slot_of_glyph[i] != 0;
    uint32_t copies_pages = 0, copies_emptied = 0;
    for (uint64_t i = 0; i < state->sized_copies.size; i++) {
        copies_pages += static_cast<uint32_t>(state->sized_copies.data[i]->state->pages.size);
        copies_emptied += state->sized_copies.data[i]->state->pages_emptied;
    }
    return {static_cast<uint32_t>(state->texts.size), static_cast<uint32_t>(state->pages.size), rasterized,
            static_cast<uint32_t>(state->page_side), state->page_budget, state->pages_emptied, copies_pages,
            copies_emptied};
}

}  // namespace vostrel
