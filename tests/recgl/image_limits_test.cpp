// The pixel limit of load_texture: the default of 8192 x 8192, an image just
// under and just over a limit, the reason's text, a raised limit, and what
// follows from the limit: the work a progressive JPEG may take and the cap
// on the file's size.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image_files.hpp"
#include "recorded_gl.hpp"
#include "test_support.hpp"
#include "textures.hpp"

using testing::Eq;
using testing::ExitedWithCode;

namespace {

class PixelLimit : public testing::Test {
protected:
    void SetUp() override { recgl_fresh_library(); }
    void TearDown() override { recgl_fresh_library(); }

    std::string write_image(const std::string& bytes) { return files.write("pixel-limit", bytes); }

    TempFiles files;
};

// Loads path in a child process with the limit set first (0: left at its
// default), expecting that exit status; returns what it printed.
std::string load_in_child(const std::string& path, uint64_t limit, int expected_status)
{
    ChildStdout out = child_stdout_file();
    EXPECT_EXIT(child_run(out,
                          [&] {
                              if (limit != 0) set_image_pixel_limit(limit);
                              load_texture(path.c_str());
                              exit(0);
                          }),
                ExitedWithCode(expected_status), Eq(""));
    return child_stdout_text(out);
}

std::string over_the_limit(const std::string& path, const std::string& size, uint64_t pixels, uint64_t limit)
{
    return "[Texture 1, " + path + "] Failed to load image data: image is " + size + ", " + std::to_string(pixels) +
           " pixels, more than the limit of " + std::to_string(limit) + " set by set_image_pixel_limit\n";
}

TEST_F(PixelLimit, TheDefaultIs8192By8192)
{
    EXPECT_EQ(DEFAULT_IMAGE_PIXEL_LIMIT, 67108864u);
    // 1-bit PNGs of one colour: a few kilobytes each.
    std::string at_limit = write_image(flat_bilevel_png(8192, 8192, false));
    EXPECT_EQ(load_in_child(at_limit, 0, 0),
              "[Texture 1, " + at_limit + "] Loaded successfully (8192x8192, 1 channels)\n");
    for (auto [width, height] : {std::pair{8193, 8192}, std::pair{8192, 8193}}) {
        std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size);
        std::string over = write_image(flat_bilevel_png(width, height, false));
        EXPECT_EQ(load_in_child(over, 0, 255), over_the_limit(over, size, uint64_t(width) * height, 67108864u));
    }
}

TEST_F(PixelLimit, JustUnderLoadsJustOverIsRefusedAndARaisedLimitLoadsIt)
{
    const uint64_t limit = 100;
    struct Case {
        int width, height;
        uint64_t limit;
        bool loads;
    };
    for (Case c : {Case{10, 10, limit, true}, Case{100, 1, limit, true}, Case{101, 1, limit, false},
                   Case{11, 10, limit, false}, Case{11, 10, 110, true}, Case{1, 111, 110, false}}) {
        std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size + " under a limit of " + std::to_string(c.limit));
        std::string path = write_image(png_file(c.width, c.height, pattern_pixels(c.width, c.height, true)));
        std::string line = load_in_child(path, c.limit, c.loads ? 0 : 255);
        if (c.loads)
            EXPECT_EQ(line, "[Texture 1, " + path + "] Loaded successfully (" + size + ", 4 channels)\n");
        else
            EXPECT_EQ(line, over_the_limit(path, size, uint64_t(c.width) * c.height, c.limit));
    }
}

// Every format is held to it from its header. A progressive JPEG's
// coefficients count against it too: 9 x 8 at 4:2:0 keeps 6 blocks of 128
// bytes, 192 pixels' worth of RGBA.
TEST_F(PixelLimit, EveryFormatIsHeldToIt)
{
    const Rgba rgba = pattern_pixels(9, 8, true);
    struct File {
        std::string bytes;
        uint64_t loads_from;  // the least limit it loads under
    };
    const File files[] = {{png_file(9, 8, rgba), 72},          {jpeg_file(9, 8, rgba, false, 90), 72},
                          {jpeg_file(9, 8, rgba, true, 90), 72 + 192}, {bmp_file(9, 8, rgba), 72},
                          {tga_file(9, 8, rgba, true), 72},    {gif_file(9, 8, pattern_pixels(9, 8, false)), 72},
                          {pnm_file(9, 8, rgba, 3, 255), 72}};
    for (const File& file : files) {
        std::string path = write_image(file.bytes);
        SCOPED_TRACE(file.bytes.substr(0, 3) + " loading from " + std::to_string(file.loads_from));
        EXPECT_EQ(load_in_child(path, 71, 255), over_the_limit(path, "9x8", 72, 71));
        EXPECT_THAT(load_in_child(path, file.loads_from, 0), testing::HasSubstr("Loaded successfully (9x8, "));
        if (file.loads_from > 72) {
            EXPECT_THAT(load_in_child(path, file.loads_from - 1, 255), testing::HasSubstr("coefficients"));
        }
    }
}

