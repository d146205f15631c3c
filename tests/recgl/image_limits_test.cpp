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

// Every format is held to it from its header.
TEST_F(PixelLimit, EveryFormatIsHeldToIt)
{
    const Rgba rgba = pattern_pixels(9, 8, true);
    const std::string files[] = {png_file(9, 8, rgba),          jpeg_file(9, 8, rgba, true, 90),
                                 bmp_file(9, 8, rgba),          tga_file(9, 8, rgba, true),
                                 gif_file(9, 8, pattern_pixels(9, 8, false)), pnm_file(9, 8, rgba, 3, 255)};
    for (const std::string& file : files) {
        std::string path = write_image(file);
        SCOPED_TRACE(file.substr(0, 3));
        EXPECT_EQ(load_in_child(path, 71, 255), over_the_limit(path, "9x8", 72, 71));
        EXPECT_THAT(load_in_child(path, 72, 0), testing::HasSubstr("Loaded successfully (9x8, "));
    }
}

// A progressive JPEG may take 16 passes over the limit's pixels: 64 x 64
// under a limit of 4096 pixels loads with 16 scans, is refused at its 17th,
// and loads again under a limit of twice that.
TEST_F(PixelLimit, AProgressiveJpegTakesAtMost16PassesOverIt)
{
    std::string sixteen = write_image(flat_arithmetic_jpeg(64, 64, true, 16, 1));
    std::string seventeen = write_image(flat_arithmetic_jpeg(64, 64, true, 17, 1));
    const std::string loaded = "] Loaded successfully (64x64, 1 channels)\n";
    EXPECT_EQ(load_in_child(sixteen, 4096, 0), "[Texture 1, " + sixteen + loaded);
    EXPECT_EQ(load_in_child(seventeen, 4096, 255),
              "[Texture 1, " + seventeen +
                  "] Failed to load image data: JPEG has 17 scans of 4096 pixels, more than 65536 scan pixels\n");
    EXPECT_EQ(load_in_child(seventeen, 8192, 0), "[Texture 1, " + seventeen + loaded);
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
