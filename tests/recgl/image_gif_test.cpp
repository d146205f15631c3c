// A GIF's first frame through its colour map: the frame's own map over the
// screen's, the transparent index as transparent black, interlaced rows in
// their places, and indices past the map's colours as transparent black.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_decode.hpp"
#include "image_files.hpp"

namespace {

// 11 rows, so that every interlace pass holds rows.
constexpr int WIDTH = 5;
constexpr int HEIGHT = 11;
const std::vector<uint8_t> PALETTE = {10, 20, 30, 200, 100, 50, 0, 255, 128, 77, 66, 55};

std::vector<uint8_t> indices_modulo(int modulo)
{
    std::vector<uint8_t> indices;
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) indices.push_back(static_cast<uint8_t>((x + 3 * y) % modulo));
    return indices;
}

Rgba expected_pixels(const std::vector<uint8_t>& indices, int transparent)
{
    Rgba rgba;
    for (uint8_t index : indices) {
        bool shown = index < PALETTE.size() / 3 && index != transparent;
        for (int c = 0; c < 3; c++) rgba.push_back(shown ? PALETTE[index * 3u + c] : 0);
        rgba.push_back(shown ? 255 : 0);
    }
    return rgba;
}

TEST(GifFrame, ColoursComeFromItsMapWithTransparencyAndInterlacedRowsInPlace)
{
    struct Case {
        const char* what;
        int modulo;  // indices (x + 3y) % modulo; 4 colours in the map
        GifLayout layout;
    };
    const Case cases[] = {
        {"the screen's map", 4, {}},
        {"the frame's own map", 4, {.local_palette = true}},
        {"a transparent index", 4, {.transparent = 2}},
        {"interlaced rows", 4, {.interlaced = true}},
        {"indices past the map", 7, {}},
        {"all of them", 7, {.local_palette = true, .transparent = 1, .interlaced = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> indices = indices_modulo(c.modulo);
        std::string file = gif_of_indices(WIDTH, HEIGHT, indices, PALETTE, 2, c.layout);
        auto bytes = reinterpret_cast<const unsigned char*>(file.data());
        ImageHeader header = {};
        char reason[IMAGE_REASON_SIZE] = "";
        ASSERT_TRUE(read_image_header(bytes, file.size(), &header, reason)) << reason;
        EXPECT_EQ(header.format, IMAGE_GIF);
        EXPECT_EQ(header.width, WIDTH);
        EXPECT_EQ(header.height, HEIGHT);
        ASSERT_TRUE(image_file_holds_pixels(bytes, file.size(), header, reason)) << reason;
        // Filled with a byte no pixel has, so that every pixel must be written.
        Rgba rgba(static_cast<size_t>(WIDTH) * HEIGHT * 4, 0xA5);
        ASSERT_TRUE(decode_image(bytes, file.size(), &header, rgba.data(), reason)) << reason;
        EXPECT_EQ(header.channels, 4);
        EXPECT_EQ(rgba, expected_pixels(indices, c.layout.transparent));
    }
}

// The bytes of a good file before its LZW code size, and endings of its
// data that giflib refuses, each with its reason.
TEST(GifFrame, DataThatDoesNotGiveTheFrameIsRefusedWithItsReason)
{
    std::string good = gif_of_indices(WIDTH, HEIGHT, indices_modulo(4), PALETTE, 2, {});
    // The screen, its 4 colours and the frame's descriptor.
    const std::string start = good.substr(0, 13 + 12 + 10);
    // Codes of 9 bits: a clear code (256) and the end code (257), packed.
    const std::string clear_then_end("\x00\x03\x02", 3);
    struct Case {
        const char* what;
        std::string file;
        const char* reason;
    };
    const Case cases[] = {
        {"the end code before the frame is full", start + '\x08' + '\x03' + clear_then_end + '\0' + ';',
         "GIF data ends early"},
        {"the empty block before the frame is full", start + '\x08' + '\x01' + '\0' + '\0' + ';',
         "Image is defective, decoding aborted"},
        {"a code size of 12", start + '\x0C' + good.substr(start.size() + 1), "GIF LZW code size above 8"},
        {"a block length past the end", start + '\x08' + '\xFF' + clear_then_end, "GIF file truncated"},
        {"the trailer before any frame", good.substr(0, 13 + 12) + ';', "GIF has no image"},
        {"a block of no known kind", good.substr(0, 13 + 12) + '#' + good.substr(13 + 12), "Wrong record type detected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = reinterpret_cast<const unsigned char*>(c.file.data());
        ImageHeader header = {};
        char reason[IMAGE_REASON_SIZE] = "";
        ASSERT_TRUE(read_image_header(bytes, c.file.size(), &header, reason)) << reason;
        EXPECT_FALSE(image_file_holds_pixels(bytes, c.file.size(), header, reason));
        EXPECT_STREQ(reason, c.reason);
        // The decode, were it asked, refuses them the same way.
        Rgba rgba(static_cast<size_t>(WIDTH) * HEIGHT * 4);
        reason[0] = '\0';
        EXPECT_FALSE(decode_image(bytes, c.file.size(), &header, rgba.data(), reason));
        EXPECT_STREQ(reason, c.reason);
    }
}

}  // namespace
