// Laid-out text as llvmpipe draws it: lines broken where Unicode's line
// breaking allows, aligned inside the block, reordered by the
// bidirectional algorithm, drawn from fallback fonts and outlined.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "batch.hpp"
#include "canvas.hpp"
#include "log.hpp"
#include "text.hpp"
#include "text_layout.hpp"
#include "text_layout_internal.hpp"
#include "text_pixels.hpp"
#include "xvfb_gl.hpp"

namespace {

const char* const WQY = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr float PIXEL_HEIGHT = TEXT_TEST_PIXEL_HEIGHT;

class GlTextLayout : public GlFontTest {
protected:
    void TearDown() override
    {
        // The font before its fallback, which must outlive it.
        if (font != nullptr) destroy_font(font);
        font = nullptr;
        if (cjk != nullptr) destroy_font(cjk);
        GlFontTest::TearDown();
    }

    // DejaVu Sans falling back to WenQuanYi Micro Hei for CJK.
    void add_cjk_fallback()
    {
        cjk = quiet_font(WQY, PIXEL_HEIGHT);
        add_fallback_font(font, cjk);
    }

    // The window cleared, the text laid out white at pos, the frame read back.
    Pixels draw(const char* text, vec2 pos, TextLayout layout, vec2* size = nullptr)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        vec2 drawn = canvas_text_layout(font, text, pos, layout, OPAQUE);
        if (size != nullptr) *size = drawn;
        flush();
        return read_pixels();
    }

    Pixels draw_plain(Font* with, const char* text, vec2 pos)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        canvas_text(with, text, pos, OPAQUE);
        flush();
        return read_pixels();
    }

    std::vector<std::string> line_texts(const std::string& text, TextLayout layout)
    {
        uint32_t count = 0;
        const LaidLine* lines = text_layout_lines(font, text.c_str(), layout, &count);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < count; i++) out.push_back(text.substr(lines[i].start, lines[i].end - lines[i].start));
        return out;
    }

    Font* cjk = nullptr;
};

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) out += "[" + line + "]";
    return out;
}

}  // namespace

