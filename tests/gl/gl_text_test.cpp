// Text as llvmpipe draws it through the canvas: white DejaVu Sans on black
// through the orthographic camera, compared with the boxes the library
// reports and with what FreeType and HarfBuzz give when asked directly.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "batch.hpp"
#include "canvas.hpp"
#include "log.hpp"
#include "text.hpp"
#include "text_internal.hpp"
#include "text_layout.hpp"
#include "text_pixels.hpp"
#include "textures.hpp"
#include "xvfb_gl.hpp"

namespace {

const char* const DEJAVU = DEJAVU_SANS;
constexpr float PIXEL_HEIGHT = TEXT_TEST_PIXEL_HEIGHT;

class GlText : public GlFontTest {
protected:
    // The window cleared, the text drawn white at pos, the frame read back.
    Pixels draw(const char* text, vec2 pos, vec2* size = nullptr)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        vec2 drawn = canvas_text(font, text, pos, OPAQUE);
        if (size != nullptr) *size = drawn;
        flush();
        return read_pixels();
    }
};

}  // namespace

// Lines of several kinds: descenders, accents above capitals, marks,
// kerned pairs, a ligature, several lines of different widths.
TEST_F(GlText, InkLiesInsideTheMeasuredBoxAndFillsIt)
{
    const char* const texts[] = {"Hello, World!", "AVA Typography", "gjpqy_|", "\xC3\x85ngstr\xC3\xB6m \xC3\x89t\xC3\xA9",
                                 "office fl\noffice\nx\xCC\x81\xCC\xA3", "short\na much longer line\nmid"};
    const vec2 pos = {40, 60};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        vec2 measured = measure_text(font, text);
        vec2 drawn = {};
        Box ink = ink_box(draw(text, pos, &drawn));
        EXPECT_EQ(drawn.x, measured.x);
        EXPECT_EQ(drawn.y, measured.y);
        int lines = 1 + static_cast<int>(std::count(text, text + strlen(text), '\n'));
        EXPECT_EQ(measured.y, lines * font->line_height);
        Box box = {static_cast<int>(pos.x), static_cast<int>(pos.y), static_cast<int>(pos.x + measured.x),
                   static_cast<int>(pos.y + measured.y)};
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.left, box.left) << "ink " << ink << ", box " << box;
        EXPECT_GE(ink.top, box.top) << "ink " << ink << ", box " << box;
        EXPECT_LE(ink.right, box.right) << "ink " << ink << ", box " << box;
        EXPECT_LE(ink.bottom, box.bottom) << "ink " << ink << ", box " << box;
        // The box is the text's: its ink reaches the box's right end but
        // for the last glyph's side bearing, and starts at its left.
        EXPECT_GE(ink.right, box.right - PIXEL_HEIGHT / 4) << "ink " << ink << ", box " << box;
        EXPECT_LE(ink.left, box.left + 4) << "ink " << ink << ", box " << box;
    }
}

TEST_F(GlText, TheSecondLineIsTheFirstOneLineHeightLower)
{
    const vec2 pos = {100, 100};
    Pixels one = draw("Tg", pos);
    Pixels two = draw("Tg\nTg", pos);
    Pixels lower = draw("Tg", {pos.x, pos.y + font->line_height});
    ASSERT_GT(font->line_height, PIXEL_HEIGHT);
    for (int y = 0; y < GL_TEST_HEIGHT; y++)
        for (int x = 0; x < GL_TEST_WIDTH; x++) {
            Rgba want = y < pos.y + font->line_height ? one.at(x, y) : lower.at(x, y);
            ASSERT_TRUE(near_rgb(two.at(x, y), want, 0)) << "(" << x << ", " << y << ") is " << two.at(x, y)
                                                        << ", expected " << want;
        }
}

// DejaVu Sans kerns A and V together: "AV" is narrower than "A" then "V",
// in its measure and in its ink.
TEST_F(GlText, KerningPullsAVTogether)
{
    float a = measure_text(font, "A").x;
    float v = measure_text(font, "V").x;
    float av = measure_text(font, "AV").x;
    EXPECT_LT(av, a + v - 1.0f) << "A " << a << ", V " << v << ", AV " << av;

    const vec2 pos = {100, 100};
    Box kerned = ink_box(draw("AV", pos));
    glClear(GL_COLOR_BUFFER_BIT);
    canvas_text(font, "A", pos, OPAQUE);
    canvas_text(font, "V", {pos.x + a, pos.y}, OPAQUE);
    flush();
    Box apart = ink_box(read_pixels());
    EXPECT_EQ(kerned.left, apart.left);
    EXPECT_LT(kerned.right, apart.right - 1) << "kerned " << kerned << ", apart " << apart;
}

