/*
 * Sets a line of text independently of the text renderer and compares the result with pixels read
 * back from the window. expected_line decodes the UTF-8, has visual_runs split it into runs of one
 * direction, shapes each run and blends its glyph bitmaps into a Coverage. count_differences then
 * holds the drawn pixels against that picture, while ink_box and same_pixels work on drawn pixels
 * alone. Failed library calls are recorded as non-fatal test failures, so the code after them
 * still runs.
 */
#include "text_pixels.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include "log.hpp"

// Logging is switched back on whatever it was before, so a caller that had silenced the log must
// do so again afterwards.
Font* quiet_font(const char* path, float pixel_height)
{
    set_log_quiet(true);
    Font* font = load_font(path, pixel_height);
    set_log_quiet(false);
    return font;
}

std::ostream& operator<<(std::ostream& out, Box b)
{
    return out << "[" << b.left << ", " << b.right << ") x [" << b.top << ", " << b.bottom << ")";
}

// Starts inside out, with left and top at the far edges and right and bottom at 0, so a black
// picture gives a box whose empty() is true. A single lit pixel at (5, 7) gives [5, 6) x [7, 8).
Box ink_box(const Pixels& pixels)
{
    Box box = {pixels.width, pixels.height, 0, 0};
    for (int y = 0; y < pixels.height; y++)
        for (int x = 0; x < pixels.width; x++) {
            Rgba c = pixels.at(x, y);
            if (c.r == 0 && c.g == 0 && c.b == 0) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
        }
    return box;
}

// The sizes are compared first so that memcmp covers equal lengths. Rgba is four bytes without
// padding, so the comparison is exact and includes alpha.
bool same_pixels(const Pixels& a, const Pixels& b)
{
    return a.width == b.width && a.height == b.height &&
           memcmp(a.data.data(), b.data.data(), a.data.size() * sizeof(Rgba)) == 0;
}

namespace {

// A run of one level in visual order: code points [start, start + count).
struct LevelRun {
    // start is the lowest logical index of the run, also when it reads from right to left.
    int start, count;
    bool rtl;
};

std::vector<LevelRun> visual_runs(const std::vector<FriBidiChar>& text)
{
    const auto count = static_cast<FriBidiStrIndex>(text.size());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> levels(text.size());
    std::vector<FriBidiStrIndex> order(text.size());
    // fribidi_reorder_line permutes the map it is given, so the map must start as the identity to
    // end up holding logical indices in visual order.
    for (FriBidiStrIndex i = 0; i < count; i++) order[i] = i;
    fribidi_get_bidi_types(text.data(), count, types.data());
    fribidi_get_bracket_types(text.data(), count, types.data(), brackets.data());
    // A neutral base lets FriBidi take the paragraph direction from the text. The call below
    // writes the resolved direction back here, and the reordering needs that value.
    FriBidiParType base = FRIBIDI_PAR_ON;
    EXPECT_NE(fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), count, &base, levels.data()), 0);
    EXPECT_NE(fribidi_reorder_line(0, types.data(), count, 0, base, levels.data(), nullptr, order.data()), 0);
    // Consecutive visual positions of one level whose logical positions
    // run on (forward, or backward when the level is odd).
    std::vector<LevelRun> runs;
    for (FriBidiStrIndex v = 0; v < count; v++) {
        const FriBidiStrIndex at = order[v];
        const bool rtl = (levels[at] & 1) != 0;
        if (!runs.empty()) {
            LevelRun& last = runs.back();
            const FriBidiStrIndex previous = order[v - 1];
            // Right-to-left text at logical positions 3, 4, 5 appears visually as 5, 4, 3. The run
            // opens at 5, then start moves down to 4 and 3 while count grows to 3, which gives the
            // logical range [3, 6).
            if (last.rtl == rtl && levels[previous] == levels[at] && at == previous + (rtl ? -1 : 1)) {
                last.count++;
                if (rtl) last.start = at;
                continue;
            }
        }
        runs.push_back({at, 1, rtl});
    }
    return runs;
}

