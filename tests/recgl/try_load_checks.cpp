// The reporting loaders: every refusal of load_texture and load_font comes
// back as false (or null) with its reason, the failure line printed, no
// texture name taken and no block kept, and the program goes on. This
// program counts the blocks alive (counting_allocator.hpp) while it loads
// on recorded GL. (A sanitizer build replaces the allocator already: the
// program is left out there.)
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "counting_allocator.hpp"
#include "image_files.hpp"
#include "recorded_gl.hpp"
#include "text.hpp"
#include "textures.hpp"

namespace {

const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string temp_path(const std::string& name)
{
    return testing::TempDir() + "try-load-" + std::to_string(getpid()) + "-" + name;
}

std::string file_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Files written for a test, removed however it ends.
struct WrittenFiles {
    std::vector<std::string> paths;
    std::string add(const std::string& name, const std::string& bytes)
    {
        std::string path = temp_path(name);
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        paths.push_back(path);
        return path;
    }
    ~WrittenFiles()
    {
        for (const std::string& path : paths) unlink(path.c_str());
    }
};

struct ImageCase {
    std::string path;
    const char* reason;
};

// A file of each refusal: reading, the image's type, truncation, the sizes
// and limits from its header, the bound on a decoder's work. The recorded
// GL gives GL_MAX_TEXTURE_SIZE 16384.
std::vector<ImageCase> refused_images(WrittenFiles* files)
{
    const std::string kept = std::string(VOSTREL_SOURCE_DIR) + "/tests/fuzz/regressions/image/";
    std::string gif = flat_gif(64, 64);
    std::string tga = flat_rle_tga(512, 512);
    std::string jpeg = file_bytes(kept + "jpeg-cut-at-40-percent.jpg");
    return {
        {temp_path("missing.png"), "can't fopen"},
        {files->add("empty.png", ""), "empty file"},
        {files->add("text.png", "not an image at all\n"), "unknown image type"},
        {files->add("layers.psd", std::string("8BPS\0\1", 6) + std::string(40, '\0')), "unsupported image format"},
        {kept + "png-chunk-claims-gigabytes.png", "PNG file is truncated"},
        {files->add("header-only.bmp", bilevel_bmp(64, 64).substr(0, 62)), "BMP file truncated"},
        {files->add("cut.gif", gif.substr(0, gif.size() / 2)), "GIF file truncated"},
        {files->add("cut.tga", tga.substr(0, tga.size() / 2)), "TGA file truncated"},
        {files->add("header-only.pgm", "P5 64 64 255\n"), "PNM file truncated"},
        {kept + "jpeg-progressive-501-scans.jpg", "JPEG has more than 500 scans"},
        {kept + "bmp-top-down-claims-32767-rows.bmp", "image is 1x32767, larger than GL_MAX_TEXTURE_SIZE 16384"},
        {files->add("over-the-limit.png", flat_bilevel_png(8193, 8192, false)),
         "image is 8193x8192, 67117056 pixels, more than the limit of 67108864 set by set_image_pixel_limit"},
    };
}

int64_t created_textures()
{
    return static_cast<int64_t>(recgl_calls_named("glCreateTextures").size());
}

// One refused load through a reporting form, checked for what it returns,
// prints and leaves behind; source names the file in the line.
// Blocks a call leaves alive, counted with the recording off (a recorded
// call takes blocks of its own) and its output captured.
template <typename Call>
int64_t blocks_kept_by(Call call)
{
    recgl.recording = false;
    testing::internal::CaptureStdout();
    const int64_t blocks = allocation_counts.live_blocks;
    call();
    const int64_t kept = allocation_counts.live_blocks - blocks;
    fflush(stdout);
    testing::internal::GetCapturedStdout();
    recgl.recording = true;
    return kept;
}

// One refused load through a reporting form, checked for what it returns,
// prints and leaves behind; source names the file in the line.
template <typename Load>
void expect_refused(const std::string& source, const char* reason, Load load)
{
    recgl.calls.clear();
    Texture texture = 12345;
    char error[256] = "untouched";
    testing::internal::CaptureStdout();
    bool loaded = load(&texture, error);
    fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(loaded);
    EXPECT_STREQ(error, reason);
    EXPECT_EQ(texture, 0u);
    EXPECT_EQ(printed, "[Texture 0, " + source + "] Failed to load image data: " + reason + "\n");
    EXPECT_EQ(created_textures(), 0) << "texture names taken";
    // The first load may have set up what lives for the process.
    EXPECT_EQ(blocks_kept_by([&] { load(); }), 0) << "blocks kept";
}

TEST(TryLoadTexture, EveryRefusalIsReportedAndLeavesNothingBehind)
{
    recgl_fresh_library();
    WrittenFiles files;
    for (const ImageCase& c : refused_images(&files)) {
        SCOPED_TRACE(c.path);
        auto load = [&](Texture* out = nullptr, char* error = nullptr) {
            Texture ignored = 0;
            return try_load_texture(c.path.c_str(), out != nullptr ? out : &ignored, error, 256);
        };
        expect_refused(c.path, c.reason, load);
    }
    // The program goes on: the next image loads as the first texture.
    std::string good = files.add("good.png", png_file(3, 2, pattern_pixels(3, 2, true)));
    Texture texture = 0;
    char error[64] = "untouched";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(try_load_texture(good.c_str(), &texture, error, sizeof error));
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Texture 1, " + good + "] Loaded successfully (3x2, 4 channels)\n");
    EXPECT_EQ(texture, 1u);
    EXPECT_STREQ(error, "");
    EXPECT_EQ(texture_size(texture).x, 3.0f);
    recgl_fresh_library();
}

