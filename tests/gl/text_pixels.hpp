// What the text tests compare drawn text with: the box of its ink, and the
// line as FriBidi, HarfBuzz and FreeType set it when asked directly.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "text.hpp"
#include "vmath.hpp"
#include "xvfb_gl.hpp"

inline const char* const DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr float TEXT_TEST_PIXEL_HEIGHT = 32.0f;

// The font at path and pixel_height, loaded without its log line.
Font* quiet_font(const char* path, float pixel_height);

// A canvas test with DejaVu Sans at TEXT_TEST_PIXEL_HEIGHT as font, loaded
// quietly and destroyed after the test (unless the test has, and set font
// to null).
class GlFontTest : public GlCanvasTest {
protected:
    void SetUp() override
    {
        GlCanvasTest::SetUp();
        if (HasFatalFailure()) return;
        font = quiet_font(DEJAVU_SANS, TEXT_TEST_PIXEL_HEIGHT);
    }

    void TearDown() override
    {
        if (font != nullptr) destroy_font(font);
        GlCanvasTest::TearDown();
    }

    Font* font = nullptr;
};

// Window pixels [left, right) x [top, bottom).
struct Box {
    int left, top, right, bottom;

    bool empty() const { return right <= left || bottom <= top; }
};

std::ostream& operator<<(std::ostream& out, Box b);

// The pixels that are not black: the ink of text on black.
Box ink_box(const Pixels& pixels);

bool same_pixels(const Pixels& a, const Pixels& b);

// Grey levels of a picture, row by row from the top.
struct Coverage {
    int width = GL_TEST_WIDTH;
    int height = GL_TEST_HEIGHT;
    std::vector<float> level = std::vector<float>(static_cast<size_t>(GL_TEST_WIDTH) * GL_TEST_HEIGHT, 0.0f);
};

// One line of text as the libraries set it when asked directly: FriBidi's
// levels and visual order, each run of one level shaped by HarfBuzz in its
// direction with the font's own tables, each pen position on a whole
// pixel, each glyph FreeType's bitmap, blended white over black as the
// window blends. The font file at font_path, at pixel_height; the number
// of glyphs set goes to *glyphs.
Coverage expected_line(const std::string& text, vec2 pos, float ascender, unsigned int* glyphs,
                       const char* font_path = DEJAVU_SANS, float pixel_height = 32.0f);

// Pixels whose red differs from the expected level by more than tolerance
// grey levels; the first one described in *first.
int count_differences(const Pixels& pixels, const Coverage& expected, int tolerance, std::string* first);
