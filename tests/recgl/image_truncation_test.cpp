// Good files of every format, made here from known pixels, load with
// exactly those pixels; the same files cut short (inside their header,
// right after it, at a quarter, half and three quarters of their pixel
// data, one byte before their end) and with a header claiming more rows
// than the data holds are refused with their format's reason. No decoder
// may fill what the file lacks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image_files.hpp"
#include "recorded_gl.hpp"
#include "test_support.hpp"
#include "textures.hpp"

using testing::Eq;
using testing::ExitedWithCode;

namespace {

constexpr int WIDTH = 24;
constexpr int HEIGHT = 20;

// A smooth image, for the lossy JPEG to keep close.
Rgba gradient_pixels(int width, int height)
{
    Rgba rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(40 + x * 6);
            p[1] = static_cast<uint8_t>(200 - y * 5);
            p[2] = 128;
            p[3] = 255;
        }
    return rgba;
}

// Few colours, for the GIF palette.
Rgba few_colours(int width, int height)
{
    Rgba rgba = pattern_pixels(width, height, false);
    for (size_t i = 0; i < rgba.size(); i += 4)
        for (int c = 0; c < 3; c++) rgba[i + c] = static_cast<uint8_t>(rgba[i + c] & 0xC0);
    return rgba;
}

void set_little_endian16(std::string* bytes, size_t at, uint32_t value)
{
    (*bytes)[at] = static_cast<char>(value & 0xFF);
    (*bytes)[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

struct Format {
    const char* name;
    std::string file;
    Rgba expected;         // what it must load as
    int tolerance;         // per channel: 0 but for JPEG
    size_t pixels_at;      // where its pixel data begins
    size_t trailer;        // bytes after its pixel data (end chunks, markers)
    const char* cut_reason;     // cut inside its pixel data
    const char* header_reason;  // only its header and what precedes the pixels
    std::string taller;         // its header claiming twice the rows
    const char* taller_reason;
};

// Offset just past the JPEG marker segment of this type.
size_t after_jpeg_segment(const std::string& file, unsigned char marker)
{
    size_t at = 2;
    while (at + 4 <= file.size() && static_cast<unsigned char>(file[at + 1]) != marker)
        at += 2 + (static_cast<uint8_t>(file[at + 2]) << 8 | static_cast<uint8_t>(file[at + 3]));
    return at + 2 + (static_cast<uint8_t>(file[at + 2]) << 8 | static_cast<uint8_t>(file[at + 3]));
}

Format png_format()
{
    Rgba rgba = pattern_pixels(WIDTH, HEIGHT, true);
    std::string file = png_file(WIDTH, HEIGHT, rgba);
    std::string taller = file;
    // IHDR's height, and the chunk's CRC over its type and data.
    uint32_t height = 2 * HEIGHT;
    for (int i = 0; i < 4; i++) taller[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    uint32_t crc = crc32_of(taller.substr(12, 17));
    for (int i = 0; i < 4; i++) taller[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return {"Png", file, rgba, 0, file.find("IDAT") + 4, 12, "PNG file is truncated", "PNG file is truncated", taller,
            "Not enough image data"};
}

Format jpeg_format(bool progressive)
{
    Rgba rgba = gradient_pixels(WIDTH, HEIGHT);
    std::string file = jpeg_file(WIDTH, HEIGHT, rgba, progressive, 95);
    std::string taller = file;
    size_t frame = file.find(progressive ? "\xFF\xC2" : "\xFF\xC0");
    taller[frame + 5] = 0;
    taller[frame + 6] = static_cast<char>(2 * HEIGHT);
    return {progressive ? "ProgressiveJpeg" : "Jpeg", file, rgba, 6, after_jpeg_segment(file, 0xDA), 2,
            "JPEG data ends early", "JPEG data ends early", taller, "Corrupt JPEG data: premature end of data segment"};
}

Format bmp_format()
{
    Rgba rgba = pattern_pixels(WIDTH, HEIGHT, false);
    std::string file = bmp_file(WIDTH, HEIGHT, rgba);
    std::string taller = file;
    set_little_endian16(&taller, 22, 2 * HEIGHT);
    return {"Bmp", file, rgba, 0, 54, 0, "BMP file truncated", "BMP file truncated", taller, "BMP file truncated"};
}

Format tga_format(bool run_length)
{
    Rgba rgba = pattern_pixels(WIDTH, HEIGHT, true);
    std::string file = tga_file(WIDTH, HEIGHT, rgba, run_length);
    std::string taller = file;
    set_little_endian16(&taller, 14, 2 * HEIGHT);
    return {run_length ? "RunLengthTga" : "Tga", file, rgba, 0, 18, 0, "TGA file truncated", "TGA file truncated",
            taller, "TGA file truncated"};
}

Format gif_format()
{
    Rgba rgba = few_colours(WIDTH, HEIGHT);
    std::string file = gif_file(WIDTH, HEIGHT, rgba);
    std::string taller = file;
    set_little_endian16(&taller, 8, 2 * HEIGHT);               // the screen
    set_little_endian16(&taller, 13 + 768 + 7, 2 * HEIGHT);    // the frame
    // After the screen, its palette of 256 colours and the frame's
    // descriptor: the LZW code size, then the data.
    return {"Gif", file, rgba, 0, 13 + 768 + 10 + 1, 1, "GIF file truncated", "GIF file truncated", taller,
            "GIF data ends early"};
}

Format pnm_format(const char* name, int channels, int max_value)
{
    Rgba rgba = pattern_pixels(WIDTH, HEIGHT, false);
    std::string file = pnm_file(WIDTH, HEIGHT, rgba, channels, max_value);
    Rgba expected = rgba;
    if (channels == 1)
        for (size_t i = 0; i < expected.size(); i += 4) expected[i + 1] = expected[i + 2] = expected[i];
    std::string header = std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(WIDTH) + " " +
                         std::to_string(HEIGHT) + "\n";
    std::string taller = std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(WIDTH) + " " +
                         std::to_string(2 * HEIGHT) + "\n" + file.substr(header.size());
    size_t pixels_at = file.find('\n', header.size()) + 1;
    return {name, file, expected, 0, pixels_at, 0, "PNM file truncated", "PNM file truncated", taller,
            "PNM file truncated"};
}

std::vector<Format> formats()
{
    return {png_format(),        jpeg_format(false),      jpeg_format(true),
            bmp_format(),        tga_format(false),       tga_format(true),
            gif_format(),        pnm_format("Ppm", 3, 255), pnm_format("SixteenBitPpm", 3, 65535),
            pnm_format("PgmOfMaximum1000", 1, 1000)};
}

class ImageFiles : public testing::Test {
protected:
    void SetUp() override { recgl_fresh_library(); }
    void TearDown() override { recgl_fresh_library(); }

    std::string write_image(const std::string& bytes) { return files.write("image-truncation", bytes); }

    TempFiles files;
};

TEST_F(ImageFiles, GoodFilesOfEveryFormatLoadWithTheirPixels)
{
    for (const Format& format : formats()) {
        SCOPED_TRACE(format.name);
        std::string path = write_image(format.file);
        recgl.calls.clear();
        start_stdout_capture();
        load_texture(path.c_str());
        std::string printed = stop_stdout_capture();
        EXPECT_THAT(printed, testing::HasSubstr("Loaded successfully (24x20, ")) << printed;
        std::string uploaded = recgl_nth_call("glTextureSubImage2D").bytes;
        ASSERT_EQ(uploaded.size(), format.expected.size());
        int worst = 0;
        for (size_t i = 0; i < uploaded.size(); i++)
            worst = std::max(worst, std::abs(static_cast<uint8_t>(uploaded[i]) - format.expected[i]));
        EXPECT_LE(worst, format.tolerance) << "the largest difference of a channel";
    }
}

// The cuts of each format, each refused in a child process with its line.
TEST_F(ImageFiles, CutShortOrClaimingMoreRowsAreRefusedWithTheirReason)
{
    for (const Format& format : formats()) {
        size_t end = format.file.size() - format.trailer;
        size_t data = end - format.pixels_at;
        struct Cut {
            std::string what;
            std::string bytes;
            const char* reason;
        };
        std::vector<Cut> cuts = {
            {"inside the header", format.file.substr(0, format.pixels_at / 2 + 1), nullptr},
            {"header alone", format.file.substr(0, format.pixels_at), format.header_reason},
            {"a quarter of the data", format.file.substr(0, format.pixels_at + data / 4), format.cut_reason},
            {"half of the data", format.file.substr(0, format.pixels_at + data / 2), format.cut_reason},
            {"three quarters of the data", format.file.substr(0, format.pixels_at + data * 3 / 4), format.cut_reason},
            {"all but the last byte of the data", format.file.substr(0, end - 1), format.cut_reason},
            {"a header claiming twice the rows", format.taller, format.taller_reason},
        };
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(std::string(format.name) + ", " + cut.what);
            std::string path = write_image(cut.bytes);
            ChildStdout out = child_stdout_file();
            EXPECT_EXIT(child_run(out, [&] { load_texture(path.c_str()); }), ExitedWithCode(255), Eq(""));
            std::string text = child_stdout_text(out);
            std::string line = "[Texture 1, " + path + "] Failed to load image data: ";
            ASSERT_EQ(text.substr(0, line.size()), line) << text;
            // A cut inside the header leaves whatever the header read
            // makes of it; the line is all that is checked there.
            if (cut.reason != nullptr) {
                EXPECT_EQ(text.substr(line.size()), std::string(cut.reason) + "\n");
            }
        }
    }
}

}  // namespace
