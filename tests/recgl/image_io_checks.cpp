// load_texture's use of memory and of its file, seen from outside: this
// program counts the blocks alive (counting_allocator.hpp) and replaces
// fread with one that can rewrite the file being read, then loads images on
// recorded GL. (A sanitizer build replaces the allocator already: the
// program is left out there.)
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "counting_allocator.hpp"
#include "image_files.hpp"
#include "image_decode.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"

// Called once, after the first fread that returns fewer items than asked
// for (the reader has reached the end of what the file held).
static void (*after_short_read)() = nullptr;

extern "C" size_t fread(void* data, size_t size, size_t count, FILE* stream)
{
    using Fread = size_t (*)(void*, size_t, size_t, FILE*);
    static const auto real_fread = reinterpret_cast<Fread>(dlsym(RTLD_NEXT, "fread"));
    size_t got = real_fread(data, size, count, stream);
    if (got < count && after_short_read != nullptr) {
        void (*hook)() = after_short_read;
        after_short_read = nullptr;
        hook();
    }
    return got;
}

namespace {

void append_bytes(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::string png_of(int width, int height, unsigned char first)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(width * height * 4));
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<unsigned char>(first + i);
    std::string png;
    stbi_write_png_to_func(append_bytes, &png, width, height, 4, pixels.data(), width * 4);
    return png;
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string temp_path(const char* name)
{
    return testing::TempDir() + "image-io-" + std::to_string(getpid()) + "-" + name;
}

void load_quietly(const std::string& path)
{
    testing::internal::CaptureStdout();
    load_texture(path.c_str());
    fflush(stdout);
    testing::internal::GetCapturedStdout();
}

// Loads path in a child on a fresh library, expects it refused with reason
// and returns the largest block the child took.
size_t largest_block_of_refusal(const std::string& path, const char* reason)
{
    using testing::Eq;
    using testing::ExitedWithCode;
    recgl_fresh_library();
    ChildStdout out = child_stdout_file();
    EXPECT_EXIT(child_run(out,
                          [&] {
                              allocation_counts.largest_block = 0;
                              atexit([] { printf("largest block %zu\n", allocation_counts.largest_block); });
                              load_texture(path.c_str());
                          }),
                ExitedWithCode(255), Eq(""));
    std::string text = child_stdout_text(out);
    std::string line = "[Texture 1, " + path + "] Failed to load image data: " + reason + "\n";
    EXPECT_EQ(text.substr(0, line.size()), line);
    if (text.compare(0, line.size(), line) != 0) return SIZE_MAX;
    return std::stoul(text.substr(line.size() + std::string("largest block ").size()));
}

// Every block load_texture takes for the file's bytes, the decoders and
// the pixels is given back: the blocks alive stay the same over many
// loads of each format.
TEST(ImageMemory, LoadTextureGivesBackEveryBlockItTakes)
{
    const std::string fuzz = std::string(VOSTREL_SOURCE_DIR) + "/tests/fuzz/corpus/image/";
    for (const char* name : {"rgba.png", "palette.png", "tiny.jpg", "rgb.bmp", "checker.gif", "tiny.ppm", "tiny.tga"}) {
        SCOPED_TRACE(name);
        recgl_fresh_library();
        const std::string path = fuzz + name;
        // The first load may set up what lives for the process.
        load_quietly(path);
        recgl.calls.clear();
        recgl.calls.shrink_to_fit();
        int64_t before = allocation_counts.live_blocks;
        for (int i = 0; i < 10; i++) {
            load_quietly(path);
            recgl.calls.clear();
            recgl.calls.shrink_to_fit();
        }
        EXPECT_EQ(allocation_counts.live_blocks, before) << "blocks alive after 10 more loads";
    }
    recgl_fresh_library();
}

// Images whose headers claim more than GL_MAX_TEXTURE_SIZE or the pixel
// limit, or more pixels than the file's bytes can hold, are refused from
// the header, before any pixel is allocated: no block as large as the
// claimed pixels is ever taken. The top-down BMP's height is negative in
// the file.
TEST(ImageMemory, AnOversizedHeaderIsRefusedBeforeAnyPixelIsAllocated)
{
    const std::string kept = std::string(VOSTREL_SOURCE_DIR) + "/tests/fuzz/regressions/image/";
    struct Case {
        std::string path;
        const char* reason;
    };
    // Removed however the test ends.
    struct Written {
        std::vector<std::string> paths;
        ~Written()
        {
            for (const std::string& path : paths) unlink(path.c_str());
        }
    } files;
    auto written = [&files](const char* name, const std::string& bytes) {
        std::string path = temp_path(name);
        write_file(path, bytes);
        files.paths.push_back(path);
        return path;
    };
    // Files of 8192 x 8192 that hold far fewer bytes than their pixels
    // take, and one a pixel over the pixel limit.
    std::string gif = flat_gif(8192, 8192);
    std::string tga = flat_rle_tga(8192, 8192);
    const Case cases[] = {
        {kept + "bmp-top-down-claims-32767-rows.bmp", "image is 1x32767, larger than GL_MAX_TEXTURE_SIZE 16384"},
        {kept + "png-chunk-claims-gigabytes.png", "PNG file is truncated"},
        {written("over-the-limit.png", flat_bilevel_png(8193, 8192, false)),
         "image is 8193x8192, 67117056 pixels, more than the limit of 67108864 set by set_image_pixel_limit"},
        {written("header-only.bmp", bilevel_bmp(8192, 8192).substr(0, 62)), "BMP file truncated"},
        {written("cut.gif", gif.substr(0, gif.size() / 2)), "GIF file truncated"},
        {written("cut.tga", tga.substr(0, 60000)), "TGA file truncated"},
        {written("header-only.pgm", "P5 8192 8192 255\n"), "PNM file truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_LT(largest_block_of_refusal(c.path, c.reason), 64u * 1024u) << "the largest block taken";
    }
    recgl_fresh_library();
}

// Each check of a file's size against its header is the first to refuse
// the files just short of what it asks for, with its own reason and before
// the decoder takes the pixels: a BMP one byte short of its last row's
// padding to 4 bytes, a run-length TGA one byte short of the packet its
// last 127 pixels take, and a GIF whose frame reaches past its screen's
// right edge (which a later check would refuse as not covering the
// screen).
// The memory a load takes in all, beside its file, under a limit of 1024 x
// 1024 pixels (a budget of 4 MiB of RGBA): the largest JPEGs of several
// scans whose coefficients fit beside their pixels, and a run-length TGA
// at the limit. Each takes at most the budget, and 512 KiB more for the
// decoder's rows and tables; stb_image decodes a TGA or BMP into a block of
// its own at the file's channels first, 1 MiB more for this grey one. A
// progressive colour JPEG at the limit, whose coefficients would not fit,
// is refused before it takes any.
TEST(ImageMemory, ALoadTakesAtMostTheBudgetBesideItsFile)
{
    using testing::Eq;
    using testing::ExitedWithCode;
    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
        int64_t decoder_copy;  // stb_image's own block of the pixels
    };
    const Case cases[] = {
        {"jpeg-progressive-grey-832", flat_arithmetic_jpeg(832, 832, true, 2, 1), true, 0},
        {"jpeg-progressive-colour-768", flat_arithmetic_jpeg(768, 768, true, 4, 3), true, 0},
        {"jpeg-multi-scan-768", flat_multi_scan_jpeg(768, 768), true, 0},
        {"jpeg-progressive-colour-1024", flat_arithmetic_jpeg(1024, 1024, true, 4, 3), false, 0},
        {"tga-run-length-1024", flat_rle_tga(1024, 1024), true, int64_t{1024} * 1024},
    };
    const int64_t budget = int64_t{4} << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recgl_fresh_library();
        const std::string path = temp_path(c.name);
        write_file(path, c.bytes);
        ChildStdout out = child_stdout_file();
        EXPECT_EXIT(child_run(out,
                              [&] {
                                  set_image_pixel_limit(uint64_t{1024} * 1024);
                                  // The upload is not copied into the recording.
                                  recgl.recording = false;
                                  static int64_t start;
                                  start = allocation_counts.live_bytes;
                                  allocation_counts.peak_bytes = start;
                                  atexit([] {
                                      printf("beyond the start %lld\n",
                                             static_cast<long long>(allocation_counts.peak_bytes - start));
                                  });
                                  load_texture(path.c_str());
                                  exit(0);
                              }),
                    ExitedWithCode(c.loads ? 0 : 255), Eq(""));
        std::string text = child_stdout_text(out);
        unlink(path.c_str());
        size_t at = text.rfind("beyond the start ");
        ASSERT_NE(at, std::string::npos) << text;
        int64_t taken = std::stoll(text.substr(at + 17)) - static_cast<int64_t>(c.bytes.size());
        EXPECT_LE(taken, budget + c.decoder_copy + (int64_t{512} << 10)) << text;
        if (!c.loads) {
            EXPECT_LT(taken, int64_t{64} << 10) << text;
        }
    }
    recgl_fresh_library();
}

TEST(ImageMemory, EachSizeCheckRefusesItsFilesFirstAndBeforeThePixels)
{
    std::string bmp = bilevel_bmp(8161, 2048);  // rows of 1,021 bytes and 3 of padding
    std::string tga = flat_rle_tga(8191, 8191);
    std::string gif = gif_of_indices(4, 4, std::vector<uint8_t>(16, 1), {0, 0, 0, 255, 255, 255}, 1, {});
    const size_t frame = gif.find('\x2C', 13 + 6);
    ASSERT_NE(frame, std::string::npos);
    gif[frame + 1] = 1;  // the frame's left edge at x = 1, its width still the screen's
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
        size_t pixel_bytes;
    };
    const Case cases[] = {
        {"short-padding.bmp", bmp.substr(0, bmp.size() - 1), "BMP file truncated", size_t{8161} * 2048 * 3},
        {"short-packet.tga", tga.substr(0, tga.size() - 1), "TGA file truncated", size_t{8191} * 8191},
        {"frame-past-the-screen.gif", gif, "bad Image Descriptor", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = temp_path(c.name);
        write_file(path, c.bytes);
        size_t largest = largest_block_of_refusal(path, c.reason);
        if (c.pixel_bytes > 0) {
            EXPECT_LT(largest, c.pixel_bytes / 4) << "the largest block taken";
        }
        remove(path.c_str());
    }
    recgl_fresh_library();
}

// The decoders write rows of the header's width, as many as its height,
// into memory of that size: pixels of any other size are refused rather
// than written. From load_texture the header and the decode see the same
// bytes, so only a decoder whose header read and decode disagree gets
// here; the check is tried directly, with a header one pixel off.
TEST(ImageDecode, PixelsOfAnotherSizeThanTheHeaderAreRefused)
{
    const std::string fuzz = std::string(VOSTREL_SOURCE_DIR) + "/tests/fuzz/corpus/image/";
    for (const char* name : {"rgba.png", "tiny.jpg", "rgb.bmp", "checker.gif", "tiny.ppm", "tiny.tga"}) {
        for (int wider : {0, 1}) {
            SCOPED_TRACE(std::string(name) + (wider ? " wider" : " taller"));
            std::ifstream file(fuzz + name, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            auto data = reinterpret_cast<const unsigned char*>(bytes.data());
            ImageHeader header = {};
            char reason[IMAGE_REASON_SIZE] = "";
            ASSERT_TRUE(read_image_header(data, bytes.size(), &header, reason)) << reason;
            std::vector<unsigned char> rgba(static_cast<size_t>(header.width * header.height * 4));
            ASSERT_TRUE(decode_image(data, bytes.size(), &header, rgba.data(), reason)) << reason;
            (wider ? header.width : header.height) += 1;
            rgba.assign(static_cast<size_t>(header.width * header.height * 4), 0);
            EXPECT_FALSE(decode_image(data, bytes.size(), &header, rgba.data(), reason));
            // An uncompressed BMP or TGA of more pixels than the file holds is
            // refused as cut short first (a BMP row one pixel wider still
            // fits its padding).
            std::string format = std::string(name).substr(std::string(name).find('.') + 1);
            bool cut_short = format == "tga" || (format == "bmp" && !wider);
            EXPECT_STREQ(reason, !cut_short ? "image size differs from its header"
                                 : format == "tga" ? "TGA file truncated" : "BMP file truncated");
        }
    }
}

// A file larger than any image of the largest texture is refused before
// it is read into memory, whether its size is known (a regular file) or
// not (a FIFO, read until the cap is passed). The cap for a limit of 8 is
// 8 x 8 x 8 bytes, 8 more, and 16 MiB.
TEST(ImageFile, LargerThanTheCapIsRefused)
{
    using testing::Eq;
    using testing::ExitedWithCode;
    const size_t cap = 8 * 8 * 8 + 8 + 16 * 1024 * 1024;
    const std::string png = png_of(2, 2, 1);
    struct Case {
        const char* what;
        size_t size;
        bool fifo;
        bool refused;
    };
    for (Case c : {Case{"file at the cap", cap, false, false}, Case{"file past the cap", cap + 1, false, true},
                   Case{"FIFO at the cap", cap, true, false}, Case{"FIFO past the cap", cap + 1, true, true}}) {
        SCOPED_TRACE(c.what);
        recgl_fresh_library();
        recgl.max_texture_size = 8;
        // A small PNG, then zeros after its end to make up the size.
        std::string bytes = png + std::string(c.size - png.size(), '\0');
        std::string path = temp_path(c.fifo ? "cap.fifo" : "cap.png");
        unlink(path.c_str());
        if (c.fifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else {
            write_file(path, bytes);
        }
        ChildStdout out = child_stdout_file();
        EXPECT_EXIT(child_run(out,
                              [&] {
                                  if (c.fifo && fork() == 0) {
                                      std::ofstream writer(path, std::ios::binary);
                                      writer.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                                      _exit(0);
                                  }
                                  load_texture(path.c_str());
                                  exit(0);
                              }),
                    ExitedWithCode(c.refused ? 255 : 0), Eq(""));
        std::string line = "[Texture 1, " + path + "] ";
        EXPECT_EQ(child_stdout_text(out), line + (c.refused ? "Failed to load image data: file is larger than any "
                                                              "texture's image\n"
                                                            : "Loaded successfully (2x2, 4 channels)\n"));
        unlink(path.c_str());
    }
    recgl_fresh_library();
}

// A file rewritten while it is being loaded: the texture is the image
// that was read, whole, never the header of one and the pixels of another.
TEST(ImageFile, RewrittenWhileLoadingGivesTheImageThatWasRead)
{
    recgl_fresh_library();
    static std::string path;
    static std::string replacement;
    path = temp_path("rewritten.png");
    const std::string original = png_of(3, 2, 10);
    replacement = png_of(5, 4, 100);
    write_file(path, original);
    after_short_read = [] { write_file(path, replacement); };

    testing::internal::CaptureStdout();
    load_texture(path.c_str());
    fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(after_short_read, nullptr) << "the reads ended with no short read: the file was never rewritten";
    after_short_read = nullptr;
    unlink(path.c_str());

    EXPECT_EQ(printed, "[Texture 1, " + path + "] Loaded successfully (3x2, 4 channels)\n");
    std::string expected;
    for (int i = 0; i < 3 * 2 * 4; i++) expected.push_back(static_cast<char>(10 + i));
    EXPECT_EQ(recgl_nth_call("glTextureSubImage2D").bytes, expected);
    recgl_fresh_library();
}

}  // namespace