std::vector<FriBidiChar> code_points(const std::string& text)
{
    // UTF-8 uses at least one byte per code point, so the byte count bounds the result; the vector
    // is trimmed to the true count afterwards.
    std::vector<FriBidiChar> out(text.size() + 1);
    const auto count = fribidi_charset_to_unicode(FRIBIDI_CHAR_SET_UTF8, text.data(),
                                                  static_cast<FriBidiStrIndex>(text.size()), out.data());
    out.resize(static_cast<size_t>(count));
    return out;
}

}  // namespace

Coverage expected_line(const std::string& text, vec2 pos, float ascender, unsigned int* glyphs, const char* font_path,
                       float pixel_height)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, font_path, 0, &face), 0);
    // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 32 pixels become 2048. This must
    // precede the HarfBuzz font, which takes its scale from the face when it is created.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(pixel_height * 64), 72, 72);
    hb_font_t* font = hb_ft_font_create_referenced(face);
    hb_ft_font_set_load_flags(font, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    hb_buffer_t* buffer = hb_buffer_create();
    const std::vector<FriBidiChar> codes = code_points(text);

    Coverage out;
    long pen = 0;
    *glyphs = 0;
    for (const LevelRun& run : visual_runs(codes)) {
        hb_buffer_clear_contents(buffer);
        // HarfBuzz gets the whole text with the run marked as an offset and a length, so letters
        // that join or change shape by context can see their neighbours across the run's edge.
        hb_buffer_add_codepoints(buffer, codes.data(), static_cast<int>(codes.size()), static_cast<unsigned>(run.start),
                                 run.count);
        // Set before the guess below, which fills in only the properties still unset, here script
        // and language.
        hb_buffer_set_direction(buffer, run.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        unsigned int count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* at = hb_buffer_get_glyph_positions(buffer, &count);
        *glyphs += count;
        for (unsigned int i = 0; i < count; i++) {
            // After shaping, codepoint holds a glyph index of the face, no longer a character.
            EXPECT_EQ(FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER), 0);
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            // Adding 32 before the shift rounds 1/64 pixels to the nearest pixel: 100, or 1.56
            // pixels, becomes 2. The pen itself stays unrounded, so errors do not build up along
            // the line.
            int left = static_cast<int>(pos.x) + static_cast<int>((pen + at[i].x_offset + 32) >> 6) + face->glyph->bitmap_left;
            // Font offsets grow upwards and window rows downwards, hence the subtractions from the
            // baseline.
            int top = static_cast<int>(pos.y + ascender) - static_cast<int>((at[i].y_offset + 32) >> 6) -
                      face->glyph->bitmap_top;
            for (unsigned int row = 0; row < bitmap.rows; row++)
                for (unsigned int col = 0; col < bitmap.width; col++) {
                    float a = bitmap.buffer[row * bitmap.pitch + col] / 255.0f;
                    // The index is not clipped, so the caller must choose a position where the
                    // whole line falls inside the picture.
                    float& level = out.level[static_cast<size_t>(top + static_cast<int>(row)) * out.width + left +
                                             static_cast<int>(col)];
                    // White over what is there, so overlapping glyphs add up without passing 1:
                    // 0.5 over 0.5 gives 0.75.
                    level = a + level * (1.0f - a);
                }
            pen += at[i].x_advance;
        }
    }
    // Released in reverse order of creation; the HarfBuzz font holds a reference to the face, and
    // the face belongs to the library.
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return out;
}

// Compares the red channel only, which is enough for white text on black. The pixels must not be
// larger than the expected picture, and *first is left untouched when nothing differs.
int count_differences(const Pixels& pixels, const Coverage& expected, int tolerance, std::string* first)
{
    int differences = 0;
    for (int y = 0; y < pixels.height; y++)
        for (int x = 0; x < pixels.width; x++) {
            int want = static_cast<int>(lround(expected.level[static_cast<size_t>(y) * expected.width + x] * 255.0f));
            int got = pixels.at(x, y).r;
            if (std::abs(got - want) <= tolerance) continue;
            if (differences++ == 0) {
                std::ostringstream out;
                out << "(" << x << ", " << y << ") is " << got << ", expected " << want;
                *first = out.str();
            }
        }
    return differences;
}
