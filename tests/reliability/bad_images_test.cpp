// Bad image files given to load_texture in a real process on a real context:
// each ends with the failure line and status 255, or loads when the file
// really decodes and fits, and never draws a sanitizer report.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "reliability_support.hpp"

static const std::string START_UP_LINES = WINDOW_LINES;

static ChildResult run_probe(const std::vector<std::string>& args)
{
    ChildCommand command = {{PROBE_DIR "/load_texture_probe"}, "", gl_env(shared_display())};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    return run_child(command, 240);
}

// GL_MAX_TEXTURE_SIZE of the context the probe gets, asked of the probe.
static int max_texture_size()
{
    static int limit = 0;
    if (limit == 0) {
        ChildResult result = run_probe({"--max-texture-size"});
        std::vector<std::string> lines = split_lines(result.out);
        if (result.exited && result.status == 0 && !lines.empty()) limit = std::stoi(lines.back());
    }
    return limit;
}

static uint32_t crc32_of(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

static std::string big_endian(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

static std::string png_chunk(const std::string& type, const std::string& data)
{
    return big_endian(static_cast<uint32_t>(data.size())) + type + data + big_endian(crc32_of(type + data));
}

// A PNG that is only its signature, a header claiming width x height 8-bit
// pixels of the colour type (0 grey, 6 RGBA), and the end chunk: no pixel
// data at all.
static std::string png_header_only(uint32_t width, uint32_t height, char colour_type)
{
    std::string header = big_endian(width) + big_endian(height) + std::string(1, '\x08') +
                         std::string(1, colour_type) + std::string(3, '\0');
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IEND", "");
}

static void append_bytes(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A real image of the given size and channel count, every byte 0x80.
static std::string encoded_image(const char* format, int width, int height, int channels)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * channels, 0x80);
    std::string file;
    if (std::string(format) == "png")
        stbi_write_png_to_func(append_bytes, &file, width, height, channels, pixels.data(), width * channels);
    else
        stbi_write_bmp_to_func(append_bytes, &file, width, height, channels, pixels.data());
    return file;
}

static std::string random_bytes(size_t count)
{
    std::mt19937 generator(20240611u);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

struct ImageCase {
    const char* name;
    // Makes the thing at path (a file, a directory or nothing); limit is the
    // context's GL_MAX_TEXTURE_SIZE.
    void (*make)(const std::string& path, int limit);
    // The last line the probe prints, without its "\n"; the path and the
    // limit are filled in. Empty when the image must load.
    std::string (*failure_reason)(int limit);
    const char* loaded_size;  // "WxH, N channels" when the image loads
};

static std::string size_refusal(int width, int height, int limit)
{
    return "image is " + std::to_string(width) + "x" + std::to_string(height) +
           ", larger than GL_MAX_TEXTURE_SIZE " + std::to_string(limit);
}

static const ImageCase IMAGE_CASES[] = {
    {"EmptyFile", [](const std::string& path, int) { write_file(path, ""); },
     [](int) -> std::string { return "empty file"; }, nullptr},
    {"Text", [](const std::string& path, int) { write_file(path, "this is a cat, honestly\n"); },
     [](int) -> std::string { return "unknown image type"; }, nullptr},
    {"RandomBytes", [](const std::string& path, int) { write_file(path, random_bytes(4096)); },
     [](int) -> std::string { return "unknown image type"; }, nullptr},
    {"TruncatedPng",
     [](const std::string& path, int) {
         std::string png = encoded_image("png", 64, 64, 4);
         write_file(path, png.substr(0, png.size() / 2));
     },
     [](int) -> std::string { return "PNG file is truncated"; }, nullptr},
    {"PngHeaderOnly", [](const std::string& path, int) { write_file(path, png_header_only(8, 8, 6)); },
     [](int) -> std::string { return "IEND: out of place"; }, nullptr},
    // Refused by the size check before any pixel is decoded (there are none).
    {"PngClaiming60000x60000", [](const std::string& path, int) { write_file(path, png_header_only(60000, 60000, 6)); },
     [](int limit) { return size_refusal(60000, 60000, limit); }, nullptr},
    {"GreyPngClaiming20000x20000", [](const std::string& path, int) { write_file(path, png_header_only(20000, 20000, 0)); },
     [](int limit) { return size_refusal(20000, 20000, limit); }, nullptr},
    {"PngOfZeroWidth", [](const std::string& path, int) { write_file(path, png_header_only(0, 8, 6)); },
     [](int) -> std::string { return "image is 0x8, which has no pixels"; }, nullptr},
    {"PngOneWiderThanTheLimit",
     [](const std::string& path, int limit) { write_file(path, encoded_image("png", limit + 1, 1, 4)); },
     [](int limit) { return size_refusal(limit + 1, 1, limit); }, nullptr},
    {"PngOneTallerThanTheLimit",
     [](const std::string& path, int limit) { write_file(path, encoded_image("png", 1, limit + 1, 4)); },
     [](int limit) { return size_refusal(1, limit + 1, limit); }, nullptr},
    // Once loaded with zeros for the rows the file lacks.
    {"BmpMissingHalfItsRows",
     [](const std::string& path, int) {
         std::string bmp = encoded_image("bmp", 16, 16, 3);
         write_file(path, bmp.substr(0, 54 + (bmp.size() - 54) / 2));
     },
     [](int) -> std::string { return "BMP file truncated"; }, nullptr},
    // Within GL_MAX_TEXTURE_SIZE, over the default pixel limit.
    {"PngOver8192x8192", [](const std::string& path, int) { write_file(path, png_header_only(8193, 8192, 0)); },
     [](int) -> std::string {
         return "image is 8193x8192, 67117056 pixels, more than the limit of 67108864 set by set_image_pixel_limit";
     },
     nullptr},
    {"Directory", [](const std::string& path, int) { mkdir(path.c_str(), 0755); },
     [](int) -> std::string { return "can't read"; }, nullptr},
    {"MissingFile", [](const std::string&, int) {},
     [](int) -> std::string { return "can't fopen"; }, nullptr},
    {"PngExactlyAsWideAsTheLimit",
     [](const std::string& path, int limit) { write_file(path, encoded_image("png", limit, 1, 4)); }, nullptr,
     "LIMITx1, 4 channels"},
    {"BmpOfThreeChannels", [](const std::string& path, int) { write_file(path, encoded_image("bmp", 5, 3, 3)); },
     nullptr, "5x3, 3 channels"},
};

static void PrintTo(const ImageCase& image, std::ostream* out)
{
    *out << image.name;
}

class BadImage : public testing::TestWithParam<ImageCase> {};

TEST_P(BadImage, EndsWithItsLineAndStatusOrLoads)
{
    const ImageCase& image = GetParam();
    int limit = max_texture_size();
    ASSERT_GT(limit, 0) << "the probe could not report GL_MAX_TEXTURE_SIZE";

    std::string path = make_scratch_dir() + "/" + image.name;
    image.make(path, limit);
    ChildResult result = run_probe({path});

    EXPECT_EQ(result.err, "") << describe(result);
    if (image.failure_reason != nullptr) {
        EXPECT_TRUE(result.exited && result.status == 255) << describe(result);
        EXPECT_EQ(result.out, START_UP_LINES + "[Texture 1, " + path +
                                  "] Failed to load image data: " + image.failure_reason(limit) + "\n");
    } else {
        std::string size = image.loaded_size;
        if (size.rfind("LIMIT", 0) == 0) size.replace(0, 5, std::to_string(limit));
        EXPECT_TRUE(result.exited && result.status == 0) << describe(result);
        EXPECT_EQ(result.out, START_UP_LINES + "[Texture 1, " + path + "] Loaded successfully (" + size + ")\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Reliability, BadImage, testing::ValuesIn(IMAGE_CASES),
                         [](const testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });
