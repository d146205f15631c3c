// Text on the recorded GL: UTF-8 decoding, the atlas pages and glyph
// uploads a font makes, the shaping cache, and what destroy_font frees.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "canvas.hpp"
#include "font_files.hpp"
#include "log.hpp"
#include "recorded_gl.hpp"
#include "text.hpp"
#include "text_internal.hpp"
#include "text_layout.hpp"

namespace {

const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::vector<uint32_t> code_points;
};

// Malformed sequences become one U+FFFD each, a sequence being the longest
// start of one that could still be well formed.
const Utf8Case UTF8_CASES[] = {
    {"ascii", "Az~", {'A', 'z', '~'}},
    {"two bytes", "\xC3\xA9", {0xE9}},
    {"three bytes", "\xE2\x82\xAC", {0x20AC}},
    {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
    {"last code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
    {"last before the surrogates", "\xED\x9F\xBF", {0xD7FF}},
    {"first after the surrogates", "\xEE\x80\x80", {0xE000}},
    {"truncated two-byte", "\xC3", {0xFFFD}},
    {"truncated three-byte", "\xE2\x82", {0xFFFD}},
    {"truncated four-byte", "\xF0\x9F\x98", {0xFFFD}},
    {"truncated, then a letter", "\xE2\x82z", {0xFFFD, 'z'}},
    {"overlong two-byte", "\xC0\xAF", {0xFFFD, 0xFFFD}},
    {"overlong C1", "\xC1\xBF", {0xFFFD, 0xFFFD}},
    {"overlong three-byte", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
    {"overlong four-byte", "\xF0\x80\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    {"high surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
    {"low surrogate", "\xED\xBF\xBF", {0xFFFD, 0xFFFD, 0xFFFD}},
    {"past U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    {"lone continuation", "\x80", {0xFFFD}},
    {"continuation after a whole sequence", "\xC3\xA9\xA9", {0xE9, 0xFFFD}},
    {"F5 to FF", "\xF5\xF8\xFC\xFE\xFF", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    {"lead byte then a lead byte", "\xC3\xC3\xA9", {0xFFFD, 0xE9}},
};

void PrintTo(const Utf8Case& c, std::ostream* out)
{
    *out << c.name;
}

class Utf8 : public testing::TestWithParam<Utf8Case> {};

// Decoding stops at the length given: each case lies at the very end of a
// block of its own size.
TEST_P(Utf8, DecodesToItsCodePoints)
{
    const Utf8Case& c = GetParam();
    std::vector<unsigned char> block(c.bytes.begin(), c.bytes.end());
    std::vector<uint32_t> decoded;
    for (size_t at = 0; at < block.size();) {
        size_t used = 0;
        decoded.push_back(decode_utf8(block.data() + at, block.size() - at, &used));
        ASSERT_GE(used, 1u);
        ASSERT_LE(used, block.size() - at);
        at += used;
    }
    EXPECT_EQ(decoded, c.code_points);
}

INSTANTIATE_TEST_SUITE_P(Text, Utf8, testing::ValuesIn(UTF8_CASES), [](const testing::TestParamInfo<Utf8Case>& info) {
    std::string name = info.param.name;
    std::replace_if(name.begin(), name.end(), [](char ch) { return !isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
});

class TextOnRecordedGl : public testing::Test {
protected:
    void SetUp() override
    {
        recgl_fresh_library();
        set_log_quiet(true);
        font = load_font(DEJAVU, 24.0f);
        set_log_quiet(false);
    }
    void TearDown() override
    {
        if (font != nullptr) destroy_font(font);
        recgl_fresh_library();
    }

    Font* font = nullptr;
};

struct Upload {
    double texture, x, y, width, height;
};

bool overlap(const Upload& a, const Upload& b)
{
    return a.texture == b.texture && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// Text of every code point from first to last, lines of 40.
std::string code_points(uint32_t first, uint32_t last)
{
    std::string text;
    for (uint32_t code = first; code <= last; code++) {
        if (code < 0x800) {
            text += static_cast<char>(0xC0 | (code >> 6));
        } else {
            text += static_cast<char>(0xE0 | (code >> 12));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        }
        text += static_cast<char>(0x80 | (code & 0x3F));
        if (code % 40 == 0) text += '\n';
    }
    return text;
}

}  // namespace

// Some thousand glyphs: pages of transparent white made one after the
// other, each glyph uploaded once, inside its page with a texel to spare,
// overlapping no other, white with its coverage in alpha.
TEST_F(TextOnRecordedGl, GlyphsFillPagesWithoutOverlapAndNewPagesStartClear)
{
    measure_text(font, code_points(0x100, 0x52F).c_str());
    FontCacheStats stats = font_cache_stats(font);
    const double side = stats.atlas_side;
    ASSERT_GE(stats.atlas_pages, 2u);

    std::vector<GlCall> created = recgl_calls_named("glCreateTextures");
    std::vector<GlCall> storage = recgl_calls_named("glTextureStorage2D");
    std::vector<GlCall> cleared = recgl_calls_named("glClearTexImage");
    ASSERT_EQ(storage.size(), stats.atlas_pages);
    ASSERT_EQ(cleared.size(), stats.atlas_pages);
    std::set<double> pages;
    for (size_t i = 0; i < storage.size(); i++) {
        EXPECT_EQ(storage[i].args, (std::vector<double>{storage[i].args[0], 1, GL_RGBA8, side, side}));
        EXPECT_EQ(cleared[i].args[0], storage[i].args[0]);
        EXPECT_EQ(cleared[i].bytes, std::string("\xFF\xFF\xFF\x00", 4)) << "cleared to transparent white";
        pages.insert(storage[i].args[0]);
    }

    std::vector<Upload> uploads;
    for (const GlCall& call : recgl_calls_named("glTextureSubImage2D")) {
        Upload u = {call.args[0], call.args[2], call.args[3], call.args[4], call.args[5]};
        EXPECT_TRUE(pages.count(u.texture)) << "an upload to a texture that is no page";
        EXPECT_GE(u.x, 1);
        EXPECT_GE(u.y, 1);
        EXPECT_LE(u.x + u.width, side - 1);
        EXPECT_LE(u.y + u.height, side - 1);
        ASSERT_EQ(call.bytes.size(), static_cast<size_t>(u.width * u.height * 4));
        for (size_t i = 0; i < call.bytes.size(); i += 4)
            ASSERT_EQ(call.bytes.substr(i, 3), "\xFF\xFF\xFF") << "a glyph texel that is not white";
        for (const Upload& earlier : uploads)
            ASSERT_FALSE(overlap(u, earlier)) << "two glyphs share texels at (" << u.x << ", " << u.y << ")";
        uploads.push_back(u);
    }
    EXPECT_GT(uploads.size(), 900u);
    EXPECT_LE(uploads.size(), stats.glyphs_rasterized);

    // Measured again, nothing is rasterized or uploaded again.
    recgl.calls.clear();
    measure_text(font, code_points(0x100, 0x52F).c_str());
    measure_text(font, code_points(0x180, 0x1A0).c_str());
    EXPECT_TRUE(recgl.calls.empty()) << recgl_call_text(recgl.calls[0]);
}

// More texts than the cache keeps: it empties and fills again, and every
// text still measures what it measured the first time.
TEST_F(TextOnRecordedGl, TheCacheEmptiesWhenFullAndMeasuresStayTheSame)
{
    std::vector<std::string> texts;
    std::vector<float> widths;
    for (int i = 0; i < 5000; i++) {
        texts.push_back("Score " + std::to_string(i * 7919 % 100000));
        widths.push_back(measure_text(font, texts.back().c_str()).x);
        ASSERT_LE(font_cache_stats(font).texts, 2048u);
    }
    for (size_t i = 0; i < texts.size(); i++) ASSERT_EQ(measure_text(font, texts[i].c_str()).x, widths[i]) << texts[i];
    EXPECT_EQ(measure_text(font, "Score 1").x, measure_text(font, "Score 7").x) << "figures share one advance";
}

// The text that finds the cache full is the first it keeps after emptying,
// and is found again where it was kept: asking for it once more shapes
// nothing new. Over several refills, so that some of those texts found
// their own slot taken in the full table.
TEST_F(TextOnRecordedGl, TheTextThatEmptiesTheCacheIsKeptAndFoundAgain)
{
    int refills = 0;
    uint32_t before = font_cache_stats(font).texts;
    for (int i = 0; refills < 12; i++) {
        const std::string text = "Line " + std::to_string(i);
        measure_text(font, text.c_str());
        const uint32_t after = font_cache_stats(font).texts;
        if (after < before) {
            refills++;
            ASSERT_EQ(after, 1u) << text << " emptied the cache";
            measure_text(font, text.c_str());
            ASSERT_EQ(font_cache_stats(font).texts, 1u) << text << " was not found where it was kept";
        }
        before = after;
    }
}

// Texts that differ in one byte late in the text, or only in length, are
// not taken for each other.
TEST_F(TextOnRecordedGl, TextsThatShareAPrefixAreCachedApart)
{
    const char* texts[] = {"iiiiiiiiiiiiiiii", "iiiiiiiiiiiiiiiW", "iiiiiiiiiiiiiiii\n", "iiiiiiiiiiiiiii", ""};
    std::vector<vec2> first;
    for (const char* text : texts) first.push_back(measure_text(font, text));
    for (size_t i = 0; i < std::size(texts); i++) {
        vec2 again = measure_text(font, texts[i]);
        EXPECT_EQ(again.x, first[i].x) << texts[i];
        EXPECT_EQ(again.y, first[i].y) << texts[i];
    }
    EXPECT_LT(first[0].x, first[1].x);
    EXPECT_EQ(first[2].y, 2 * font->line_height);
    EXPECT_LT(first[3].x, first[0].x);
    EXPECT_EQ(first[4].x, 0.0f);
    EXPECT_EQ(first[4].y, font->line_height);
}

// The empty text as a font's first: cached before the cache keeps any
// byte, and found again.
TEST_F(TextOnRecordedGl, AnEmptyFirstTextIsCachedAndFoundAgain)
{
    for (int i = 0; i < 2; i++) {
        vec2 size = measure_text(font, "");
        EXPECT_EQ(size.x, 0.0f);
        EXPECT_EQ(size.y, font->line_height);
    }
    EXPECT_EQ(font_cache_stats(font).texts, 1u);
}

// destroy_font deletes every page the font made.
TEST_F(TextOnRecordedGl, DestroyDeletesEveryPage)
{
    measure_text(font, code_points(0x100, 0x52F).c_str());
    std::vector<double> made;
    for (const GlCall& call : recgl_calls_named("glTextureStorage2D")) made.push_back(call.args[0]);
    ASSERT_GE(made.size(), 2u);
    recgl.calls.clear();
    destroy_font(font);
    font = nullptr;
    std::vector<double> deleted;
    for (const GlCall& call : recgl_calls_named("glDeleteTextures")) deleted.push_back(call.args[1]);
    EXPECT_EQ(deleted, made);
}

// The default page budget: as many pages as 64 MiB holds, at least two.
TEST(TextPageBudget, DefaultsToWhat64MiBOfPagesHold)
{
    recgl_fresh_library();
    set_log_quiet(true);
    const struct {
        float pixel_height;
        uint32_t side, budget;
    } sizes[] = {{12, 256, 256}, {24, 256, 256}, {64, 1024, 16}, {200, 2048, 4}, {600, 4096, 2}};
    for (const auto& size : sizes) {
        Font* font = load_font(DEJAVU, size.pixel_height);
        EXPECT_EQ(font_cache_stats(font).atlas_side, size.side) << size.pixel_height;
        EXPECT_EQ(font_page_budget(font), size.budget) << size.pixel_height;
        destroy_font(font);
    }
    set_log_quiet(false);
    recgl_fresh_library();
}

namespace {

size_t canvas_vertices_at_clear = 0;

void note_canvas_at_clear(const GlCall& call)
{
    if (call.name == "glClearTexImage") canvas_vertices_at_clear += canvas_batch->vertex_count;
}

}  // namespace

// Some thousand glyphs drawn with a budget of one page: the page is emptied
// again and again, and each time the quads the canvas holds, some of them
// from that very page, are drawn first. Glyphs of the emptied page are
// rasterized again when drawn, into the one page.
TEST_F(TextOnRecordedGl, APageIsEmptiedOnlyAfterTheQuadsDrawnFromItAreDrawn)
{
    setup_canvas();
    set_font_page_budget(font, 1);
    recgl.calls.clear();
    recgl.on_call = note_canvas_at_clear;
    canvas_vertices_at_clear = 0;
    const std::string text = code_points(0x100, 0x52F);
    canvas_text(font, text.c_str(), {0, 0}, {1, 1, 1, 1});
    canvas_text(font, "Ag", {0, 0}, {1, 1, 1, 1});
    recgl.on_call = nullptr;
    const FontCacheStats stats = font_cache_stats(font);
    EXPECT_EQ(stats.atlas_pages, 1u);
    EXPECT_EQ(recgl_calls_named("glTextureStorage2D").size(), 1u);
    EXPECT_GE(stats.pages_emptied, 6u) << "the text did not exceed the page several times";
    EXPECT_EQ(recgl_calls_named("glClearTexImage").size(), 1 + stats.pages_emptied);
    EXPECT_EQ(canvas_vertices_at_clear, 0u) << "a page was emptied under quads not yet drawn";
    // Shaped once and drawn once: each glyph rasterized for the shaping and
    // again for the drawing, after its page was emptied under it.
    EXPECT_GT(recgl_calls_named("glTextureSubImage2D").size(), 2 * 900u);
}

// A budget below the pages made deletes the least recently used pages at
// once; the glyphs of the page kept still draw without being rasterized.
TEST_F(TextOnRecordedGl, LoweringTheBudgetDeletesTheLeastRecentlyUsedPages)
{
    measure_text(font, code_points(0x100, 0x52F).c_str());
    const uint32_t made = font_cache_stats(font).atlas_pages;
    ASSERT_GE(made, 3u);
    measure_text(font, "\xD3\x9C");  // U+04DC, on the last page
    recgl.calls.clear();
    set_font_page_budget(font, 1);
    EXPECT_EQ(font_cache_stats(font).atlas_pages, 1u);
    EXPECT_EQ(recgl_calls_named("glDeleteTextures").size(), made - 1);
    recgl.calls.clear();
    measure_text(font, "\xD3\x9C\xD3\x9C");
    EXPECT_TRUE(recgl_calls_named("glTextureSubImage2D").empty());
    measure_text(font, "Ag");
    EXPECT_EQ(recgl_calls_named("glTextureSubImage2D").size(), 2u) << "glyphs of a deleted page rasterized again";
    EXPECT_EQ(font_cache_stats(font).atlas_pages, 1u);
}

namespace {

// Fonts of square glyphs at 24 px, whose pages are 256 texels a side unless
// the box the font declares needs larger ones: the glyph 'A' maps to is
// uploaded at its own size while it fits a page with a texel to spare, and
// past that it is the font's .notdef, however small the box the font
// declares; a .notdef larger than a page draws nothing. Stroked for an
// outline, the glyph drawn is stroked, and a stroke larger than a page
// draws nothing.
struct OversizedGlyph {
    const char* name;
    int glyph_side, notdef_side, declared_side;  // font units, 16 to the em
    uint32_t page_side;
    double uploaded_side;  // of the one upload, 0 for none
    double stroked_side;   // of the glyph stroked by 2 px, 0 for none
};

const OversizedGlyph OVERSIZED_GLYPHS[] = {
    {"FitsAPage", 160, 12, 14, 256, 240, 244},
    {"FitsAPageItsStrokeDoesNot", 168, 12, 14, 256, 252, 0},
    {"LargerThanAPage", 192, 12, 14, 256, 18, 22},
    {"InsideTheLargerPagesItsDeclaredBoxMakes", 192, 12, 200, 512, 288, 292},
    {"AThousandEms", 16000, 12, 14, 256, 18, 22},
    {"NotdefLargerThanAPageToo", 16000, 16000, 14, 256, 0, 0},
};

void PrintTo(const OversizedGlyph& c, std::ostream* out)
{
    *out << c.name;
}

// A fresh library with its canvas, for the fonts made in the test.
class CanvasOfMadeFonts : public testing::Test {
protected:
    void SetUp() override
    {
        recgl_fresh_library();
        set_log_quiet(true);
        setup_canvas();
    }
    void TearDown() override
    {
        set_log_quiet(false);
        recgl_fresh_library();
    }
};

class OversizedGlyphs : public CanvasOfMadeFonts, public testing::WithParamInterface<OversizedGlyph> {};

}  // namespace

TEST_P(OversizedGlyphs, AreDrawnAtTheirSizeOrAsNotdef)
{
    const OversizedGlyph& c = GetParam();
    SquareFont square;
    square.glyph_side = c.glyph_side;
    square.notdef_side = c.notdef_side;
    square.declared_side = c.declared_side;
    const std::string bytes = square_font_file(square);
    Font* font = create_font(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 24.0f);
    ASSERT_EQ(font_cache_stats(font).atlas_side, c.page_side);
    recgl.calls.clear();
    // The advance is the glyph's own, drawn or not.
    EXPECT_EQ(measure_text(font, "A").x, (c.glyph_side + 4) * 24 / 16);
    canvas_text(font, "A", {0, 0}, {1, 1, 1, 1});
    std::vector<GlCall> uploads = recgl_calls_named("glTextureSubImage2D");
    if (c.uploaded_side == 0) {
        EXPECT_TRUE(uploads.empty());
        EXPECT_EQ(canvas_batch->vertex_count, 0u);
    } else {
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].args[4], c.uploaded_side);
        EXPECT_EQ(uploads[0].args[5], c.uploaded_side);
        EXPECT_GT(canvas_batch->vertex_count, 0u);
    }
    destroy_font(font);
}

TEST_P(OversizedGlyphs, AreStrokedAtTheirSizeOrAsNotdefOrNotAtAll)
{
    const OversizedGlyph& c = GetParam();
    SquareFont square;
    square.glyph_side = c.glyph_side;
    square.notdef_side = c.notdef_side;
    square.declared_side = c.declared_side;
    const std::string bytes = square_font_file(square);
    Font* font = create_font(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 24.0f);
    canvas_text(font, "A", {0, 0}, {1, 1, 1, 1});
    flush_batch(canvas_batch);
    recgl.calls.clear();
    canvas_text_outlined(font, "A", {0, 0}, {}, {1, 1, 1, 1}, {0, 0, 0, 1}, 2.0f);
    // The fill was rasterized already: an upload is the stroke's.
    std::vector<GlCall> uploads = recgl_calls_named("glTextureSubImage2D");
    const uint32_t fill_vertices = c.uploaded_side == 0 ? 0 : 4;
    if (c.stroked_side == 0) {
        EXPECT_TRUE(uploads.empty());
        EXPECT_EQ(canvas_batch->vertex_count, fill_vertices);
    } else {
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].args[4], c.stroked_side);
        EXPECT_EQ(uploads[0].args[5], c.stroked_side);
        EXPECT_EQ(canvas_batch->vertex_count, fill_vertices + 4);
    }
    destroy_font(font);
}

INSTANTIATE_TEST_SUITE_P(Text, OversizedGlyphs, testing::ValuesIn(OVERSIZED_GLYPHS),
                         [](const testing::TestParamInfo<OversizedGlyph>& info) { return std::string(info.param.name); });

namespace {

// Fonts whose 'A' comes to glyph id 2 of their two glyphs, one past the
// last: by the character map, which FreeType reads as .notdef, or by a
// substitution the shaper makes, which hands the atlas that id itself.
struct PastTheLastGlyph {
    const char* name;
    int mapped_glyph;
    bool substitutes_past_the_last;
};

const PastTheLastGlyph PAST_THE_LAST_GLYPHS[] = {
    {"MappedByTheCharacterMap", 2, false},
    {"SubstitutedByTheShaper", 1, true},
};

void PrintTo(const PastTheLastGlyph& c, std::ostream* out)
{
    *out << c.name;
}

class GlyphIdsPastTheLast : public CanvasOfMadeFonts, public testing::WithParamInterface<PastTheLastGlyph> {};

}  // namespace

// Every way text reaches the atlas draws such a glyph as .notdef (18 px
// here, 22 px stroked by 2 px), reading no entry past the font's per-glyph
// tables (the sanitized builds see any such read).
TEST_P(GlyphIdsPastTheLast, AreDrawnAsNotdef)
{
    const PastTheLastGlyph& c = GetParam();
    SquareFont square;
    square.glyph_side = 10;
    square.mapped_glyph = c.mapped_glyph;
    square.substitutes_past_the_last = c.substitutes_past_the_last;
    const std::string bytes = square_font_file(square);
    Font* font = create_font(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 24.0f);
    recgl.calls.clear();
    measure_text(font, "A");
    canvas_text(font, "AA", {0, 0}, {1, 1, 1, 1});
    canvas_text_layout(font, "A A", {0, 0}, {1.0f, TEXT_ALIGN_RIGHT, 1.0f}, {1, 1, 1, 1});
    canvas_text_outlined(font, "A", {0, 0}, {}, {1, 1, 1, 1}, {0, 0, 0, 1}, 2.0f);
    const std::vector<GlCall> uploads = recgl_calls_named("glTextureSubImage2D");
    ASSERT_EQ(uploads.size(), 2u) << "the .notdef and its stroke, once each";
    EXPECT_EQ(uploads[0].args[4], 18);
    EXPECT_EQ(uploads[0].args[5], 18);
    EXPECT_EQ(uploads[1].args[4], 22);
    EXPECT_EQ(uploads[1].args[5], 22);
    EXPECT_EQ(canvas_batch->vertex_count, 6u * 4u) << "two glyphs, two laid out, one outlined over its stroke";
    destroy_font(font);
}

INSTANTIATE_TEST_SUITE_P(Text, GlyphIdsPastTheLast, testing::ValuesIn(PAST_THE_LAST_GLYPHS),
                         [](const testing::TestParamInfo<PastTheLastGlyph>& info) { return std::string(info.param.name); });

namespace {

struct TextMisuse {
    const char* name;
    bool gl_loaded;
    void (*call)();
    const char* function;  // that the report names
    const char* message;
};

Font* quiet_font()
{
    set_log_quiet(true);
    return load_font(DEJAVU, 16.0f);
}

const char* const NOT_LOADED = "Assertion `GLAD_GL_VERSION_1_0 != 0 && \"OpenGL is not loaded, was create_window() called?\"'";

const TextMisuse TEXT_MISUSES[] = {
    {"FontBeforeTheWindow", false, [] { load_font(DEJAVU, 16.0f); }, "load_font", NOT_LOADED},
    {"FontFromMemoryBeforeTheWindow", false, [] { create_font(reinterpret_cast<const unsigned char*>("x"), 1, 16.0f); },
     "create_font", NOT_LOADED},
    {"TextBeforeTheCanvas", true, [] { canvas_text(quiet_font(), "early", {0, 0}, {1, 1, 1, 1}); }, "canvas_text",
     "Assertion `canvas_batch != nullptr && \"canvas_text: canvas_batch is null, was setup_canvas() called?\"'"},
    {"TextOfNoFont", true, [] { canvas_text(nullptr, "text", {0, 0}, {1, 1, 1, 1}); }, "canvas_text",
     "\"canvas_text: font is null\""},
    {"NoText", true, [] { canvas_text(quiet_font(), nullptr, {0, 0}, {1, 1, 1, 1}); }, "canvas_text",
     "\"canvas_text: text is null\""},
    {"MeasureOfNoFont", true, [] { measure_text(nullptr, "text"); }, "measure_text", "\"measure_text: font is null\""},
    {"MeasureOfNoText", true, [] { measure_text(quiet_font(), nullptr); }, "measure_text",
     "\"measure_text: text is null\""},
    {"DestroyNoFont", true, [] { destroy_font(nullptr); }, "destroy_font", "\"destroy_font: font is null\""},
    {"LoadFromNoPath", true, [] { load_font(nullptr, 16.0f); }, "load_font", "\"load_font: path is null\""},
    {"NoPages", true, [] { set_font_page_budget(quiet_font(), 0); }, "set_font_page_budget",
     "\"set_font_page_budget: a font needs at least one page\""},
    {"BudgetOfNoFont", true, [] { set_font_page_budget(nullptr, 4); }, "set_font_page_budget",
     "\"set_font_page_budget: font is null\""},
};

void PrintTo(const TextMisuse& c, std::ostream* out)
{
    *out << c.name;
}

class TextMisuseDeathTest : public testing::TestWithParam<TextMisuse> {
protected:
    // The child starts this program afresh instead of forking this
    // process, in which an earlier test may have loaded the stubs.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_P(TextMisuseDeathTest, AbortsWithItsMessage)
{
    const TextMisuse& misuse = GetParam();
    auto run = [&] {
        if (misuse.gl_loaded) recgl_load();
        misuse.call();
    };
    // The function the report names, as each compiler spells it.
    const std::string function = std::string(misuse.function) + "(";
    EXPECT_EXIT(run(), testing::KilledBySignal(SIGABRT),
                testing::AllOf(testing::HasSubstr(misuse.message), testing::HasSubstr(function),
                               testing::HasSubstr("src/text.cpp")));
}

INSTANTIATE_TEST_SUITE_P(Text, TextMisuseDeathTest, testing::ValuesIn(TEXT_MISUSES),
                         [](const testing::TestParamInfo<TextMisuse>& info) { return std::string(info.param.name); });