// Each text wrapped to the width of its widest expected line (and half a
// pixel): the lines start where the line breaking rules let them, so a
// hyphen ends a line, an ideograph may start one but a full stop may not,
// a word wider than the block breaks between grapheme clusters (a mark
// stays on its letter), and "\n" breaks whatever the width.
TEST_F(GlTextLayout, LinesBreakWhereUnicodeLineBreakingAllows)
{
    add_cjk_fallback();
    struct Case {
        const char* name;
        std::string text;
        std::string widest;  // the block is as wide as this shaped alone
        std::vector<std::string> lines;
    };
    const std::string E = "e\xCC\x81";  // e and a combining acute: one cluster
    const Case cases[] = {
        {"English", "word word word word word", "word word", {"word word", "word word", "word"}},
        {"after a hyphen", "well-known well-known", "well-known well-", {"well-known well-", "known"}},
        {"a long word", "mmmmmmmmmmmm", "mmmmm", {"mmmmm", "mmmmm", "mm"}},
        {"a long word then words", "mmmmmmm mm mm", "mmmmm", {"mmmmm", "mm mm", "mm"}},
        {"clusters kept whole", E + E + E + E + E, E + E, {E + E, E + E, E}},
        {"CJK", "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B\xE4\xBA\x94\xE5\x85\xAD",
         "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89",
         {"\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89", "\xE5\x9B\x9B\xE4\xBA\x94\xE5\x85\xAD"}},
        {"no full stop at a line's start", "\xE4\xB8\x80\xE4\xBA\x8C\xE3\x80\x82\xE4\xB8\x89\xE5\x9B\x9B",
         "\xE4\xB8\x80\xE4\xBA\x8C",
         {"\xE4\xB8\x80", "\xE4\xBA\x8C\xE3\x80\x82", "\xE4\xB8\x89\xE5\x9B\x9B"}},
        {"Chinese and English", "Hello\xE4\xB8\x96\xE7\x95\x8CHello", "Hello\xE4\xB8\x96",
         {"Hello\xE4\xB8\x96", "\xE7\x95\x8CHello"}},
        {"trailing spaces", "word      word   ", "word", {"word", "word"}},
        {"a newline", "word word\nword", "word word word", {"word word", "word"}},
        {"empty lines", "one\n\ntwo\n", "one two", {"one", "", "two", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float width = measure_text(font, c.widest.c_str()).x + 0.5f;
        const TextLayout layout = {width, TEXT_ALIGN_LEFT, 0.0f};
        EXPECT_EQ(joined(line_texts(c.text, layout)), joined(c.lines));
        uint32_t count = 0;
        const LaidLine* lines = text_layout_lines(font, c.text.c_str(), layout, &count);
        for (uint32_t i = 0; i < count; i++) {
            EXPECT_LE(lines[i].advance, width + 1.0f) << "line " << i;
            EXPECT_EQ(lines[i].top, static_cast<float>(i) * font->line_height) << "line " << i;
        }
    }
}

// Centred and right-aligned lines are the left-aligned ones moved by whole
// pixels: their advance (not their trailing spaces) centred in the block,
// or flush with its right edge, within a pixel.
TEST_F(GlTextLayout, EachAlignmentPlacesTheLineWithinAPixel)
{
    const vec2 pos = {100, 100};
    const float width = 500.0f;
    for (const char* text : {"Centre me", "Centre me     ", "AV Wa.", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D world"}) {
        SCOPED_TRACE(text);
        std::string trimmed = text;
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        const float advance = measure_text(font, trimmed.c_str()).x;
        const Pixels left = draw(text, pos, {width, TEXT_ALIGN_LEFT, 0});
        const Box left_ink = ink_box(left);
        ASSERT_FALSE(left_ink.empty());
        EXPECT_LE(left_ink.left, pos.x + 4);
        struct Expected {
            int align;
            float shift;
        };
        for (Expected e : {Expected{TEXT_ALIGN_CENTRE, (width - advance) / 2}, Expected{TEXT_ALIGN_RIGHT, width - advance}}) {
            SCOPED_TRACE(e.align);
            const Pixels moved = draw(text, pos, {width, e.align, 0});
            const Box ink = ink_box(moved);
            EXPECT_NEAR(ink.left - left_ink.left, e.shift, 1.0f);
            EXPECT_EQ(ink.right - ink.left, left_ink.right - left_ink.left);
            // The very same pixels, moved.
            const int shift = ink.left - left_ink.left;
            int different = 0;
            for (int y = 0; y < GL_TEST_HEIGHT; y++)
                for (int x = 0; x + shift < GL_TEST_WIDTH; x++)
                    different += !near_rgb(left.at(x, y), moved.at(x + shift, y), 0);
            EXPECT_EQ(different, 0);
        }
    }
}

// measure_text_layout gives what canvas_text_layout returns, and the ink
// lies inside that box.
TEST_F(GlTextLayout, TheMeasuredBlockIsTheDrawnOneAndBoundsItsInk)
{
    add_cjk_fallback();
    struct Case {
        const char* text;
        TextLayout layout;
    };
    const Case cases[] = {
        {"The quick brown fox jumps over the lazy dog", {300, TEXT_ALIGN_LEFT, 0}},
        {"The quick brown fox jumps over the lazy dog", {300, TEXT_ALIGN_CENTRE, 1.5f}},
        {"Right aligned\nlines   \n\nof text", {0, TEXT_ALIGN_RIGHT, 0}},
        {"gjpqy descenders wrapped gjpqy", {200, TEXT_ALIGN_RIGHT, 0.8f}},
        {"\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89 mixed \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 text", {180, TEXT_ALIGN_CENTRE, 0}},
        {"", {100, TEXT_ALIGN_LEFT, 0}},
    };
    const vec2 pos = {50, 40};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const vec2 measured = measure_text_layout(font, c.text, c.layout);
        vec2 drawn = {};
        const Box ink = ink_box(draw(c.text, pos, c.layout, &drawn));
        EXPECT_EQ(drawn.x, measured.x);
        EXPECT_EQ(drawn.y, measured.y);
        if (c.layout.wrap_width > 0) {
            EXPECT_EQ(measured.x, c.layout.wrap_width);
        }
        EXPECT_GE(measured.y, font->line_height);
        if (ink.empty()) continue;
        const Box box = {static_cast<int>(pos.x), static_cast<int>(pos.y), static_cast<int>(ceilf(pos.x + measured.x)),
                         static_cast<int>(ceilf(pos.y + measured.y))};
        EXPECT_GE(ink.left, box.left) << "ink " << ink << ", box " << box;
        EXPECT_GE(ink.top, box.top) << "ink " << ink << ", box " << box;
        EXPECT_LE(ink.right, box.right) << "ink " << ink << ", box " << box;
        EXPECT_LE(ink.bottom, box.bottom) << "ink " << ink << ", box " << box;
    }
}

// Left-to-right text laid out without wrapping, left-aligned, draws what
// canvas_text draws, pixel for pixel, and measures what it measures.
TEST_F(GlTextLayout, UnwrappedLeftToRightTextIsCanvasText)
{
    const vec2 pos = {30, 50};
    for (const char* text : {"Hello, World!", "AVA office x\xCC\x81", "two\nlines"}) {
        SCOPED_TRACE(text);
        vec2 size = {};
        EXPECT_TRUE(same_pixels(draw(text, pos, {0, TEXT_ALIGN_LEFT, 0}, &size), draw_plain(font, text, pos)));
        const vec2 plain = measure_text(font, text);
        EXPECT_EQ(size.x, plain.x);
        EXPECT_EQ(size.y, plain.y);
    }
}

// Hebrew and Arabic inside English, and right-to-left lines, are set as
// FriBidi orders them and HarfBuzz shapes each run, by canvas_text and by
// the layout alike: Hebrew reads right to left, Arabic letters join.
TEST_F(GlTextLayout, RightToLeftRunsAreReorderedAsFriBidiAndHarfBuzzSetThem)
{
    const char* const texts[] = {
        "Say \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D to her",                        // Hebrew inside English
        "In a word \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 means peace",              // Arabic inside English
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 123 \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D",  // a Hebrew line with digits
        "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 (vostrel) \xD8\xA8\xD9\x83",   // an Arabic line with Latin in brackets
    };
    const vec2 pos = {40, 200};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        unsigned int glyphs = 0;
        const Coverage expected = expected_line(text, pos, font->ascender, &glyphs);
        std::string first;
        EXPECT_EQ(count_differences(draw_plain(font, text, pos), expected, 2, &first), 0) << "canvas_text: " << first;
        EXPECT_EQ(count_differences(draw(text, pos, {0, TEXT_ALIGN_LEFT, 0}), expected, 2, &first), 0)
            << "canvas_text_layout: " << first;
    }
    // Joined, the Arabic word is narrower than its letters set apart.
    const float joined_width = measure_text(font, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85").x;
    const float apart = measure_text(font, "\xD8\xB3").x + measure_text(font, "\xD9\x84").x +
                        measure_text(font, "\xD8\xA7").x + measure_text(font, "\xD9\x85").x;
    EXPECT_LT(joined_width, apart - 2.0f);
}

// A character DejaVu Sans lacks comes from the fallback, on DejaVu's
// baseline, as the fallback draws it alone; a fallback of another size is
// drawn at the first font's; a character neither has is DejaVu's .notdef;
// of two fallbacks that both have it, the first added draws it.
TEST_F(GlTextLayout, AFallbackDrawsWhatTheFontLacks)
{
    const char* const ideograph = "\xE4\xB8\x80";
    const vec2 pos = {100, 100};
    const Pixels notdef = draw_plain(font, ideograph, pos);
    Font* small = quiet_font(WQY, 12.0f);
    add_fallback_font(font, small);
    Font* wqy = quiet_font(WQY, PIXEL_HEIGHT);
    const vec2 on_baseline = {pos.x, pos.y + font->ascender - wqy->ascender};
    const Pixels alone = draw_plain(wqy, ideograph, on_baseline);
    ASSERT_FALSE(ink_box(alone).empty());
    EXPECT_FALSE(same_pixels(alone, notdef));
    EXPECT_TRUE(same_pixels(draw_plain(font, ideograph, pos), alone)) << "a fallback of 12 px drawn at 32";
    EXPECT_TRUE(same_pixels(draw(ideograph, pos, {200, TEXT_ALIGN_LEFT, 0}), alone));

    // Beside DejaVu's letters: the ideograph starts where "A" ends.
    const float a = measure_text(font, "A").x;
    glClear(GL_COLOR_BUFFER_BIT);
    canvas_text(font, "A", pos, OPAQUE);
    canvas_text(wqy, ideograph, {on_baseline.x + a, on_baseline.y}, OPAQUE);
    flush();
    EXPECT_TRUE(same_pixels(draw_plain(font, "A\xE4\xB8\x80", pos), read_pixels()));

    // Private use: nobody has it.
    EXPECT_TRUE(same_pixels(draw_plain(font, "\xEE\x80\x80", pos), notdef));

    // DejaVu Sans Mono has "A" too, but DejaVu Sans draws it itself; and
    // the Mono added second never draws what the first fallback has.
    Font* mono = quiet_font("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", PIXEL_HEIGHT);
    const Pixels own_a = draw_plain(font, "A", pos);
    add_fallback_font(font, mono);
    EXPECT_TRUE(same_pixels(draw_plain(font, "A", pos), own_a));
    EXPECT_TRUE(same_pixels(draw_plain(font, ideograph, pos), alone));
    destroy_font(font);
    font = nullptr;
    for (Font* f : {small, wqy, mono}) destroy_font(f);
}

// The outline lies around the fill: where the fill alone is full, the
// outlined text shows the fill; the outline's ink reaches about outline_px
// past the fill's on every side; wrapped, both break alike.
TEST_F(GlTextLayout, TheOutlineLiesAroundTheFillAndBreaksAsItDoes)
{
    const vec2 pos = {60, 60};
    const TextLayout layout = {260, TEXT_ALIGN_CENTRE, 0};
    const char* text = "Outlined title text that wraps";
    const float outline_px = 3.0f;
    const vec4 green = {0, 1, 0, 1};
    const vec4 red = {1, 0, 0, 1};

    glClear(GL_COLOR_BUFFER_BIT);
    const vec2 fill_size = canvas_text_layout(font, text, pos, layout, green);
    flush();
    const Pixels fill = read_pixels();
    glClear(GL_COLOR_BUFFER_BIT);
    const vec2 size = canvas_text_outlined(font, text, pos, layout, green, red, outline_px);
    flush();
    const Pixels outlined = read_pixels();
    EXPECT_EQ(size.x, fill_size.x);
    EXPECT_EQ(size.y, fill_size.y);

    Box fill_box = {GL_TEST_WIDTH, GL_TEST_HEIGHT, 0, 0};
    Box red_box = fill_box;
    int full = 0, kept = 0, red_outside = 0;
    for (int y = 0; y < GL_TEST_HEIGHT; y++)
        for (int x = 0; x < GL_TEST_WIDTH; x++) {
            const Rgba f = fill.at(x, y);
            const Rgba o = outlined.at(x, y);
            if (f.g > 0) fill_box = {std::min(fill_box.left, x), std::min(fill_box.top, y), std::max(fill_box.right, x + 1),
                                     std::max(fill_box.bottom, y + 1)};
            if (o.r > 0) red_box = {std::min(red_box.left, x), std::min(red_box.top, y), std::max(red_box.right, x + 1),
                                    std::max(red_box.bottom, y + 1)};
            if (f.g == 255) {
                full++;
                kept += o.g == 255 && o.r == 0;
            }
            red_outside += f.g == 0 && o.r > 128;
        }
    ASSERT_GT(full, 500);
    EXPECT_EQ(kept, full) << "the fill is drawn over the outline";
    EXPECT_GT(red_outside, 500) << "no outline around the fill";
    for (int side : {fill_box.left - red_box.left, red_box.right - fill_box.right, fill_box.top - red_box.top,
                     red_box.bottom - fill_box.bottom}) {
        EXPECT_GE(side, static_cast<int>(outline_px) - 1) << "fill " << fill_box << ", outline " << red_box;
        EXPECT_LE(side, static_cast<int>(outline_px) + 1) << "fill " << fill_box << ", outline " << red_box;
    }
    // Every outline pixel lies within outline_px and a pixel of the fill's ink.
    int far = 0;
    const int reach = static_cast<int>(outline_px) + 1;
    for (int y = 0; y < GL_TEST_HEIGHT; y++)
        for (int x = 0; x < GL_TEST_WIDTH; x++) {
            if (outlined.at(x, y).r == 0) continue;
            bool near = false;
            for (int dy = -reach; dy <= reach && !near; dy++)
                for (int dx = -reach; dx <= reach && !near; dx++) {
                    const int fx = x + dx, fy = y + dy;
                    near = fx >= 0 && fy >= 0 && fx < GL_TEST_WIDTH && fy < GL_TEST_HEIGHT && fill.at(fx, fy).g > 0;
                }
            far += !near;
        }
    EXPECT_EQ(far, 0) << "outline ink away from the fill's";
}
