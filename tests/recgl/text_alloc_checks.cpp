// Frames of cached text allocate nothing: this program counts every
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

}  // namespace