// Every refusal through reload_texture: false with the same reason, the
// failure line with the texture's number, the texture untouched (nothing
// uploaded, no storage made) and no block kept. Then good files of the
// same size and of another reload it, keeping no block either.
TEST(ReloadTexture, EveryRefusalKeepsTheTextureAsItWas)
{
    recgl_fresh_library();
    WrittenFiles files;
    const std::string first = files.add("first.png", png_file(3, 2, pattern_pixels(3, 2, true)));
    testing::internal::CaptureStdout();
    Texture texture = load_texture(first.c_str());
    fflush(stdout);
    testing::internal::GetCapturedStdout();
    const std::string name = std::to_string(texture);
    for (const ImageCase& c : refused_images(&files)) {
        SCOPED_TRACE(c.path);
        recgl.calls.clear();
        char error[256] = "untouched";
        testing::internal::CaptureStdout();
        bool loaded = reload_texture(texture, c.path.c_str(), error, sizeof error);
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[Texture " + name + ", " + c.path + "] Failed to load image data: " + c.reason + "\n");
        EXPECT_FALSE(loaded);
        EXPECT_STREQ(error, c.reason);
        for (const std::string& call : recgl_call_names()) EXPECT_EQ(call, "glGetIntegerv");
        EXPECT_EQ(texture_size(texture).x, 3.0f);
        EXPECT_EQ(texture_size(texture).y, 2.0f);
        EXPECT_EQ(blocks_kept_by([&] { reload_texture(texture, c.path.c_str(), nullptr, 0); }), 0) << "blocks kept";
    }
    const std::string same = files.add("same.png", png_file(3, 2, pattern_pixels(3, 2, false)));
    const std::string other = files.add("other.png", png_file(5, 4, pattern_pixels(5, 4, false)));
    for (const std::string& path : {same, other, same}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(blocks_kept_by([&] { EXPECT_TRUE(reload_texture(texture, path.c_str(), nullptr, 0)); }), 0)
            << "blocks kept";
    }
    EXPECT_EQ(texture_size(texture).x, 3.0f);
    recgl_fresh_library();
}

TEST(TryLoadTexture, FromMemoryRefusesWhatTheFileWouldBeRefusedFor)
{
    recgl_fresh_library();
    WrittenFiles files;
    for (const ImageCase& c : refused_images(&files)) {
        if (access(c.path.c_str(), R_OK) != 0) continue;  // no bytes to hold
        SCOPED_TRACE(c.path);
        const std::string bytes = file_bytes(c.path);
        auto load = [&](Texture* out = nullptr, char* error = nullptr) {
            Texture ignored = 0;
            return try_load_texture_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                                out != nullptr ? out : &ignored, error, 256);
        };
        expect_refused("memory", c.reason, load);
    }
    SCOPED_TRACE("null bytes");
    expect_refused("memory", "no bytes (null)", [](Texture* out = nullptr, char* error = nullptr) {
        Texture ignored = 0;
        return try_load_texture_from_memory(nullptr, 10, out != nullptr ? out : &ignored, error, 256);
    });
    recgl_fresh_library();
}

// The file-size cap holds for bytes in memory too: for a limit of 8 it is
// 8 x 8 x 8 bytes, 8 more, and 16 MiB.
TEST(TryLoadTexture, FromMemoryHoldsBytesToTheFileCap)
{
    recgl_fresh_library();
    recgl.max_texture_size = 8;
    const size_t cap = 8 * 8 * 8 + 8 + 16 * 1024 * 1024;
    std::string png = png_file(2, 2, pattern_pixels(2, 2, true));
    for (size_t size : {cap, cap + 1}) {
        SCOPED_TRACE(size);
        std::string bytes = png + std::string(size - png.size(), '\0');
        Texture texture = 0;
        char error[256] = "";
        testing::internal::CaptureStdout();
        bool loaded = try_load_texture_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                                   &texture, error, sizeof error);
        fflush(stdout);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, size == cap);
        EXPECT_STREQ(error, size == cap ? "" : "file is larger than any texture's image");
    }
    recgl_fresh_library();
}

// The reason is cut to the caller's buffer, and no buffer at all is fine.
TEST(TryLoadTexture, TheReasonFitsTheBufferGiven)
{
    recgl_fresh_library();
    Texture texture = 0;
    char error[8] = "xxxxxxx";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(try_load_texture("/nonexistent/a.png", &texture, error, 5));
    EXPECT_FALSE(try_load_texture("/nonexistent/a.png", &texture, nullptr, 0));
    fflush(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(error, sizeof error), std::string("can'\0xx\0", 8));
    recgl_fresh_library();
}

TEST(LoadTextureFromMemory, DecodesTheImageAsLoadTextureDoes)
{
    recgl_fresh_library();
    Rgba pixels = pattern_pixels(3, 2, true);
    std::string png = png_file(3, 2, pixels);
    testing::internal::CaptureStdout();
    Texture texture = load_texture_from_memory(reinterpret_cast<const unsigned char*>(png.data()), png.size());
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Texture 1, memory] Loaded successfully (3x2, 4 channels)\n");
    EXPECT_EQ(texture, 1u);
    EXPECT_EQ(recgl_nth_call("glTextureSubImage2D").bytes, std::string(pixels.begin(), pixels.end()));
    recgl_fresh_library();
}

// The fatal form ends the process as load_texture does, naming the texture
// it took.
TEST(LoadTextureFromMemory, ARefusedImageEndsTheProcess)
{
    using testing::Eq;
    using testing::ExitedWithCode;
    struct Case {
        std::string bytes;
        bool null;
        const char* reason;
    };
    for (const Case& c : {Case{"not an image", false, "unknown image type"}, Case{"", true, "no bytes (null)"}}) {
        SCOPED_TRACE(c.reason);
        recgl_fresh_library();
        ChildStdout out = child_stdout_file();
        EXPECT_EXIT(child_run(out,
                              [&] {
                                  load_texture_from_memory(
                                      c.null ? nullptr : reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                      c.bytes.size());
                                  exit(0);
                              }),
                    ExitedWithCode(255), Eq(""));
        EXPECT_EQ(child_stdout_text(out), std::string("[Texture 1, memory] Failed to load image data: ") + c.reason + "\n");
    }
    recgl_fresh_library();
}

