#include "textures.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include <glad/gl.h>

#include "image_decode.hpp"
#include "quad.hpp"
#include "shaders.hpp"
#include "tallow.hpp"

RenderBatch* texture_quad_batch = nullptr;
int32_t max_textures = 0;

// v = 0 on the corners with the smaller y: the image's top row lies there.
const vec2 texture_quad_texcoords[6] = {
    {0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f},
};

// The fragment shader declares one sampler per unit, 32 in all.
static constexpr int32_t MAX_TEXTURE_UNITS = 32;

void setup_textures()
{
    texture_quad_batch = create_texture_quad_batch();
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &max_textures);
    if (max_textures > MAX_TEXTURE_UNITS) max_textures = MAX_TEXTURE_UNITS;
}

RenderBatch* create_texture_quad_batch()
{
    RenderBatch* batch = create_batch(sizeof(TextureQuadVertex), 2500);

    uint32_t fragment = compile_shader("assets/texture.frag", GL_FRAGMENT_SHADER);
    uint32_t vertex = compile_shader("assets/texture.vert", GL_VERTEX_SHADER);
    batch->shader = load_shader_program(vertex, fragment, 0u);

    batch->data = tw_calloc(1, sizeof(TextureQuadBatchData));
    batch->flush_callback = texture_flush_callback;

    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 3});  // Position
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 4});  // Tint
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 2});  // TexCoord
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 1});  // TexID
    batch_bind_attribs(batch);
    return batch;
}

[[noreturn]] static void texture_load_failed(GLuint id, const char* path, const char* reason)
{
    printf("[Texture %d, %s] Failed to load image data: %s\n", id, path, reason);
    exit(-1);
}

// A limit derived from the GL's: the most bytes a legitimate image file of
// the largest texture can take. Uncompressed 16-bit RGBA (a PNG in stored
// deflate blocks) is 8 bytes a pixel, plus a filter byte a row; the rest
// is room for headers and metadata chunks (colour profiles, text, EXIF).
// Past it, the file is refused before it fills memory.
static uint64_t image_file_limit(GLint texture_limit)
{
    uint64_t side = texture_limit > 0 ? static_cast<uint64_t>(texture_limit) : 0;
    if (side > (uint64_t{1} << 20)) side = uint64_t{1} << 20;
    return 8 * side * side + side + 16 * 1024 * 1024;
}

// The whole file, regular or not (a pipe, a FIFO, a character device), in
// one read of its bytes: every check and the decode see the same bytes.
// Returns null with the bytes in *bytes and their count in *size, or the
// reason to refuse the file.
static const char* read_image_file(FILE* file, uint64_t limit, unsigned char** bytes, size_t* size)
{
    struct stat info = {};
    size_t capacity = 64 * 1024;
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
        if (static_cast<uint64_t>(info.st_size) > limit) return "file is larger than any texture's image";
        // One byte more than its size, so that its end is seen by the first
        // read: the file may still grow.
        capacity = static_cast<size_t>(info.st_size) + 1;
    }
    auto* data = static_cast<unsigned char*>(tw_calloc(capacity, 1));
    size_t count = 0;
    for (;;) {
        if (count == capacity) {
            if (count > limit) break;
            capacity = static_cast<size_t>(std::min<uint64_t>(uint64_t{capacity} * 2, limit + 1));
            data = static_cast<unsigned char*>(tw_realloc(data, capacity, 1));
        }
        size_t got = fread(data + count, 1, capacity - count, file);
        count += got;
        if (got == 0) break;
    }
    const char* reason = nullptr;
    if (ferror(file)) reason = "can't read";
    else if (count > limit) reason = "file is larger than any texture's image";
    if (reason != nullptr) {
        free(data);
        return reason;
    }
    *bytes = data;
    *size = count;
    return nullptr;
}

// Width and height from the header, before any pixel is allocated: both
// positive and within the GL limit, or the reason to refuse the image.
static bool image_fits_texture(const ImageHeader& header, GLint limit, char* reason)
{
    auto width = static_cast<long long>(header.width);
    auto height = static_cast<long long>(header.height);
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

// Reads and decodes the file at path into RGBA pixels, top row first;
// returns null with the pixels in *rgba, or the reason, written to reason.
static const char* load_image_pixels(const char* path, GLint limit, ImageHeader* header, unsigned char** rgba,
                                     char* reason)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return "can't fopen";
    unsigned char* bytes = nullptr;
    size_t size = 0;
    const char* read_failure = read_image_file(file, image_file_limit(limit), &bytes, &size);
    fclose(file);
    if (read_failure != nullptr) return read_failure;

    bool decoded = false;
    if (read_image_header(bytes, size, header, reason) && image_fits_texture(*header, limit, reason)) {
        size_t texels = static_cast<size_t>(header->width) * static_cast<size_t>(header->height);
        *rgba = static_cast<unsigned char*>(tw_calloc(texels, 4));
        decoded = decode_image(bytes, size, header, *rgba, reason);
        if (!decoded) free(*rgba);
    }
    free(bytes);
    return decoded ? nullptr : reason;
}