// Pixel for pixel what HarfBuzz sets with DejaVu's own tables: a ligature
// (fewer glyphs than characters), marks stacked on a base that has no
// precomposed form, kerned pairs.
TEST_F(GlText, LigaturesMarksAndKerningAreSetAsHarfBuzzSetsThem)
{
    struct Case {
        const char* text;
        bool fewer_glyphs;  // a ligature takes two characters into one glyph
    };
    const Case cases[] = {{"fi fl office", true},
                          {"x\xCC\x81\xCC\xA3 q\xCC\x8A \xC3\xA9", false},
                          {"AVATAR Wave To", false}};
    const vec2 pos = {30, 200};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned int glyphs = 0;
        Coverage expected = expected_line(c.text, pos, font->ascender, &glyphs);
        size_t characters = 0;
        for (const char* p = c.text; *p != '\0'; p++) characters += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
        if (c.fewer_glyphs) {
            EXPECT_LT(glyphs, characters) << "no ligature in the case";
        }
        std::string first;
        EXPECT_EQ(count_differences(draw(c.text, pos), expected, 2, &first), 0) << first;
    }
}

// Characters DejaVu Sans lacks (a CJK ideograph, a private-use code point)
// both draw the font's .notdef glyph.
TEST_F(GlText, AMissingCharacterDrawsTheNotdefGlyph)
{
    const vec2 pos = {100, 100};
    Pixels cjk = draw("\xE4\xB8\x80", pos);
    Pixels private_use = draw("\xEE\x80\x80", pos);
    EXPECT_FALSE(ink_box(cjk).empty());
    EXPECT_TRUE(same_pixels(cjk, private_use));
    EXPECT_FALSE(same_pixels(cjk, draw("\xEF\xBF\xBD", pos))) << ".notdef is not U+FFFD in DejaVu Sans";
}

// Each malformed sequence draws one U+FFFD, exactly as the text with the
// replacement written out. Every text lies at the very end of a block of
// its own length, so a read past its zero is a sanitizer report.
TEST_F(GlText, MalformedUtf8DrawsAReplacementForEachBadSequence)
{
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string bytes;
        std::string drawn_as;
    };
    const Case cases[] = {
        {"truncated two-byte", "a\xC3", "a" + R},
        {"truncated three-byte", "a\xE2\x82z", "a" + R + "z"},
        {"truncated four-byte at the end", "ab\xF0\x9F\x98", "ab" + R},
        {"overlong slash", "\xC0\xAF", R + R},
        {"overlong three-byte", "\xE0\x80\xAF", R + R + R},
        {"surrogate", "x\xED\xA0\x80y", "x" + R + R + R + "y"},
        {"lone continuation", "\x80", R},
        {"continuations", "A\xBF\xBF", "A" + R + R},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"never a lead byte", "\xFF\xFE", R + R},
        {"truncated before a newline", "\xE2\x82\nok", R + "\nok"},
    };
    const vec2 pos = {100, 100};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        exact.push_back('\0');
        auto* alone = static_cast<char*>(malloc(exact.size()));
        memcpy(alone, exact.data(), exact.size());
        vec2 size = {};
        Pixels bad = draw(alone, pos, &size);
        vec2 replaced = measure_text(font, c.drawn_as.c_str());
        EXPECT_EQ(size.x, replaced.x);
        EXPECT_EQ(size.y, replaced.y);
        EXPECT_TRUE(same_pixels(bad, draw(c.drawn_as.c_str(), pos)));
        free(alone);
    }
}

