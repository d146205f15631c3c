// Frames of cached text, plain or laid out, allocate nothing: this program counts every
// allocation (counting_allocator.hpp), the library's, HarfBuzz's and
// FreeType's included, while it draws text on recorded GL with recording
// off. (A sanitizer build replaces the allocator already: the program is
// left out there.)
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch.hpp"
#include "canvas.hpp"
#include "counting_allocator.hpp"
#include "log.hpp"
#include "recorded_gl.hpp"
#include "text.hpp"
#include "text_layout.hpp"

namespace {

const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A HUD and a page of text: 10,000 glyphs and more in 200 lines of their
// own, kerned pairs, a ligature and marks among them.
std::vector<std::string> screen_texts()
{
    std::vector<std::string> texts = {"Score: 12345", "Lives: 3", "AV office Wa x\xCC\x81"};
    for (int line = 0; line < 200; line++) {
        std::string text;
        for (int i = 0; i < 52; i++) text += static_cast<char>('!' + (line * 31 + i * 7) % 94);
        texts.push_back(text);
    }
    return texts;
}

uint64_t glyphs_drawn = 0;

void draw_frame(Font* font, const std::vector<std::string>& texts)
{
    uint32_t before = canvas_batch->vertex_count;
    float y = 0.0f;
    for (const std::string& text : texts) {
        canvas_text(font, text.c_str(), {4.0f, y}, {1, 1, 1, 1});
        y += 3.0f;
    }
    glyphs_drawn = (canvas_batch->vertex_count - before) / 4;  // four vertices a glyph
    flush();
}

TEST(TextAllocations, NoneInAFrameOfCachedText)
{
    ASSERT_NE(recgl_load(), 0);
    recgl.recording = false;
    set_log_quiet(true);
    setup_canvas();
    Font* font = load_font(DEJAVU, 16.0f);
    std::vector<std::string> texts = screen_texts();

    uint64_t before_first = allocation_counts.allocations;
    draw_frame(font, texts);
    EXPECT_GT(allocation_counts.allocations, before_first) << "the first frame shapes: the counter sees it";
    ASSERT_GE(glyphs_drawn, 10000u);

    uint64_t before = allocation_counts.allocations;
    for (int frame = 0; frame < 100; frame++) draw_frame(font, texts);
    EXPECT_EQ(allocation_counts.allocations - before, 0u) << "allocations in 100 frames of cached text";

    // Measuring cached text allocates nothing either.
    before = allocation_counts.allocations;
    for (const std::string& text : texts) measure_text(font, text.c_str());
    EXPECT_EQ(allocation_counts.allocations - before, 0u);
    destroy_font(font);
}

// Wrapped, aligned, outlined paragraphs of English, Hebrew and Arabic
// inside English, and CJK from a fallback font: the first frame lays them
// out, every later one draws them from the cache.
TEST(TextAllocations, NoneInAFrameOfCachedWrappedText)
{
    ASSERT_NE(recgl_load(), 0);
    recgl.recording = false;
    set_log_quiet(true);
    setup_canvas();
    Font* font = load_font(DEJAVU, 16.0f);
    Font* cjk = load_font("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 16.0f);
    add_fallback_font(font, cjk);
    std::vector<std::string> texts;
    for (int i = 0; i < 40; i++)
        texts.push_back("Paragraph " + std::to_string(i) +
                        ": the quick brown fox jumps over the lazy dog, \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D and "
                        "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 inside, \xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89 too.");
    auto frame = [&] {
        float y = 0.0f;
        for (size_t i = 0; i < texts.size(); i++) {
            const TextLayout layout = {180.0f, static_cast<int>(i % 3), 1.2f};
            if (i % 4 == 0) y += canvas_text_outlined(font, texts[i].c_str(), {4.0f, y}, layout, {1, 1, 1, 1}, {0, 0, 0, 1}, 2.0f).y;
            else y += canvas_text_layout(font, texts[i].c_str(), {4.0f, y}, layout, {1, 1, 1, 1}).y;
        }
        flush();
    };
    uint64_t before_first = allocation_counts.allocations;
    frame();
    EXPECT_GT(allocation_counts.allocations, before_first) << "the first frame lays out: the counter sees it";

    uint64_t before = allocation_counts.allocations;
    for (int i = 0; i < 20; i++) frame();
    EXPECT_EQ(allocation_counts.allocations - before, 0u) << "allocations in 20 frames of cached wrapped text";
    before = allocation_counts.allocations;
    for (size_t i = 0; i < texts.size(); i++)
        measure_text_layout(font, texts[i].c_str(), {180.0f, static_cast<int>(i % 3), 1.2f});
    EXPECT_EQ(allocation_counts.allocations - before, 0u);
    destroy_font(font);
    destroy_font(cjk);
}

}  // namespace
