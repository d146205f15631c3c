// The kept image inputs of faults found and mended, each with the outcome
// load_texture must give it: loaded at its size with exact pixels, or
// refused with its reason. The fuzz replay runs the same files through the
// fuzz oracle; this says what each one must become. And images that do not
// come from a regular file: a FIFO with a writer.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "image_files.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"

using testing::Eq;
using testing::ExitedWithCode;

namespace {

const std::string REGRESSIONS = std::string(VOSTREL_SOURCE_DIR) + "/tests/fuzz/regressions/image/";

std::string hex_bytes(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

struct Outcome {
    const char* file;
    const char* reason;  // refused with this reason; null: loads
    const char* size;    // "WxH, N channels" when it loads
    // The uploaded RGBA when it loads: the bytes in hex for small images
    // written by hand, or the CRC-32 of the bytes a decoder of record gave.
    const char* rgba_hex;
    uint32_t rgba_crc;
};

void PrintTo(const Outcome& outcome, std::ostream* out)
{
    *out << outcome.file;
}

const char* const BUDGET =
    "image is 16384x16384, 268435456 pixels, more than the limit of 67108864 set by set_image_pixel_limit";

const Outcome OUTCOMES[] = {
    // BMP palette indices past a short palette find black, on the stack of
    // no decoder: colours 0 and 1, then indices 2 and 255.
    {"bmp-palette-shorter-than-its-indices.bmp", nullptr, "4x1, 3 channels", "c86432ff0a141eff000000ff000000ff", 0},
    // A PNG's are refused, at the first such pixel: once loaded as opaque
    // black.
    {"png-palette-shorter-than-its-indices.png", "PNG pixel of palette index 2, past the 2 colours of its palette",
     nullptr, nullptr, 0},
    {"png-palette-of-1-colour-and-index-5.png", "PNG pixel of palette index 5, past the 1 colours of its palette",
     nullptr, nullptr, 0},
    // A colour-mapped TGA's indices name entries of its map, numbered from
    // the header's first entry index: one past a map of entries 0 and 1 is
    // refused (once loaded as entry 0's colour); a map of entries 1 and 2,
    // raw and run-length encoded, loads (once refused as truncated, its
    // first index taken for bytes to skip).
    {"tga-colour-index-past-its-map.tga", "TGA pixel of colour index 2, outside its map of 2 entries from 0", nullptr,
     nullptr, 0},
    {"tga-colour-map-from-entry-1.tga", nullptr, "2x2, 3 channels", "0a141effc86432ffc86432ff0a141eff", 0},
    {"tga-run-length-colour-map-from-entry-1.tga", nullptr, "2x2, 3 channels", "0a141eff0a141effc86432ff0a141eff", 0},
    // A palette count that comes out negative: the pixels would start
    // inside the headers.
    {"bmp-pixels-inside-its-headers.bmp", "BMP pixels begin inside its headers", nullptr, nullptr, 0},
    // Negative height: top row first, of that absolute height.
    {"bmp-top-down-2x2.bmp", nullptr, "2x2, 3 channels", "030201ff060504ff090807ff0c0b0aff", 0},
    {"bmp-top-down-claims-32767-rows.bmp", "image is 1x32767, larger than GL_MAX_TEXTURE_SIZE 16384", nullptr,
     nullptr, 0},
    {"png-grey-alpha-2x1.png", nullptr, "2x1, 2 channels", "40404080c0c0c020", 0},
    {"tga-grey-alpha-2x1.tga", nullptr, "2x1, 2 channels", "40404080c0c0c020", 0},
    // Progressive: every scan is a pass over the image. 500 load (grey
    // 128), more are refused.
    {"jpeg-progressive-500-scans.jpg", nullptr, "8x8, 1 channels", nullptr, 0xF19AA553u},  // 64 texels 808080ff
    {"jpeg-progressive-501-scans.jpg", "JPEG has more than 500 scans", nullptr, nullptr, 0},
    {"jpeg-progressive-600-scans.jpg", "JPEG has more than 500 scans", nullptr, nullptr, 0},
    // A Huffman table of 266 codes after a scan whose data holds FF FF 00
    // (a fill byte, then a stuffed zero), as a decoder reads it. The other
    // files of bad tables, and those of undefined quantisation tables, are
    // refused earlier now, for the corrupt data before them.
    {"jpeg-huffman-table-after-stuffed-fill-byte.jpg", "Bogus Huffman table definition", nullptr, nullptr, 0},
    {"jpeg-huffman-overflow.jpg", "Corrupt JPEG data: 1 extraneous bytes before marker 0xdb", nullptr, nullptr, 0},
    {"jpeg-huffman-table-of-too-many-codes.jpg", "Invalid SOS parameters for sequential JPEG", nullptr, nullptr, 0},
    // Fill bytes before the start-of-image marker: no JPEG.
    {"jpeg-huffman-overflow-after-fill.jpg", "unknown image type", nullptr, nullptr, 0},
    {"jpeg-quantisation-table-undefined.jpg", "Corrupt JPEG data: 35 extraneous bytes before marker 0xc0", nullptr,
     nullptr, 0},
    {"jpeg-unwritten-pixels.jpg", "Corrupt JPEG data: 71 extraneous bytes before marker 0xc0", nullptr, nullptr, 0},
    // Well-formed: a 16-bit quantisation table whose DC step times the DC
    // values overflows an int.
    {"jpeg-dc-times-16-bit-quantisation-overflows.jpg", nullptr, "32x8, 1 channels", nullptr, 0x644D1F7Eu},
    {"jpeg-left-unwritten-by-the-old-decoder.jpg", "Corrupt JPEG data: 8 extraneous bytes before marker 0xdb", nullptr,
     nullptr, 0},
    {"png-chunk-claims-gigabytes.png", "PNG file is truncated", nullptr, nullptr, 0},
    {"png-sixteen-bit-bad-idat-crc.png", "IDAT: CRC error", nullptr, nullptr, 0},
    {"psd-eleven-channels.psd", "unsupported image format", nullptr, nullptr, 0},
    {"psd-thirteen-channels.psd", "unsupported image format", nullptr, nullptr, 0},
    // A screen of 2564 x 11520 and a frame of no pixels on it, in 40 bytes:
    // none of the screen's pixels is in the file.
    {"gif-empty-frame-on-a-large-screen.gif", "GIF frame does not cover its screen", nullptr, nullptr, 0},
    // Headers claiming 16384 x 16384 and no pixel data, once loaded as
    // black, grey or transparent textures of that size; and a 1-bit PNG of
    // 32 KB that once became a texture of 1 GiB.
    {"bmp-header-only-claims-16384x16384.bmp", BUDGET, nullptr, nullptr, 0},
    {"tga-header-only-claims-16384x16384.tga", BUDGET, nullptr, nullptr, 0},
    {"gif-header-only-claims-16384x16384.gif", BUDGET, nullptr, nullptr, 0},
    {"jpeg-header-only-claims-16384x16384.jpg", BUDGET, nullptr, nullptr, 0},
    {"png-1-bit-16384x16384.png", BUDGET, nullptr, nullptr, 0},
    // Cut short, once loaded with zeros or grey for what was missing.
    {"jpeg-cut-at-40-percent.jpg", "JPEG data ends early", nullptr, nullptr, 0},
    {"jpeg-progressive-cut-short.jpg", "JPEG data ends early", nullptr, nullptr, 0},
    {"bmp-missing-half-its-rows.bmp", "BMP file truncated", nullptr, nullptr, 0},
    {"gif-cut-inside-its-lzw-data.gif", "GIF file truncated", nullptr, nullptr, 0},
    // 6 KB of 500 identical scans over 8192 x 8192, once seconds of work,
    // then refused at the 17th: now from its header, as its coefficients
    // (128 MiB) would not fit the budget beside its pixels (256 MiB).
    {"jpeg-progressive-500-identical-scans-of-8192x8192.jpg",
     "JPEG of several scans needs 134217728 bytes of coefficients beside 268435456 of pixels, more than the "
     "268435456 of the limit set by set_image_pixel_limit",
     nullptr, nullptr, 0},
    // A comment straight after the maximum value: the pixels start after
    // its newline (its bytes were once taken for pixels).
    {"pnm-comment-after-the-maximum.pgm", nullptr, "3x2, 1 channels", "0a0a0aff141414ff1e1e1eff282828ff323232ff3c3c3cff",
     0},
    // Samples of maximum 1 and 1000 scaled to 0-255; a maximum of 0 refused.
    {"pnm-maximum-1.pgm", nullptr, "2x1, 1 channels", "ffffffff000000ff", 0},
    {"pnm-maximum-1000.pgm", nullptr, "2x1, 1 channels", "ffffffff808080ff", 0},
    {"pnm-maximum-0.pgm", "PNM maximum value 0 is not 1 to 65535", nullptr, nullptr, 0},
    // 48 bytes of pixels announced, 5 present.
    {"pnm-pixels-cut-short.ppm", "PNM file truncated", nullptr, nullptr, 0},
    // 16-bit samples v become round(v * 255 / 65535): 0x0025 is 0x00,
    // 0x4A6F 0x4A, 0xDE03 0xDD (its high byte would be 0xDE).
    {"sixteen-bit-rgb.ppm", nullptr, "3x2, 3 channels", "004a94ffdd2872ffbc0650ff9ae32eff78c20cff56a0e9ff", 0},
};

class ImageRegression : public testing::TestWithParam<Outcome> {
protected:
    void SetUp() override { recgl_fresh_library(); }
    void TearDown() override { recgl_fresh_library(); }
};

// A pattern over the stack below this frame, where the decoders' frames
// will lie: what a decoder reads there without writing it first shows.
[[gnu::noinline]] void dirty_the_stack()
{
    volatile unsigned char area[64 * 1024];
    for (size_t i = 0; i < sizeof area; i++) area[i] = static_cast<unsigned char>(0x5A + i);
}

// Loads path in this process and returns what was printed.
std::string load_quietly(const std::string& path)
{
    dirty_the_stack();
    testing::internal::CaptureStdout();
    load_texture(path.c_str());
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST_P(ImageRegression, GivesItsOutcome)
{
    const Outcome& outcome = GetParam();
    const std::string path = REGRESSIONS + outcome.file;
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
    if (outcome.reason != nullptr) {
        ChildStdout out = child_stdout_file();
        EXPECT_EXIT(child_run(out, [&] { load_texture(path.c_str()); }), ExitedWithCode(255), Eq(""));
        EXPECT_EQ(child_stdout_text(out),
                  "[Texture 1, " + path + "] Failed to load image data: " + outcome.reason + "\n");
        return;
    }
    EXPECT_EQ(load_quietly(path), "[Texture 1, " + path + "] Loaded successfully (" + outcome.size + ")\n");
    const std::string uploaded = recgl_nth_call("glTextureSubImage2D").bytes;
    if (outcome.rgba_hex != nullptr)
        EXPECT_EQ(uploaded, hex_bytes(outcome.rgba_hex));
    else
        EXPECT_EQ(crc32_of(uploaded), outcome.rgba_crc) << std::hex << "CRC-32 0x" << crc32_of(uploaded);
}

INSTANTIATE_TEST_SUITE_P(Kept, ImageRegression, testing::ValuesIn(OUTCOMES),
                         [](const testing::TestParamInfo<Outcome>& info) {
                             std::string name;
                             for (const char* c = info.param.file; *c != '\0'; c++)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Every kept input has its outcome written down here.
TEST(ImageRegressions, EveryKeptInputHasAnOutcome)
{
    std::set<std::string> listed;
    for (const Outcome& outcome : OUTCOMES) listed.insert(outcome.file);
    for (const auto& entry : std::filesystem::directory_iterator(REGRESSIONS))
        EXPECT_EQ(listed.count(entry.path().filename().string()), 1u) << entry.path();
    EXPECT_EQ(listed.size(), std::size(OUTCOMES)) << "a file listed twice";
}

void append_bytes(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A PNG from a FIFO whose writer sends it in two parts: the magic-number
// sniffing must not consume bytes the decoder then lacks, and nothing may
// seek.
TEST(ImageFromAFifo, LoadsWithExactPixels)
{
    recgl_fresh_library();
    const unsigned char pixels[3 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    std::string png;
    ASSERT_NE(stbi_write_png_to_func(append_bytes, &png, 3, 2, 4, pixels, 3 * 4), 0);
    const std::string path = testing::TempDir() + "image-fifo-" + std::to_string(getpid());
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::thread writer([&] {
        int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0) return;
        size_t half = png.size() / 2;
        ssize_t first = write(fd, png.data(), half);
        usleep(20 * 1000);
        ssize_t second = write(fd, png.data() + half, png.size() - half);
        (void)first;
        (void)second;
        close(fd);
    });
    std::string printed = load_quietly(path);
    writer.join();
    unlink(path.c_str());
    EXPECT_EQ(printed, "[Texture 1, " + path + "] Loaded successfully (3x2, 4 channels)\n");
    EXPECT_EQ(recgl_nth_call("glTextureSubImage2D").bytes, std::string(reinterpret_cast<const char*>(pixels), sizeof pixels));
    recgl_fresh_library();
}

// Files whose size the system does not know are read to their end, within
// the cap on the file: a file of /proc, which reports 0 and holds text, and
// a device without end, under a pixel limit of 100 (a cap of 16 MiB and
// 900 bytes).
TEST(ImageFromAFileOfNoSize, IsReadToItsEndWithinTheCap)
{
    struct Case {
        const char* path;
        uint64_t limit;
        const char* reason;
    };
    for (const Case& c : {Case{"/proc/self/status", DEFAULT_IMAGE_PIXEL_LIMIT, "unknown image type"},
                          Case{"/dev/zero", 100, "file is larger than any texture's image"}}) {
        SCOPED_TRACE(c.path);
        recgl_fresh_library();
        ChildStdout out = child_stdout_file();
        EXPECT_EXIT(child_run(out,
                              [&] {
                                  set_image_pixel_limit(c.limit);
                                  load_texture(c.path);
                              }),
                    ExitedWithCode(255), Eq(""));
        EXPECT_EQ(child_stdout_text(out),
                  std::string("[Texture 1, ") + c.path + "] Failed to load image data: " + c.reason + "\n");
    }
    recgl_fresh_library();
}

}  // namespace