Texture load_texture(const char* path)
{
    GLuint id = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &id);
    glTextureParameteri(id, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureParameteri(id, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(id, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);

    ImageHeader header = {};
    unsigned char* rgba = nullptr;
    char reason[IMAGE_REASON_SIZE] = "";
    if (const char* failure = load_image_pixels(path, limit, &header, &rgba, reason))
        texture_load_failed(id, path, failure);

    auto width = static_cast<GLsizei>(header.width);
    auto height = static_cast<GLsizei>(header.height);
    glTextureStorage2D(id, 1, GL_RGBA8, width, height);
    glTextureSubImage2D(id, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    free(rgba);

    printf("[Texture %d, %s] Loaded successfully (%dx%d, %d channels)\n", id, path, width, height,
           header.channels);
    return id;
}

// Flushes when the batch is full or out of units, then takes the next unit
// for this quad.
static uint32_t take_texture_unit(RenderBatch* batch)
{
    auto* data = static_cast<TextureQuadBatchData*>(batch->data);

    // At most one flush: either one empties the batch and resets its units.
    if (batch_needs_flush_inline(batch, 6))
        flush_batch(batch);
    else if (data->texture_index >= static_cast<float>(max_textures))
        flush_batch(batch);

    // Every quad takes a new unit, even for a texture bound already: no lookup.
    auto unit = static_cast<uint32_t>(data->texture_index);
    data->texture_index += 1.0f;
    return unit;
}

// The last lanes of a vertex: the tint's alpha, u, v and the unit. The
// texture coordinate goes in by its bits, into the lanes that hold +0.
static QuadLanes alpha_uv_unit(QuadLanes alpha_0_0_unit, vec2 uv)
{
    using QuadBits = uint32_t __attribute__((vector_size(16)));
    const QuadLanes uv_lanes = {0.0f, uv.x, uv.y, 0.0f};
    return reinterpret_cast<QuadLanes>(reinterpret_cast<QuadBits>(alpha_0_0_unit) |
                                       reinterpret_cast<QuadBits>(uv_lanes));
}

// Per vertex one store of the corner's lanes, one of the tint over the
// unused lane, and one of the tint's alpha again with the texture
// coordinate and the unit, so that no store reaches past the vertex.
static void write_texture_vertex(unsigned char* out, QuadLanes corner, QuadLanes rgba, QuadLanes tail)
{
    store_lanes(out, corner);
    store_lanes(out + offsetof(TextureQuadVertex, Tint), rgba);
    store_lanes(out + offsetof(TextureQuadVertex, TexCoord) - sizeof(float), tail);
}

// Writes the six vertices at vertex_ptr, binds the texture to the quad's
// unit, and only then counts the vertices as the batch's: the bind is the
// last call, so no value has to live through it.
static void write_texture_quad(RenderBatch* batch, QuadCorners q, vec4 tint, uint32_t unit, Texture texture)
{
    auto* out = static_cast<unsigned char*>(batch->vertex_ptr);
    const QuadLanes rgba = lanes_of(tint);
    const auto unit_number = static_cast<float>(unit);
    const QuadLanes ends = __builtin_shufflevector(rgba, QuadLanes{0.0f, 0.0f, 0.0f, unit_number}, 3, 4, 5, 7);
    const vec2* uv = texture_quad_texcoords;
    write_texture_vertex(out + 0 * sizeof(TextureQuadVertex), q.c0, rgba, alpha_uv_unit(ends, uv[0]));
    write_texture_vertex(out + 1 * sizeof(TextureQuadVertex), q.c1, rgba, alpha_uv_unit(ends, uv[1]));
    write_texture_vertex(out + 2 * sizeof(TextureQuadVertex), q.c2, rgba, alpha_uv_unit(ends, uv[2]));
    write_texture_vertex(out + 3 * sizeof(TextureQuadVertex), q.c0, rgba, alpha_uv_unit(ends, uv[3]));
    write_texture_vertex(out + 4 * sizeof(TextureQuadVertex), q.c2, rgba, alpha_uv_unit(ends, uv[4]));
    write_texture_vertex(out + 5 * sizeof(TextureQuadVertex), q.c3, rgba, alpha_uv_unit(ends, uv[5]));
    glBindTextureUnit(unit, texture);
    batch->vertex_ptr = out + 6 * sizeof(TextureQuadVertex);
    batch->vertex_count += 6;
}

// batch_draw_texture with draw_texture's matrix, which it never builds.
static void batch_draw_texture_rect(RenderBatch* batch, Texture texture, vec2 pos, vec2 size, vec4 tint)
{
    uint32_t unit = take_texture_unit(batch);
    write_texture_quad(batch, quad_rect_corners(pos, size), tint, unit, texture);
}

// The matrix path of draw_texture, out of the fast path's way.
[[gnu::noinline, gnu::cold]] static void draw_texture_by_matrix(Texture id, vec2 pos, vec2 size, vec4 tint)
{
    mat4 transform = mat4Multiply(mat4Scale(size.x, size.y, 1.0f), mat4Translate(pos.x, pos.y, 0.0f));
    draw_texture_trans(id, transform, tint);
}

void draw_texture(Texture id, vec2 pos, vec2 size, vec4 tint)
{
    // Misuse still reaches the assertion of draw_texture_trans, and input
    // that is not finite the matrix.
    if (texture_quad_batch != NULL && quad_rect_is_finite(pos, size))
        batch_draw_texture_rect(texture_quad_batch, id, pos, size, tint);
    else
        draw_texture_by_matrix(id, pos, size, tint);
}

void draw_texture_trans(Texture id, mat4 transform, vec4 tint)
{
    assert(texture_quad_batch != NULL && "texture_quad_batch is null, was setup_textures() called?");
    batch_draw_texture(texture_quad_batch, id, transform, tint);
}

void batch_draw_texture(RenderBatch* batch, Texture texture, mat4 transform, vec4 color)
{
    uint32_t unit = take_texture_unit(batch);
    write_texture_quad(batch, quad_transform_corners(transform), color, unit, texture);
}

void texture_flush_callback(RenderBatch* batch)
{
    static_cast<TextureQuadBatchData*>(batch->data)->texture_index = 0.0f;
}
