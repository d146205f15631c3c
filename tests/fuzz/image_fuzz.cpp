// Image files through load_texture on recorded GL.
//
// load_texture ends the process on every file it cannot use, and an exit
// inside libFuzzer is a failed run, not a finding. So the target first
// runs the library's own header read and decode on the bytes, twice, with
// the heap dirtied in between: both runs must give the same answer, and on
// success the same pixels, byte for byte, or the decoder depends on memory
// it did not write. Only an input that decodes and fits goes to
// load_texture, which must then take it without exiting and upload exactly
// those pixels at that size; under valgrind every uploaded byte must also
// be defined. An uncompressed image that loads must come from at least the
// bytes its pixels take: no decoder may make pixels up. The limits are the
// library's own (the default pixel limit, llvmpipe's texture size), so that
// the time libFuzzer allows each input (-timeout) bounds the real decode. Inputs that fail end in the one-line failure path, which the
// recorded-GL and process tests cover.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glad/gl.h>
#include <valgrind/memcheck.h>

#include "fuzz_targets.hpp"
#include "image_decode.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"

// The recorded GL's GL_MAX_TEXTURE_SIZE, as llvmpipe gives it, and the
// library's own default pixel limit: the target meets the limits a
// program meets.
static constexpr int TEXTURE_LIMIT = 16384;

[[noreturn]] static void fault(const char* what)
{
    fprintf(stderr, "image fuzz target: %s\n", what);
    abort();
}

struct Decoded {
    bool ok;
    std::string reason;
    ImageHeader header;
    std::vector<unsigned char> rgba;
};

// What load_texture does with the bytes once read: header, size checks,
// the file's length against its pixels, zeroed pixels, decode.
static Decoded decode(const uint8_t* data, size_t size)
{
    Decoded result = {};
    char reason[IMAGE_REASON_SIZE] = "";
    if (!read_image_header(data, size, &result.header, reason)) {
        result.reason = reason;
        return result;
    }
    const ImageHeader& h = result.header;
    if (h.width <= 0 || h.height <= 0 || h.width > TEXTURE_LIMIT || h.height > TEXTURE_LIMIT ||
        static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height) > DEFAULT_IMAGE_PIXEL_LIMIT) {
        result.reason = "(size)";
        return result;
    }
    if (!image_file_holds_pixels(data, size, h, reason)) {
        result.reason = reason;
        return result;
    }
    result.rgba.assign(static_cast<size_t>(h.width * h.height * 4), 0);
    result.ok = decode_image(data, size, &result.header, result.rgba.data(), reason);
    if (!result.ok) result.reason = reason;
    if (strchr(reason, '\n') != nullptr) fault("a failure reason of more than one line");
    return result;
}

static uint32_t read_le(const uint8_t* data, size_t size, size_t at, size_t count)
{
    uint32_t value = 0;
    for (size_t i = count; i-- > 0;) value = value << 8 | (at + i < size ? data[at + i] : 0u);
    return value;
}

// The least an uncompressed file of this many pixels holds, whatever else
// it says: every pixel's bytes. Uncompressed are every BMP the library
// reads, TGA of types 1 to 3 and raw PNM (a byte a sample at least). Zero
// for the compressed formats, where no such count follows from the size.
static uint64_t least_uncompressed_bytes(const uint8_t* data, size_t size, const ImageHeader& h)
{
    uint64_t pixels = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height);
    switch (h.format) {
    case IMAGE_BMP: {
        uint64_t depth = read_le(data, size, read_le(data, size, 14, 4) == 12 ? 24 : 28, 2);
        return (static_cast<uint64_t>(h.width) * depth + 7) / 8 * static_cast<uint64_t>(h.height);
    }
    case IMAGE_PNM: return pixels * static_cast<uint64_t>(h.channels);
    case IMAGE_TGA:
        if (data[2] >= 1 && data[2] <= 3) return pixels * ((read_le(data, size, 16, 1) + 7) / 8);
        return 0;
    default: return 0;
    }
}

// Blocks of many sizes filled with a pattern and freed, so that memory a
// decoder takes next holds that pattern instead of zeros. (Under
// AddressSanitizer freed blocks wait in quarantine; the fuzz runs have it
// fill every new block instead, with malloc_fill_byte.) The stack below
// this frame, where the decoders' frames will lie, gets the pattern too.
[[gnu::noinline]] static void dirty_the_stack()
{
    volatile unsigned char area[64 * 1024];
    for (size_t i = 0; i < sizeof area; i++) area[i] = static_cast<unsigned char>(0x5A + i);
}

static void dirty_the_heap()
{
    std::vector<void*> blocks;
    for (size_t bytes = 16; bytes <= (size_t{1} << 16); bytes *= 2) {
        for (int copy = 0; copy < 3; copy++) {
            void* block = malloc(bytes + static_cast<size_t>(copy) * 24);
            if (block == nullptr) fault("out of memory");
            memset(block, 0xA5 + copy, bytes);
            blocks.push_back(block);
        }
    }
    for (void* block : blocks) free(block);
    dirty_the_stack();
}

// With VOSTREL_FUZZ_STATS set, the inputs tried per format (by their first
// bytes) and the longest first decode are printed when the program ends.
struct FuzzStats {
    long inputs[7];
    double longest_seconds;
    size_t longest_size;
};
static FuzzStats stats;
static const char* const FORMAT_NAMES[7] = {"png", "jpeg", "bmp", "gif", "pnm", "psd/pic/hdr", "tga or other"};

static int format_of(const uint8_t* data, size_t size)
{
    auto starts = [&](const char* magic) { return size >= strlen(magic) && memcmp(data, magic, strlen(magic)) == 0; };
    if (starts("\x89PNG")) return 0;
    if (starts("\xFF\xD8")) return 1;
    if (starts("BM")) return 2;
    if (starts("GIF8")) return 3;
    if (starts("P5") || starts("P6")) return 4;
    if (starts("8BPS") || starts("\x53\x80\xF6\x34") || starts("#?")) return 5;
    return 6;
}

static void print_stats()
{
    fprintf(stderr, "image inputs by format:");
    for (int i = 0; i < 7; i++) fprintf(stderr, " %s %ld,", FORMAT_NAMES[i], stats.inputs[i]);
    fprintf(stderr, " longest decode %.3f s (input of %zu bytes)\n", stats.longest_seconds, stats.longest_size);
}

static void count_input(const uint8_t* data, size_t size, double seconds)
{
    static const bool counting = getenv("VOSTREL_FUZZ_STATS") != nullptr && atexit(print_stats) == 0;
    if (!counting) return;
    stats.inputs[format_of(data, size)]++;
    if (seconds > stats.longest_seconds) {
        stats.longest_seconds = seconds;
        stats.longest_size = size;
    }
}

int fuzz_image_input(const uint8_t* data, size_t size)
{
    auto start = std::chrono::steady_clock::now();
    Decoded first = decode(data, size);
    count_input(data, size, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    dirty_the_heap();
    Decoded second = decode(data, size);
    if (first.ok != second.ok || first.reason != second.reason) fault("two decodes of one input end differently");
    if (!first.ok) return 0;
    if (first.rgba != second.rgba) fault("two decodes of one input give different pixels");
    if (first.header.channels < 1 || first.header.channels > 4) fault("a channel count outside 1 to 4");
    if (size < least_uncompressed_bytes(data, size, first.header))
        fault("an uncompressed image loaded from fewer bytes than its pixels take");
    int width = static_cast<int>(first.header.width);
    int height = static_cast<int>(first.header.height);

    const char* path = fuzz_input_path("image");
    fuzz_write_input(path, data, size);
    static const bool loaded = recgl_load() != 0;
    if (!loaded) fault("the recorded GL did not load");
    recgl_reset();
    recgl.max_texture_size = TEXTURE_LIMIT;
    set_image_pixel_limit(DEFAULT_IMAGE_PIXEL_LIMIT);
    Texture texture = load_texture(path);

    std::vector<GlCall> storage = recgl_calls_named("glTextureStorage2D");
    std::vector<GlCall> upload = recgl_calls_named("glTextureSubImage2D");
    if (storage.size() != 1 || upload.size() != 1) fault("not one storage and one upload");
    if (storage[0].args != std::vector<double>{double(texture), 1, double(GL_RGBA8), double(width), double(height)})
        fault("storage of another texture or size than decoded");
    if (upload[0].args[4] != width || upload[0].args[5] != height) fault("upload of another size than decoded");
    const std::string& uploaded = upload[0].bytes;
    if (uploaded.size() != first.rgba.size()) fault("upload of another length than the pixels");
    if (VALGRIND_CHECK_MEM_IS_DEFINED(uploaded.data(), uploaded.size()) != 0) fault("undefined bytes uploaded");
    if (memcmp(uploaded.data(), first.rgba.data(), uploaded.size()) != 0)
        fault("uploaded pixels differ from the decoded ones");
    return 0;
}

#ifdef VOSTREL_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_image_input(data, size);
}
#endif