// A glyph drawn from the first page, then again after so many others were
// rasterized that the atlas took more pages, reads back the same; so does
// a glyph that went onto a later page, against a font that has only it.
TEST_F(GlText, GlyphsReadBackTheSameAfterTheAtlasGrows)
{
    const vec2 pos = {100, 100};
    Pixels before = draw("Ag", pos);
    ASSERT_EQ(font_cache_stats(font).atlas_pages, 1u);

    // Latin, Greek and Cyrillic: some two thousand glyphs.
    std::string many;
    for (uint32_t code = 0x100; code < 0x530; code++) {
        many += static_cast<char>(0xC0 | (code >> 6));
        many += static_cast<char>(0x80 | (code & 0x3F));
        if (code % 32 == 0) many += '\n';
    }
    measure_text(font, many.c_str());
    FontCacheStats grown = font_cache_stats(font);
    ASSERT_GE(grown.atlas_pages, 3u) << "the atlas did not grow: " << grown.glyphs_rasterized << " glyphs on pages of "
                                     << grown.atlas_side;
    EXPECT_TRUE(same_pixels(before, draw("Ag", pos)));

    const char* late = "\xD3\x9C";  // U+04DC, among the last rasterized
    Pixels from_late_page = draw(late, pos);
    set_log_quiet(true);
    Font* fresh = load_font(DEJAVU, PIXEL_HEIGHT);
    set_log_quiet(false);
    glClear(GL_COLOR_BUFFER_BIT);
    canvas_text(fresh, late, pos, OPAQUE);
    flush();
    Pixels from_first_page = read_pixels();
    destroy_font(fresh);
    EXPECT_FALSE(ink_box(from_late_page).empty());
    EXPECT_TRUE(same_pixels(from_late_page, from_first_page));
}

// Every frame of cached text draws what the first did.
TEST_F(GlText, CachedTextDrawsWhatItsFirstShapingDrew)
{
    const vec2 pos = {10, 10};
    Pixels first = draw("Cached: 0123456789", pos);
    EXPECT_TRUE(same_pixels(first, draw("Cached: 0123456789", pos)));
    EXPECT_EQ(font_cache_stats(font).texts, 1u);
}

// A tint colours the white glyphs: red text has no green or blue.
TEST_F(GlText, TheColourTintsTheGlyphs)
{
    glClear(GL_COLOR_BUFFER_BIT);
    canvas_text(font, "Tint", {100, 100}, {1, 0, 0, 1});
    flush();
    Pixels pixels = read_pixels();
    int red = 0;
    for (Rgba c : pixels.data) {
        ASSERT_EQ(c.g, 0);
        ASSERT_EQ(c.b, 0);
        red += c.r == 255;
    }
    EXPECT_GT(red, 50);
}

// In call order: text over the sprite drawn before it, under the panel
// drawn after it.
TEST_F(GlText, TextDrawnBetweenASpriteAndAPanelLandsBetweenThem)
{
    const unsigned char red[4] = {255, 0, 0, 255};
    set_log_quiet(true);
    Texture sprite = create_texture(1, 1, red);
    set_log_quiet(false);
    glClear(GL_COLOR_BUFFER_BIT);
    canvas_sprite(sprite, {0, 0, 1, 1}, {250, 100}, {400, 100}, {1, 1, 1, 1});
    canvas_text(font, "Between layers", {60, 80}, OPAQUE);
    canvas_rect({350, 100}, {200, 100}, {0, 0, 1, 1});
    flush();
    Pixels pixels = read_pixels();
    int text_over_sprite = 0;
    for (int y = 50; y < 150; y++)
        for (int x = 50; x < 450; x++) {
            Rgba c = pixels.at(x, y);
            if (x >= 250) {
                ASSERT_TRUE(near_rgb(c, {0, 0, 255, 255}, 0)) << "(" << x << ", " << y << ") is " << c;
            } else {
                ASSERT_EQ(c.r, 255) << "(" << x << ", " << y << ") is " << c;
                ASSERT_EQ(c.g, c.b) << "(" << x << ", " << y << ") is " << c;
                text_over_sprite += c.g > 200;
            }
        }
    EXPECT_GT(text_over_sprite, 100) << "no text over the sprite";
    destroy_texture(sprite);
}

// Thirty lines of sixty characters from one atlas page are one draw call.
TEST_F(GlText, AScreenOfTextFromOnePageIsOneDrawCall)
{
    std::string screen;
    for (int line = 0; line < 30; line++) {
        for (int i = 0; i < 60; i++) screen += static_cast<char>('!' + (line * 60 + i) % 94);
        screen += '\n';
    }
    set_log_quiet(true);
    Font* small = load_font(DEJAVU, 12.0f);
    set_log_quiet(false);
    measure_text(small, screen.c_str());
    ASSERT_EQ(font_cache_stats(small).atlas_pages, 1u);
    flush();
    uint32_t draws = canvas_batch->stats.draw_calls;
    canvas_text(small, screen.c_str(), {0, 0}, OPAQUE);
    EXPECT_EQ(canvas_batch->stats.draw_calls, draws) << "a draw call before the frame's end";
    flush();
    EXPECT_GT(canvas_batch->stats.total_verts, 4u * 1500u);  // four vertices a glyph
    destroy_font(small);
}

