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
#include FT_OUTLINE_H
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
#include "textures_internal.hpp"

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

// A glyph of a shaped text: which glyph, and its quad's centre from the
// text's top-left corner. Its page and region are looked up when it is
// drawn, since an emptied page moves it.
struct PlacedGlyph {
    uint32_t glyph;
    vec2 centre;
    vec2 size;
};

// A shaped text the font keeps: its bytes and glyphs in the cache's arrays.
struct CachedText {
    uint64_t hash;
    uint32_t text_at, text_length;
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
    tw_array<uint64_t> page_used;  // per page: the use it was last drawn or measured in
    uint64_t uses;                 // counts canvas_text and measure_text calls
    uint32_t pages_emptied;
    uint32_t fill_page;  // the page being filled, NO_PAGE for none
    int row_x, row_y, row_height;
    uint32_t* slot_of_glyph;  // per glyph index: its slot + 1, 0 until rasterized
    uint32_t glyph_count;
    tw_array<GlyphSlot> slots;
    tw_array<uint32_t> free_slots;   // slots of glyphs whose page was emptied
    tw_array<unsigned char> texels;  // one glyph's RGBA on its way to the page

    // Shaping: code points of one line, and the glyphs of the text at hand.
    tw_array<uint32_t> code_points;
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
static constexpr int SMALLEST_PAGE_SIDE = 256;
// Outlines only (embedded bitmaps come in sizes of their own), hinted
// vertically only, so stems sit on whole pixels and advances stay the
// font's.
static constexpr FT_Int32 GLYPH_LOAD_FLAGS = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT;

static int fonts_made = 0;
static FT_Library freetype = nullptr;

[[noreturn]] static void font_failed(int id, const char* source, const char* reason)
{
    printf("[Font %d, %s] Failed to load font: %s\n", id, source, reason);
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
// ends the process with the font's line.
static Font* make_font(int id, const char* source, unsigned char* bytes, size_t size, float pixel_height)
{
    char reason[FONT_REASON_SIZE];
    FT_Face face = nullptr;
    int page_side = 0;
    if (const char* failure = open_face(bytes, size, pixel_height, &face, &page_side, reason)) {
        free(bytes);
        font_failed(id, source, failure);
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

Font* load_font(const char* path, float pixel_height)
{
    assert_gl_loaded();
    assert(path != nullptr && "load_font: path is null");
    const int id = ++fonts_made;
    char reason[FONT_REASON_SIZE];
    if (const char* failure = pixel_height_failure(pixel_height, reason)) font_failed(id, path, failure);
    unsigned char* bytes = nullptr;
    size_t size = 0;
    if (const char* failure = read_font_file(path, &bytes, &size, reason)) font_failed(id, path, failure);
    return make_font(id, path, bytes, size, pixel_height);
}

Font* create_font(const unsigned char* data, size_t size, float pixel_height)
{
    assert_gl_loaded();
    const int id = ++fonts_made;
    if (data == nullptr) font_failed(id, MEMORY_SOURCE, "no bytes (null)");
    // FreeType reads the face from these bytes for as long as it lives.
    auto* bytes = static_cast<unsigned char*>(tw_calloc(std::max<size_t>(size, 1), 1));
    if (size != 0) memcpy(bytes, data, size);
    return make_font(id, MEMORY_SOURCE, bytes, size, pixel_height);
}

void destroy_font(Font* font)
{
    assert(font != nullptr && font->state != nullptr && "destroy_font: font is null");
    FontState* state = font->state;
    // Quads of this font's pages the canvas holds are drawn before the
    // pages go.
    if (canvas_batch != nullptr && canvas_batch->vertex_count > 0) flush_batch(canvas_batch);
    if (state->pages.size > 0) glDeleteTextures(static_cast<GLsizei>(state->pages.size), state->pages.data);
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
    tw_array_free(&state->code_points);
    tw_array_free(&state->placed);
    tw_array_free(&state->texts);
    tw_array_free(&state->text_bytes);
    tw_array_free(&state->text_glyphs);
    free(state);
    font->state = nullptr;
    free(font);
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
    tw_array_push(&state->page_used, state->uses);
    start_filling(state, static_cast<uint32_t>(state->pages.size - 1));
}

// Quads of the font's pages the canvas holds are drawn before a page is
// emptied or deleted, so text already drawn in this frame keeps its glyphs.
static void draw_pending_text()
{
    if (canvas_batch != nullptr && canvas_batch->vertex_count > 0) flush_batch_in_frame(canvas_batch);
}

// Every glyph on the page is forgotten, to be rasterized again when next
// used, and its slot kept for another.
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

// Whether the glyph's own outline box fits a page with its texel of space
// on each side. The font's bounding box, which sized the pages, is only
// what the font claims: a glyph may reach far past it, and rendering it
// whole would take its full size in memory and time.
static bool outline_fits_page(const FontState* state, const FT_GlyphSlot glyph)
{
    if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) return true;
    FT_BBox box;
    FT_Outline_Get_CBox(&glyph->outline, &box);
    // The pixels the renderer covers: the box out to whole pixels.
    const int64_t most = state->page_side - 2;
    const int64_t width = ((static_cast<int64_t>(box.xMax) + 63) >> 6) - (static_cast<int64_t>(box.xMin) >> 6);
    const int64_t height = ((static_cast<int64_t>(box.yMax) + 63) >> 6) - (static_cast<int64_t>(box.yMin) >> 6);
    return width <= most && height <= most;
}

// The glyph rendered by FreeType, or false when the font's data for it
// cannot be read or its outline is larger than a page. The bitmap is left
// in the face's glyph slot, 8-bit grey.
static bool render_glyph(FontState* state, uint32_t glyph, FT_Bitmap* converted)
{
    FT_Face face = state->face;
    if (FT_Load_Glyph(face, glyph, GLYPH_LOAD_FLAGS) != 0) return false;
    if (!outline_fits_page(state, face->glyph)) return false;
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
    slot.owner = glyph;
    if (rendered) {
        // Outlines larger than a page never get here; a bitmap larger
        // than one keeps the part that fits.
        const int most = state->page_side - 2;
        slot.width = std::min(static_cast<int>(bitmap.width), most);
        slot.height = std::min(static_cast<int>(bitmap.rows), most);
        slot.left = state->face->glyph->bitmap_left;
        slot.top = state->face->glyph->bitmap_top;
    }
    if (slot.width > 0 && slot.height > 0) {
        place_in_atlas(state, slot.width, slot.height, &slot.page, &slot.x, &slot.y);
        const float side = static_cast<float>(state->page_side);
        slot.region = {static_cast<float>(slot.x) / side, static_cast<float>(slot.y) / side,
                       static_cast<float>(slot.x + slot.width) / side, static_cast<float>(slot.y + slot.height) / side};
        state->texels.size = 0;
        for (int row = 0; row < slot.height; row++) {
            const unsigned char* coverage = bitmap_row(bitmap, row);
            for (int col = 0; col < slot.width; col++) {
                const unsigned char texel[4] = {255, 255, 255, coverage[col]};
                for (unsigned char channel : texel) tw_array_push(&state->texels, channel);
            }
        }
        glTextureSubImage2D(state->pages.data[slot.page], 0, slot.x, slot.y, slot.width, slot.height, GL_RGBA,
                            GL_UNSIGNED_BYTE, state->texels.data);
    } else {
        slot.width = slot.height = 0;
    }
    if (converted) FT_Bitmap_Done(freetype, &bitmap);
    uint32_t index;
    if (state->free_slots.size > 0) {
        index = state->free_slots.data[--state->free_slots.size];
        state->slots.data[index] = slot;
    } else {
        index = static_cast<uint32_t>(state->slots.size);
        tw_array_push(&state->slots, slot);
    }
    state->slot_of_glyph[glyph] = index + 1;
    return state->slots.data[index];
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

struct LineExtent {
    float advance;  // where the pen ends
    float ink;      // the right edge of the rightmost ink
    float bottom;   // the lowest ink, from the text's top
};

// One line (no '\n' in it) shaped and its glyphs appended to state->placed,
// with the line's top at top.
static LineExtent shape_line(Font* font, const unsigned char* line, size_t length, float top)
{
    FontState* state = font->state;
    state->code_points.size = 0;
    for (size_t at = 0; at < length;) {
        size_t used = 1;
        tw_array_push(&state->code_points, decode_utf8(line + at, length - at, &used));
        at += used;
    }
    hb_buffer_clear_contents(state->buffer);
    hb_buffer_add_codepoints(state->buffer, state->code_points.data, static_cast<int>(state->code_points.size), 0,
                             static_cast<int>(state->code_points.size));
    hb_buffer_guess_segment_properties(state->buffer);
    hb_shape(state->shaper, state->buffer, nullptr, 0);

    unsigned int count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(state->buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(state->buffer, &count);
    const float baseline = top + font->ascender;
    LineExtent extent = {0.0f, 0.0f, 0.0f};
    int64_t pen_x = 0, pen_y = 0;
    for (unsigned int i = 0; i < count; i++) {
        const GlyphSlot& slot = glyph_slot(state, infos[i].codepoint);
        if (slot.width > 0) {
            state->page_used.data[slot.page] = state->uses;
            // The pen to whole pixels first, so every quad starts on one.
            float x = static_cast<float>(round_26_6(pen_x + positions[i].x_offset) + slot.left);
            float y = baseline - static_cast<float>(round_26_6(pen_y + positions[i].y_offset) + slot.top);
            vec2 size = {static_cast<float>(slot.width), static_cast<float>(slot.height)};
            tw_array_push(&state->placed, PlacedGlyph{infos[i].codepoint, {x + size.x * 0.5f, y + size.y * 0.5f}, size});
            extent.ink = std::max(extent.ink, x + size.x);
            extent.bottom = std::max(extent.bottom, y + size.y);
        }
        pen_x += positions[i].x_advance;
        pen_y += positions[i].y_advance;
    }
    extent.advance = static_cast<float>(std::max<int64_t>(round_26_6(pen_x), 0));
    return extent;
}

// The whole text shaped into state->placed; returns the block's size.
static vec2 shape_text(Font* font, const char* text, size_t length)
{
    FontState* state = font->state;
    state->placed.size = 0;
    vec2 size = {0.0f, 0.0f};
    float top = 0.0f;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t start = 0;;) {
        const void* newline = memchr(bytes + start, '\n', length - start);
        size_t end = newline != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(newline) - bytes) : length;
        LineExtent line = shape_line(font, bytes + start, end - start, top);
        size.x = std::max({size.x, line.advance, line.ink});
        top += font->line_height;
        size.y = std::max({size.y, top, line.bottom});
        if (newline == nullptr) break;
        start = end + 1;
    }
    return size;
}

// ---------------------------------------------------------------- cache

// A hash of the text's bytes, eight at a time.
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

// The glyphs of a text and its block's size.
struct TextGlyphs {
    const PlacedGlyph* glyphs;
    uint32_t count;
    vec2 size;
};

// The cached shaping of the text, shaping and keeping it on a miss. A text
// too long for the cache is shaped into state->placed, drawn from there and
// not kept.
static TextGlyphs text_glyphs(Font* font, const char* text)
{
    FontState* state = font->state;
    const size_t length = strlen(text);
    const uint64_t hash = hash_text(text, length);
    uint32_t slot = static_cast<uint32_t>(hash) & (CACHE_SLOTS - 1);
    for (; state->table[slot] != 0; slot = (slot + 1) & (CACHE_SLOTS - 1)) {
        const CachedText& kept = state->texts.data[state->table[slot] - 1];
        // Before any byte is kept, the bytes' array has no storage at all.
        if (kept.hash == hash && kept.text_length == length &&
            (length == 0 || memcmp(state->text_bytes.data + kept.text_at, text, length) == 0))
            return {state->text_glyphs.data + kept.glyphs_at, kept.glyph_count, kept.size};
    }

    vec2 size = shape_text(font, text, length);
    const size_t glyphs = state->placed.size;
    if (length > CACHE_BYTES || glyphs > CACHE_GLYPHS) return {state->placed.data, static_cast<uint32_t>(glyphs), size};
    if (state->texts.size == CACHE_TEXTS || state->text_bytes.size + length > CACHE_BYTES ||
        state->text_glyphs.size + glyphs > CACHE_GLYPHS) {
        empty_cache(state);
        slot = static_cast<uint32_t>(hash) & (CACHE_SLOTS - 1);
    }
    CachedText kept = {hash, static_cast<uint32_t>(state->text_bytes.size), static_cast<uint32_t>(length),
                       static_cast<uint32_t>(state->text_glyphs.size), static_cast<uint32_t>(glyphs), size};
    for (size_t i = 0; i < length; i++) tw_array_push(&state->text_bytes, text[i]);
    for (size_t i = 0; i < glyphs; i++) tw_array_push(&state->text_glyphs, state->placed.data[i]);
    tw_array_push(&state->texts, kept);
    state->table[slot] = static_cast<uint32_t>(state->texts.size);
    return {state->text_glyphs.data + kept.glyphs_at, kept.glyph_count, size};
}

// ---------------------------------------------------------------- drawing

vec2 canvas_text(Font* font, const char* utf8, vec2 pos, vec4 color)
{
    assert(font != nullptr && font->state != nullptr && "canvas_text: font is null");
    assert(utf8 != nullptr && "canvas_text: text is null");
    assert(canvas_batch != nullptr && "canvas_text: canvas_batch is null, was setup_canvas() called?");
    FontState* state = font->state;
    state->uses++;
    TextGlyphs text = text_glyphs(font, utf8);
    for (uint32_t i = 0; i < text.count; i++) {
        const PlacedGlyph& g = text.glyphs[i];
        // Rasterized again here when its page was emptied since it was
        // shaped; an emptied page's quads were drawn before it was emptied.
        const GlyphSlot& slot = glyph_slot(state, g.glyph);
        if (slot.width == 0) continue;
        state->page_used.data[slot.page] = state->uses;
        canvas_sprite(state->pages.data[slot.page], slot.region, {pos.x + g.centre.x, pos.y + g.centre.y}, g.size,
                      color);
    }
    return text.size;
}

vec2 measure_text(Font* font, const char* utf8)
{
    assert(font != nullptr && font->state != nullptr && "measure_text: font is null");
    assert(utf8 != nullptr && "measure_text: text is null");
    font->state->uses++;
    return text_glyphs(font, utf8).size;
}

FontCacheStats font_cache_stats(const Font* font)
{
    const FontState* state = font->state;
    uint32_t rasterized = 0;
    for (uint32_t i = 0; i < state->glyph_count; i++) rasterized += state->slot_of_glyph[i] != 0;
    return {static_cast<uint32_t>(state->texts.size), static_cast<uint32_t>(state->pages.size), rasterized,
            static_cast<uint32_t>(state->page_side), state->page_budget, state->pages_emptied};
}