// ---- Fonts ----

struct FontCase {
    const char* what;
    std::string path;  // empty: from bytes
    std::string bytes;
    bool null_bytes;
    float pixel_height;
    std::string reason;
};

Font* try_font(const FontCase& c, char* error)
{
    if (!c.path.empty()) return try_load_font(c.path.c_str(), c.pixel_height, error, 256);
    return try_create_font(c.null_bytes ? nullptr : reinterpret_cast<const unsigned char*>(c.bytes.data()),
                           c.bytes.size(), c.pixel_height, error, 256);
}

TEST(TryLoadFont, EveryRefusalIsReportedAndLeavesNothingBehind)
{
    recgl_fresh_library();
    WrittenFiles files;
    const std::string dejavu = file_bytes(DEJAVU);
    ASSERT_FALSE(dejavu.empty());
    const std::string text = files.add("text.ttf", "not a font\n");
    const FontCase cases[] = {
        {"missing file", temp_path("missing.ttf"), "", false, 16.0f, "can't open file (No such file or directory)"},
        {"a directory", "/", "", false, 16.0f, "can't read file (Is a directory)"},
        {"not a font", text, "", false, 16.0f, "not a font FreeType reads (invalid stream operation)"},
        {"no height", DEJAVU, "", false, 0.0f, "pixel height 0 is not positive"},
        {"too high", DEJAVU, "", false, 5000.0f, "pixel height 5000 is more than a glyph atlas page of 4096x4096 holds"},
        {"null bytes", "", "", true, 16.0f, "no bytes (null)"},
        {"no bytes", "", "", false, 16.0f, "not a font FreeType reads (invalid stream operation)"},
        {"half a font", "", dejavu.substr(0, dejavu.size() / 2), false, 16.0f,
         "not a font FreeType reads (unknown file format)"},
        {"bytes, too high", "", dejavu, false, 5000.0f,
         "pixel height 5000 is more than a glyph atlas page of 4096x4096 holds"},
    };
    for (const FontCase& c : cases) {
        SCOPED_TRACE(c.what);
        char error[256] = "untouched";
        recgl.calls.clear();
        testing::internal::CaptureStdout();
        Font* font = try_font(c, error);
        fflush(stdout);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(font, nullptr);
        EXPECT_EQ(error, c.reason);
        const std::string source = c.path.empty() ? "memory" : c.path;
        EXPECT_EQ(printed, "[Font 1, " + source + "] Failed to load font: " + c.reason + "\n");
        EXPECT_EQ(created_textures(), 0) << "texture names taken";
        // The first load may have set up what lives for the process.
        EXPECT_EQ(blocks_kept_by([&] { try_font(c, error); }), 0) << "blocks kept";
    }
    // The program goes on, and the next font is font 1.
    char error[64] = "untouched";
    testing::internal::CaptureStdout();
    Font* font = try_load_font(DEJAVU, 16.0f, error, sizeof error);
    Font* second = try_create_font(reinterpret_cast<const unsigned char*>(dejavu.data()), dejavu.size(), 12.0f,
                                   nullptr, 0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("[Font 1, ") + DEJAVU + "] Loaded successfully (DejaVu Sans Book, 16 px)\n" +
                  "[Font 2, memory] Loaded successfully (DejaVu Sans Book, 12 px)\n");
    ASSERT_NE(font, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(error, "");
    EXPECT_EQ(font->id, 1);
    destroy_font(second);
    destroy_font(font);
    recgl_fresh_library();
}

}  // namespace