// A progressive JPEG may take 16 passes over the limit's pixels. 64 x 64
// grey keeps 8192 bytes of coefficients beside its 16384 of RGBA: it fits
// a limit of 6144 pixels, whose 16 passes are 24 scans of it. 24 scans load
// there, the 25th is refused, and a limit of twice that loads it.
TEST_F(PixelLimit, AProgressiveJpegTakesAtMost16PassesOverIt)
{
    std::string most = write_image(flat_arithmetic_jpeg(64, 64, true, 24, 1));
    std::string one_more = write_image(flat_arithmetic_jpeg(64, 64, true, 25, 1));
    const std::string loaded = "] Loaded successfully (64x64, 1 channels)\n";
    EXPECT_EQ(load_in_child(most, 6144, 0), "[Texture 1, " + most + loaded);
    EXPECT_EQ(load_in_child(one_more, 6144, 255),
              "[Texture 1, " + one_more +
                  "] Failed to load image data: JPEG has 25 scans of 4096 pixels, more than 98304 scan pixels\n");
    EXPECT_EQ(load_in_child(one_more, 12288, 0), "[Texture 1, " + one_more + loaded);
}

// A JPEG of several scans keeps its coefficients until the last: they and
// the pixels together must fit 4 bytes a pixel of the limit. 64 x 64 grey
// progressive keeps 8192 bytes (2 a pixel), a sequential one in 3 scans at
// 4:2:0 12288 (3 a pixel), beside 16384 bytes of RGBA. A single scan
// keeps none: at the limit it loads.
TEST_F(PixelLimit, TheCoefficientsOfAJpegOfSeveralScansCountAgainstIt)
{
    struct Case {
        std::string bytes;
        uint64_t limit;
        const char* outcome;  // the line's text after the path
    };
    const Case cases[] = {
        {flat_arithmetic_jpeg(64, 64, true, 2, 1), 6144, "Loaded successfully (64x64, 1 channels)"},
        {flat_arithmetic_jpeg(64, 64, true, 2, 1), 6143,
         "Failed to load image data: JPEG of several scans needs 8192 bytes of coefficients beside 16384 of pixels, "
         "more than the 24572 of the limit set by set_image_pixel_limit"},
        {flat_multi_scan_jpeg(64, 64), 4096 + 3072, "Loaded successfully (64x64, 3 channels)"},
        {flat_multi_scan_jpeg(64, 64), 4096 + 3071,
         "Failed to load image data: JPEG of several scans needs 12288 bytes of coefficients beside 16384 of pixels, "
         "more than the 28668 of the limit set by set_image_pixel_limit"},
        {flat_arithmetic_jpeg(64, 64, false, 1, 3), 4096, "Loaded successfully (64x64, 3 channels)"},
    };
    for (const Case& c : cases) {
        std::string path = write_image(c.bytes);
        SCOPED_TRACE(std::to_string(c.limit) + ": " + c.outcome);
        bool loads = std::string(c.outcome).rfind("Loaded", 0) == 0;
        EXPECT_EQ(load_in_child(path, c.limit, loads ? 0 : 255), "[Texture 1, " + path + "] " + c.outcome + "\n");
    }
}

// The largest file read follows from the limit (8 bytes a pixel, a byte a
// row, and 16 MiB for metadata), where it is less than the texture size
// limit squared: for 100 pixels, 800 + 100 bytes and 16 MiB.
TEST_F(PixelLimit, TheFileSizeCapFollowsFromIt)
{
    const size_t cap = 8 * 100 + 100 + 16 * 1024 * 1024;
    const std::string png = png_file(2, 2, pattern_pixels(2, 2, true));
    for (auto [size, loads] : {std::pair{cap, true}, std::pair{cap + 1, false}}) {
        SCOPED_TRACE(size);
        // The PNG, then zeros after its end up to the size.
        std::string path = write_image(png + std::string(size - png.size(), '\0'));
        std::string line = load_in_child(path, 100, loads ? 0 : 255);
        EXPECT_EQ(line, "[Texture 1, " + path + "] " +
                            (loads ? "Loaded successfully (2x2, 4 channels)\n"
                                   : "Failed to load image data: file is larger than any texture's image\n"));
    }
}

}  // namespace
