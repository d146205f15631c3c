// Image files through load_texture on recorded GL.
//
// load_texture ends the process on every file it cannot use, and an exit
// inside libFuzzer is a failed run, not a finding. So the target first asks
// the decoder, on the same bytes in memory, the two questions load_texture
// asks of the file: does the header read, and do the pixels decode, each
// within the texture-size limit. Only an input that passes both goes to
// load_texture, which must then take it without exiting and upload exactly
// the decoded pixels at the decoded size. Inputs that fail end in the
// one-line failure path, which the process tests cover. The decoder itself
// runs on every input: in the fuzz programs it is compiled in with the
// fuzzer's coverage and the sanitizers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glad/gl.h>
#include <stb_image.h>

#include "fuzz_targets.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"

// Small enough that a header claiming the limit decodes quickly, large
// enough that both sides of the size check are reached.
static constexpr int TEXTURE_LIMIT = 512;

[[noreturn]] static void fault(const char* what)
{
    fprintf(stderr, "image fuzz target: %s\n", what);
    abort();
}

static bool fits(int width, int height)
{
    return width <= TEXTURE_LIMIT && height <= TEXTURE_LIMIT;
}

// Read as load_texture reads its file: a short read is filled with zeros
// when it is no larger than the image's pixels.
struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t at;
    size_t zero_fill_limit;
};

static int read_memory(void* user, char* out, int size)
{
    auto* input = static_cast<MemoryInput*>(user);
    size_t wanted = static_cast<size_t>(size);
    size_t got = std::min(wanted, input->size - input->at);
    memcpy(out, input->data + input->at, got);
    if (wanted - got <= input->zero_fill_limit) memset(out + got, 0, wanted - got);
    input->at += got;
    return static_cast<int>(got);
}

static void skip_memory(void* user, int bytes)
{
    auto* input = static_cast<MemoryInput*>(user);
    long at = static_cast<long>(input->at) + bytes;
    input->at = static_cast<size_t>(std::clamp(at, 0L, static_cast<long>(input->size)));
}

static int memory_ended(void* user)
{
    auto* input = static_cast<MemoryInput*>(user);
    return input->at >= input->size;
}

static const stbi_io_callbacks memory_callbacks = {read_memory, skip_memory, memory_ended};

int fuzz_image_input(const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t>(INT32_MAX)) return 0;
    int length = static_cast<int>(size);
    // load_texture refuses these before decoding: the decoder would go
    // wrong on them.
    if (image_decode_hazard(data, size) != nullptr) return 0;
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels) || !fits(width, height)) return 0;
    // The decoder's own pixels in the file's own channels, read as
    // load_texture reads the file: bytes past the end come as zeros. The
    // expected RGBA is built from them here.
    size_t pixel_bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels) * 2;
    MemoryInput input = {data, size, 0, pixel_bytes};
    unsigned char* pixels = stbi_load_from_callbacks(&memory_callbacks, &input, &width, &height, &channels, 0);
    if (pixels == nullptr) return 0;
    if (!fits(width, height)) {
        stbi_image_free(pixels);
        return 0;
    }

    const char* path = fuzz_input_path("image");
    fuzz_write_input(path, data, size);
    static const bool loaded = recgl_load() != 0;
    if (!loaded) fault("the recorded GL did not load");
    recgl_reset();
    recgl.max_texture_size = TEXTURE_LIMIT;
    Texture texture = load_texture(path);

    std::vector<GlCall> storage = recgl_calls_named("glTextureStorage2D");
    std::vector<GlCall> upload = recgl_calls_named("glTextureSubImage2D");
    if (storage.size() != 1 || upload.size() != 1) fault("not one storage and one upload");
    if (storage[0].args != std::vector<double>{double(texture), 1, double(GL_RGBA8), double(width), double(height)})
        fault("storage of another texture or size than decoded");
    if (upload[0].args[4] != width || upload[0].args[5] != height) fault("upload of another size than decoded");
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (upload[0].bytes.size() != count * 4) fault("upload of another length than the pixels");
    // Some decoders (JPEG, BMP) leave pixels of certain malformed files
    // unwritten and return them as the memory they were allocated in, so
    // two decodes of one such file differ. Pixel values are compared for
    // PNG, whose decoder writes every pixel or fails; for the rest, the
    // size and length of the upload.
    bool png = size >= 4 && memcmp(data, "\x89PNG", 4) == 0;
    for (size_t i = 0; i < count && png; i++) {
        const unsigned char* in = pixels + i * static_cast<size_t>(channels);
        const auto* out = reinterpret_cast<const unsigned char*>(upload[0].bytes.data()) + i * 4;
        // Grey stands for red, green and blue; no alpha means opaque.
        unsigned char red = in[0];
        unsigned char green = channels >= 3 ? in[1] : in[0];
        unsigned char blue = channels >= 3 ? in[2] : in[0];
        unsigned char alpha = channels == 2 ? in[1] : channels == 4 ? in[3] : 255;
        if (out[0] != red || out[1] != green || out[2] != blue || out[3] != alpha)
            fault("uploaded pixels differ from the decoded ones");
    }
    stbi_image_free(pixels);
    return 0;
}

#ifdef VOSTREL_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_image_input(data, size);
}
#endif
