// load_texture's use of memory and of its file, seen from outside: this
// program replaces malloc, calloc, realloc and free with versions that
// count the blocks alive, and fread with one that can rewrite the file
// being read, then loads images on recorded GL. (A sanitizer build
// replaces the allocator already: the program is left out there.)
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "recorded_gl.hpp"
#include "textures.hpp"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void __libc_free(void* ptr);
}

static long live_blocks = 0;
static size_t largest_block = 0;

static void note_block(size_t size)
{
    if (size > largest_block) largest_block = size;
}

extern "C" void* malloc(size_t size) noexcept
{
    void* block = __libc_malloc(size);
    if (block != nullptr) live_blocks++;
    note_block(size);
    return block;
}

extern "C" void* calloc(size_t count, size_t size) noexcept
{
    void* block = __libc_calloc(count, size);
    if (block != nullptr) live_blocks++;
    if (size != 0 && count <= SIZE_MAX / size) note_block(count * size);
    return block;
}

extern "C" void* realloc(void* ptr, size_t size) noexcept
{
    void* block = __libc_realloc(ptr, size);
    note_block(size);
    if (ptr == nullptr && block != nullptr) live_blocks++;
    if (ptr != nullptr && size == 0) live_blocks--;
    return block;
}

extern "C" void free(void* ptr) noexcept
{
    if (ptr != nullptr) live_blocks--;
    __libc_free(ptr);
}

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
        long before = live_blocks;
        for (int i = 0; i < 10; i++) {
            load_quietly(path);
            recgl.calls.clear();
            recgl.calls.shrink_to_fit();
        }
        EXPECT_EQ(live_blocks, before) << "blocks alive after 10 more loads";
    }
    recgl_fresh_library();
}

// Images whose headers claim more than GL_MAX_TEXTURE_SIZE are refused
// from the header, before any pixel is allocated: no block as large as the
// claimed pixels is ever taken. The top-down BMP's height is negative in
// the file.
TEST(ImageMemory, AnOversizedHeaderIsRefusedBeforeAnyPixelIsAllocated)
{
    using testing::Eq;
    using testing::ExitedWithCode;
    const std::string kept = std::string(VOSTREL_SOURCE_DIR) + "/tests/fuzz/regressions/image/";
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {kept + "bmp-top-down-claims-32767-rows.bmp", "image is 1x32767, larger than GL_MAX_TEXTURE_SIZE 16384"},
        {kept + "png-chunk-claims-gigabytes.png", "PNG file is truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        recgl_fresh_library();
        ChildStdout out = child_stdout_file();
        EXPECT_EXIT(child_run(out,
                              [&] {
                                  largest_block = 0;
                                  atexit([] { printf("largest block %zu\n", largest_block); });
                                  load_texture(c.path.c_str());
                              }),
                    ExitedWithCode(255), Eq(""));
        std::string text = child_stdout_text(out);
        std::string line = "[Texture 1, " + c.path + "] Failed to load image data: " + c.reason + "\n";
        ASSERT_EQ(text.substr(0, line.size()), line);
        size_t largest = std::stoul(text.substr(line.size() + std::string("largest block ").size()));
        EXPECT_LT(largest, 64u * 1024u) << "the largest block taken";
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
    after_short_read = nullptr;
    unlink(path.c_str());

    EXPECT_EQ(printed, "[Texture 1, " + path + "] Loaded successfully (3x2, 4 channels)\n");
    std::string expected;
    for (int i = 0; i < 3 * 2 * 4; i++) expected.push_back(static_cast<char>(10 + i));
    EXPECT_EQ(recgl_nth_call("glTextureSubImage2D").bytes, expected);
    recgl_fresh_library();
}

}  // namespace