// A font destroyed before the frame ends: its text, drawn already, still
// reaches the screen.
TEST_F(GlText, DestroyingAFontMidFrameKeepsItsTextOnScreen)
{
    const vec2 pos = {100, 100};
    Pixels kept = draw("Still here", pos);
    glClear(GL_COLOR_BUFFER_BIT);
    canvas_text(font, "Still here", pos, OPAQUE);
    destroy_font(font);
    font = nullptr;
    flush();
    EXPECT_TRUE(same_pixels(read_pixels(), kept));
}

namespace {

// UTF-8 of one code point below U+10000.
void append_utf8(std::string* text, uint32_t code)
{
    if (code < 0x80) {
        *text += static_cast<char>(code);
    } else if (code < 0x800) {
        *text += static_cast<char>(0xC0 | (code >> 6));
        *text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *text += static_cast<char>(0xE0 | (code >> 12));
        *text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A frame's text: lines of columns code points each, taken in turn from
// the blocks starting at firsts.
std::string frame_text(const std::vector<uint32_t>& firsts, int lines, int columns)
{
    std::string text;
    for (int line = 0; line < lines; line++) {
        for (int column = 0; column < columns; column++)
            append_utf8(&text, firsts[static_cast<size_t>(line) % firsts.size()] +
                                   static_cast<uint32_t>(line / static_cast<int>(firsts.size()) * columns + column));
        text += '\n';
    }
    return text;
}

// Under AddressSanitizer freed blocks wait in its quarantine, so resident
// memory grows with what a run frees: only the other builds measure it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool RESIDENT_MEMORY_MEASURED = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool RESIDENT_MEMORY_MEASURED = false;
#else
constexpr bool RESIDENT_MEMORY_MEASURED = true;
#endif
#else
constexpr bool RESIDENT_MEMORY_MEASURED = true;
#endif

// What the process has resident, in KiB: the pages llvmpipe keeps for the
// textures are among it.
long resident_kib()
{
    long pages = 0, resident = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
    fclose(statm);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Frames of text whose glyphs take several times a font's page budget:
// each frame's text needs more pages than the budget, so pages are emptied
// in the middle of the frame, under the quads drawn from them already.
struct BudgetCase {
    const char* name;
    const char* font;
    float pixel_height;
    uint32_t budget;
    // Frame k draws the blocks of frames[k % frames.size()].
    std::vector<std::vector<uint32_t>> frames;
    int lines, columns;
    float outline_px = 0.0f;  // > 0: drawn outlined, the stroked glyphs on the pages too
    // Where not null, what the font lacks comes from this font, added at
    // another height so that the font makes a copy at its own.
    const char* fallback = nullptr;
};

const char* const MICROHEI = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

const BudgetCase BUDGET_CASES[] = {
    // Latin Extended, IPA, Greek, Cyrillic, Armenian, Georgian, Latin and
    // Greek Extended, arrows and mathematical operators.
    {"AlphabetsOnOnePage", DEJAVU, 48.0f, 1,
     {{0x100, 0x180}, {0x250, 0x391}, {0x410, 0x531}, {0x10A0, 0x1E00}, {0x1F00, 0x2200}},
     8, 24},
    {"ManyScriptsOnTwoPages", DEJAVU, 48.0f, 2,
     {{0x100, 0x410, 0x1E00, 0x2200}, {0x250, 0x531, 0x1F00, 0x391}, {0x180, 0x10A0, 0x2190, 0x1E80},
      {0x450, 0x1F80, 0x2250, 0x2C0}},
     8, 24},
    {"HanziOnTwoPages", MICROHEI, 24.0f, 2, {{0x4E00}, {0x5200}, {0x5600}, {0x5A00}}, 20, 30},
    {"OutlinedAlphabetsOnTwoPages", DEJAVU, 48.0f, 2, {{0x100, 0x250, 0x410}, {0x10A0, 0x1F00, 0x2200}, {0x180, 0x531, 0x1E00}},
     8, 24, 3.0f},
    {"HanziOfACopiedFallbackOnOnePage", DEJAVU, 24.0f, 1, {{0x41, 0x4E00}, {0x61, 0x5200}, {0x30, 0x5600}}, 20, 30, 0.0f,
     MICROHEI},
};

void PrintTo(const BudgetCase& c, std::ostream* out)
{
    *out << c.name;
}

class GlTextBudget : public GlCameraTest, public testing::WithParamInterface<BudgetCase> {
protected:
    void SetUp() override
    {
        GlCameraTest::SetUp();
        if (HasFatalFailure()) return;
        set_log_quiet(true);
        setup_canvas();
    }
    void TearDown() override
    {
        set_log_quiet(false);
        GlCameraTest::TearDown();
    }

    // The case's font, with its fallback where it has one.
    struct CaseFont {
        Font* font;
        Font* fallback;
    };
    static CaseFont load_case_font(const BudgetCase& c)
    {
        CaseFont loaded = {load_font(c.font, c.pixel_height), nullptr};
        if (c.fallback != nullptr) {
            loaded.fallback = load_font(c.fallback, c.pixel_height - 4.0f);
            add_fallback_font(loaded.font, loaded.fallback);
        }
        return loaded;
    }
    static void destroy_case_font(CaseFont loaded)
    {
        destroy_font(loaded.font);
        if (loaded.fallback != nullptr) destroy_font(loaded.fallback);
    }

    // The frame's text drawn white on black (outlined in grey), with a
    // sprite panel in the same frame after it.
    Pixels draw_frame(Font* font, const std::string& text, float outline_px)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        if (outline_px > 0.0f)
            canvas_text_outlined(font, text.c_str(), {4, 2}, {}, OPAQUE, {0.5f, 0.5f, 0.5f, 1}, outline_px);
        else
            canvas_text(font, text.c_str(), {4, 2}, OPAQUE);
        canvas_rect({790, 590}, {10, 10}, {0, 0.5f, 1, 1});
        flush();
        return read_pixels();
    }
};

}  // namespace

// Each frame with the budget draws what a font that keeps every glyph
// draws, while the budget font's pages stay within the budget, and the
// process's resident memory stays where the first frames left it (outside
// AddressSanitizer): a cycle of the frames after the first two adds at
// most a little to it. The process may take more once, unrelated to the
// fonts (a thread of llvmpipe's starting a heap of its own), so of the
// last two cycles the one that added less is the one judged; an atlas
// that grows adds in every cycle.
TEST_P(GlTextBudget, TextBeyondTheBudgetDrawsRightWithFlatMemory)
{
    const BudgetCase& c = GetParam();
    const CaseFont budgeted = load_case_font(c);
    Font* font = budgeted.font;
    set_font_page_budget(font, c.budget);
    ASSERT_EQ(font_page_budget(font), c.budget);
    const int cycle = static_cast<int>(c.frames.size());
    const int frames = 4 * cycle;
    std::vector<long> after_cycle;
    for (int frame = 0; frame < frames; frame++) {
        const std::string text = frame_text(c.frames[static_cast<size_t>(frame) % c.frames.size()], c.lines, c.columns);
        Pixels drawn = draw_frame(font, text, c.outline_px);
        ASSERT_LE(font_cache_stats(font).atlas_pages, c.budget) << "frame " << frame;
        ASSERT_LE(font_cache_stats(font).copies_atlas_pages, c.budget) << "frame " << frame;
        // A font made for the frame alone keeps all its glyphs.
        const CaseFont whole = load_case_font(c);
        Pixels expected = draw_frame(whole.font, text, c.outline_px);
        EXPECT_EQ(font_cache_stats(whole.font).pages_emptied + font_cache_stats(whole.font).copies_pages_emptied, 0u);
        destroy_case_font(whole);
        ASSERT_FALSE(ink_box(expected).empty());
        ASSERT_TRUE(same_pixels(drawn, expected)) << "frame " << frame;
        // Once every text has been drawn twice, the atlas holds all it ever
        // will, and the heap has taken the shape the fonts made and freed
        // each frame leave it in.
        if (frame % cycle == cycle - 1 && frame >= 2 * cycle - 1) after_cycle.push_back(resident_kib());
    }
    ASSERT_EQ(after_cycle.size(), 3u);
    const FontCacheStats stats = font_cache_stats(font);
    EXPECT_GE(stats.pages_emptied + stats.copies_pages_emptied, 3 * c.budget)
        << "the glyphs did not exceed the budget several times";
    // Each further page of the atlas would take its side squared times 4
    // bytes, and the frames here would make dozens.
    const long page_kib = static_cast<long>(stats.atlas_side) * stats.atlas_side * 4 / 1024;
    if (RESIDENT_MEMORY_MEASURED) {
        const long added = std::min(after_cycle[1] - after_cycle[0], after_cycle[2] - after_cycle[1]);
        EXPECT_LT(added, std::max(2 * page_kib, 2048L)) << "resident memory grew in every cycle";
    }
    destroy_case_font(budgeted);
}

INSTANTIATE_TEST_SUITE_P(GlText, GlTextBudget, testing::ValuesIn(BUDGET_CASES),
                         [](const testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });
