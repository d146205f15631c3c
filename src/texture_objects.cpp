#include "texture_objects.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <glad/gl.h>

#include "batch_internal.hpp"
#include "gl_loaded.hpp"
#include "image_decode.hpp"
#include "log_internal.hpp"
#include "tallow.hpp"
#include "texture_objects_internal.hpp"

namespace vostrel {

static_assert(DEFAULT_IMAGE_PIXEL_LIMIT == IMAGE_DEFAULT_PIXEL_LIMIT, "one default pixel limit");

Texture unit_textures[LIBRARY_TEXTURE_UNITS] = {};

tw_array<TextureRecord> texture_records;

static void remember_texture(GLuint id, int width, int height, GLint filter)
{
    while (texture_records.size <= id) {
        TextureRecord unmade = {};
        unmade.object = static_cast<GLuint>(texture_records.size);
        tw_array_push(&texture_records, unmade);
    }
    texture_records.data[id] = {width, height, true, false, false, filter, id};
}

static bool texture_is_live(Texture id)
{
    return id < texture_records.size && texture_records.data[id].live;
}

void set_render_target_texture(Texture id, bool of_target)
{
    assert(texture_is_live(id));
    texture_records.data[id].of_render_target = of_target;
}

GLuint create_texture_object(GLint filter)
{
    GLuint id = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &id);
    glTextureParameteri(id, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureParameteri(id, GL_TEXTURE_MIN_FILTER, filter);
    glTextureParameteri(id, GL_TEXTURE_MAG_FILTER, filter);
    return id;
}

static void fill_new_storage(GLuint object, int width, int height, const unsigned char* rgba)
{
    glTextureStorage2D(object, 1, GL_RGBA8, width, height);
    glTextureSubImage2D(object, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void upload_texture(GLuint id, int width, int height, const unsigned char* rgba)
{
    fill_new_storage(id, width, height, rgba);
    remember_texture(id, width, height, GL_LINEAR);
}

// A texture's failure line; 0 for a texture no name was taken for.
static void print_load_failure(GLuint id, const char* path, const char* reason)
{
    printf("[Texture %d, %s] Failed to load image data: %s\n", id, path, reason);
}

[[noreturn]] void texture_load_failed(GLuint id, const char* path, const char* reason)
{
    print_load_failure(id, path, reason);
    exit(-1);
}

// The limit itself is the decoder's, which bounds its work by it.
void set_image_pixel_limit(uint64_t pixels)
{
    set_image_decode_pixel_limit(pixels);
}

// The most pixels a loaded texture can have: the pixel limit, or the GL's
// side limit squared where that is less.
static uint64_t most_image_pixels(GLint texture_limit)
{
    uint64_t side = texture_limit > 0 ? static_cast<uint64_t>(texture_limit) : 0;
    if (side > (uint64_t{1} << 20)) side = uint64_t{1} << 20;
    return std::min(image_decode_pixel_limit(), side * side);
}

// A limit derived from the largest image: the most bytes a legitimate file
// of it can take. Uncompressed 16-bit RGBA (a PNG in stored deflate
// blocks) is 8 bytes a pixel, plus a filter byte a row; the rest is room
// for headers and metadata chunks (colour profiles, text, EXIF). Past it,
// the file is refused before it fills memory.
static uint64_t image_file_limit(GLint texture_limit)
{
    uint64_t pixels = most_image_pixels(texture_limit);
    uint64_t rows = std::min<uint64_t>(pixels, texture_limit > 0 ? static_cast<uint64_t>(texture_limit) : 0);
    return 8 * pixels + rows + 16 * 1024 * 1024;
}

// The whole file, regular or not (a pipe, a FIFO, a file of /proc), read
// once: every check and the decode see the same bytes. Returns null with
// the bytes in *bytes and their count in *size, or the reason to refuse
// the file.
static const char* read_image_file(FILE* file, uint64_t limit, unsigned char** bytes, size_t* size)
{
    tw_string data = {};
    TwReadEnd end = tw_read_stream_at_most(file, &data, limit);
    if (end != TW_READ_WHOLE) {
        tw_array_free(&data);
        return end == TW_READ_FAILED ? "can't read" : "file is larger than any texture's image";
    }
    *bytes = reinterpret_cast<unsigned char*>(data.data);
    *size = static_cast<size_t>(data.size);
    return nullptr;
}

// Width and height from the header, before any pixel is allocated: both
// positive and within the GL limit, or the reason to refuse the image.
static bool image_fits_texture(int64_t image_width, int64_t image_height, GLint limit, char* reason)
{
    auto width = static_cast<long long>(image_width);
    auto height = static_cast<long long>(image_height);
    if (width <= 0 || height <= 0) {
        snprintf(reason, IMAGE_REASON_SIZE, "image is %lldx%lld, which has no pixels", width, height);
        return false;
    }
    if (width > limit || height > limit) {
        snprintf(reason, IMAGE_REASON_SIZE, "image is %lldx%lld, larger than GL_MAX_TEXTURE_SIZE %d", width,
                 height, limit);
        return false;
    }
    return true;
}

// Checked from the header like the size, before any pixel is allocated.
static bool image_within_pixel_limit(int64_t width, int64_t height, char* reason)
{
    uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    uint64_t limit = image_decode_pixel_limit();
    if (pixels <= limit) return true;
    snprintf(reason, IMAGE_REASON_SIZE,
             "image is %lldx%lld, %llu pixels, more than the limit of %llu set by set_image_pixel_limit",
             static_cast<long long>(width), static_cast<long long>(height), static_cast<unsigned long long>(pixels),
             static_cast<unsigned long long>(limit));
    return false;
}

// Every check of the file's bytes, then the decode into pixels (see
// load_image_pixels).
static const char* decode_image_pixels(const unsigned char* bytes, size_t size, GLint limit, ImageHeader* header,
                                       unsigned char** rgba, char* reason)
{
    if (!read_image_header(bytes, size, header, reason) ||
        !image_fits_texture(header->width, header->height, limit, reason) ||
        !image_within_pixel_limit(header->width, header->height, reason) ||
        !image_file_holds_pixels(bytes, size, *header, reason))
        return reason;
    size_t texels = static_cast<size_t>(header->width) * static_cast<size_t>(header->height);
    *rgba = static_cast<unsigned char*>(tw_calloc(texels, 4));
    if (decode_image(bytes, size, header, *rgba, reason)) return nullptr;
    free(*rgba);
    *rgba = nullptr;
    return reason;
}

const char* load_image_pixels(const char* path, ImageHeader* header, unsigned char** rgba, char* reason)
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return "can't fopen";
    unsigned char* bytes = nullptr;
    size_t size = 0;
    const char* read_failure = read_image_file(file, image_file_limit(limit), &bytes, &size);
    fclose(file);
    if (read_failure != nullptr) return read_failure;
    const char* failure = decode_image_pixels(bytes, size, limit, header, rgba, reason);
    free(bytes);
    return failure;
}

const char* image_pixels_from_memory(const unsigned char* bytes, size_t size, ImageHeader* header,
                                     unsigned char** rgba, char* reason)
{
    if (bytes == nullptr) return "no bytes (null)";
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    if (size > image_file_limit(limit)) return "file is larger than any texture's image";
    return decode_image_pixels(bytes, size, limit, header, rgba, reason);
}

// The name create_texture's log lines give as the texture's source.
static const char* const MEMORY_SOURCE = "memory";

Texture create_texture(int width, int height, const unsigned char* rgba)
{
    assert_gl_loaded();
    GLuint id = create_texture_object(GL_LINEAR);
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);

    char reason[IMAGE_REASON_SIZE];
    if (width <= 0 || height <= 0) {
        snprintf(reason, sizeof reason, "size %dx%d is not positive", width, height);
        texture_load_failed(id, MEMORY_SOURCE, reason);
    }
    if (!image_fits_texture(width, height, limit, reason)) texture_load_failed(id, MEMORY_SOURCE, reason);
    if (rgba == nullptr) {
        snprintf(reason, sizeof reason, "no pixels (null) for %dx%d", width, height);
        texture_load_failed(id, MEMORY_SOURCE, reason);
    }

    upload_texture(id, width, height, rgba);
    log_success("[Texture %d, %s] Loaded successfully (%dx%d, %d channels)\n", id, MEMORY_SOURCE, width, height, 4);
    return id;
}

Texture finish_loaded_texture(GLuint id, const char* source, const ImageHeader& header, unsigned char* rgba)
{
    auto width = static_cast<int>(header.width);
    auto height = static_cast<int>(header.height);
    upload_texture(id, width, height, rgba);
    free(rgba);
    log_success("[Texture %d, %s] Loaded successfully (%dx%d, %d channels)\n", id, source, width, height,
                header.channels);
    return id;
}

// The texture, or the failure line (with 0 for the texture no name was
// taken for) and the reason in error; the process goes on.
static bool report_texture(const char* source, const char* failure, const ImageHeader& header, unsigned char* rgba,
                           Texture* out, char* error, size_t error_size)
{
    if (failure != nullptr) {
        print_load_failure(0, source, failure);
        write_reason(error, error_size, failure);
        *out = 0;
        return false;
    }
    // Made only now: a refused image takes no texture name.
    *out = finish_loaded_texture(create_texture_object(GL_LINEAR), source, header, rgba);
    write_reason(error, error_size, "");
    return true;
}

bool try_load_texture(const char* path, Texture* out, char* error, size_t error_size)
{
    assert_gl_loaded();
    assert(path != nullptr && out != nullptr && "try_load_texture: path or out is null");
    ImageHeader header = {};
    unsigned char* rgba = nullptr;
    char reason[IMAGE_REASON_SIZE] = "";
    const char* failure = load_image_pixels(path, &header, &rgba, reason);
    return report_texture(path, failure, header, rgba, out, error, error_size);
}

bool try_load_texture_from_memory(const unsigned char* bytes, size_t size, Texture* out, char* error,
                                  size_t error_size)
{
    assert_gl_loaded();
    assert(out != nullptr && "try_load_texture_from_memory: out is null");
    ImageHeader header = {};
    unsigned char* rgba = nullptr;
    char reason[IMAGE_REASON_SIZE] = "";
    const char* failure = image_pixels_from_memory(bytes, size, &header, &rgba, reason);
    return report_texture(MEMORY_SOURCE, failure, header, rgba, out, error, error_size);
}

// As load_texture: the texture's name is taken first, and its line names it.
Texture load_texture_from_memory(const unsigned char* bytes, size_t size)
{
    assert_gl_loaded();
    GLuint id = create_texture_object(GL_LINEAR);
    ImageHeader header = {};
    unsigned char* rgba = nullptr;
    char reason[IMAGE_REASON_SIZE] = "";
    if (const char* failure = image_pixels_from_memory(bytes, size, &header, &rgba, reason))
        texture_load_failed(id, MEMORY_SOURCE, failure);
    return finish_loaded_texture(id, MEMORY_SOURCE, header, rgba);
}

Texture create_blank_texture(int width, int height)
{
    GLuint id = create_texture_object(GL_LINEAR);
    glTextureParameteri(id, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(id, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTextureStorage2D(id, 1, GL_RGBA8, width, height);
    // Null data clears every texel to zeros.
    glClearTexImage(id, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    remember_texture(id, width, height, GL_NEAREST);
    return id;
}

// A texture must not change under quads already submitted: which textures
// the batches' quads use is not looked up, so every batch holding vertices
// is drawn first.
void set_texture_filter(Texture id, int filter)
{
    assert(texture_is_live(id) && "set_texture_filter: texture was destroyed or never made");
    assert((filter == TEXTURE_FILTER_LINEAR || filter == TEXTURE_FILTER_NEAREST) &&
           "set_texture_filter: filter is neither TEXTURE_FILTER_LINEAR nor TEXTURE_FILTER_NEAREST");
    flush_pending_batches();
    GLint gl_filter = filter == TEXTURE_FILTER_NEAREST ? GL_NEAREST : GL_LINEAR;
    TextureRecord& record = texture_records.data[id];
    record.filter = gl_filter;
    glTextureParameteri(record.object, GL_TEXTURE_MIN_FILTER, gl_filter);
    glTextureParameteri(record.object, GL_TEXTURE_MAG_FILTER, gl_filter);
}

// The decoded pixels into the texture, drawn from the next quad on: into its
// object where the size is the same, else into new storage of the new size
// whose object the name is drawn with from then on. The name's own object
// stays until destroy_texture, holding its first pixels: deleted, its name
// could be given to the next texture made, and two textures would have one
// name. A storage made by an earlier reload is deleted.
static void replace_pixels(Texture id, int width, int height, const unsigned char* rgba)
{
    TextureRecord& record = texture_records.data[id];
    if (width == record.width && height == record.height) {
        glTextureSubImage2D(record.object, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return;
    }
    GLuint object = create_texture_object(record.filter);
    fill_new_storage(object, width, height, rgba);
    if (record.object != id) glDeleteTextures(1, &record.object);
    record.object = object;
    record.width = width;
    record.height = height;
}

bool reload_texture(Texture id, const char* path, char* error, size_t error_size)
{
    assert_gl_loaded();
    assert(texture_is_live(id) && "reload_texture: texture was destroyed or never made");
    assert(!texture_records.data[id].of_render_target &&
           "reload_texture: the texture of a render target, whose pixels are drawn, not loaded");
    assert(path != nullptr && "reload_texture: path is null");
    ImageHeader header = {};
    unsigned char* rgba = nullptr;
    char reason[IMAGE_REASON_SIZE] = "";
    if (const char* failure = load_image_pixels(path, &header, &rgba, reason)) {
        print_load_failure(id, path, failure);
        write_reason(error, error_size, failure);
        return false;
    }
    // Quads waiting with the old pixels are drawn with them.
    flush_pending_batches();
    auto width = static_cast<int>(header.width);
    auto height = static_cast<int>(header.height);
    replace_pixels(id, width, height, rgba);
    free(rgba);
    log_success("[Texture %d, %s] Reloaded successfully (%dx%d, %d channels)\n", id, path, width, height,
                header.channels);
    write_reason(error, error_size, "");
    return true;
}

vec2 texture_size(Texture id)
{
    assert(texture_is_live(id) && "texture_size: texture was destroyed or never made");
    const TextureRecord& record = texture_records.data[id];
    return {static_cast<float>(record.width), static_cast<float>(record.height)};
}

void destroy_texture(Texture id)
{
    assert(texture_is_live(id) && "destroy_texture: texture was destroyed or never made");
    assert(!texture_records.data[id].of_render_target &&
           "destroy_texture: the texture of a render target, which destroy_render_target frees with the target");
    flush_pending_batches();
    TextureRecord& record = texture_records.data[id];
    if (record.object != id) glDeleteTextures(1, &record.object);
    glDeleteTextures(1, &id);
    // Deleting a bound texture leaves its units with none.
    for (Texture& held : unit_textures)
        if (held == id) held = 0;
    record.live = false;
    record.destroyed = true;
    record.object = id;
}

void release_texture_objects(bool delete_gl_objects)
{
    for (GLuint id = 0; id < texture_records.size; id++) {
        const TextureRecord& record = texture_records.data[id];
        if (!delete_gl_objects || !record.live) continue;
        if (record.object != id) glDeleteTextures(1, &record.object);
        glDeleteTextures(1, &id);
    }
    tw_array_free(&texture_records);
    for (Texture& held : unit_textures) held = 0;
}

}  // namespace vostrel
