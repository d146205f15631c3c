#include "textures.hpp"

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <glad/gl.h>
#include <stb_image.h>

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

static bool fits_texture_limit(int width, int height, GLint limit)
{
    return width <= limit && height <= limit;
}

// An image larger than the GL limit cannot become a texture; refuse it
// rather than upload nothing and report success.
[[noreturn]] static void refuse_oversized(GLuint id, const char* path, int width, int height, GLint limit)
{
    char reason[128];
    snprintf(reason, sizeof reason, "image is %dx%d, larger than GL_MAX_TEXTURE_SIZE %d", width,
             height, limit);
    texture_load_failed(id, path, reason);
}

// Grey, grey and alpha, or RGB pixels as RGBA: grey fills red, green and
// blue; a missing alpha is opaque.
static unsigned char* expand_to_rgba(const unsigned char* pixels, int width, int height, int channels)
{
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* rgba = static_cast<unsigned char*>(tw_calloc(count, 4));
    for (size_t i = 0; i < count; i++) {
        const unsigned char* in = pixels + i * static_cast<size_t>(channels);
        unsigned char* out = rgba + i * 4;
        bool grey = channels < 3;
        out[0] = in[0];
        out[1] = grey ? in[0] : in[1];
        out[2] = grey ? in[0] : in[2];
        out[3] = channels == 2 ? in[1] : channels == 4 ? in[3] : 255;
    }
    return rgba;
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

    // Read the header first: an oversized image is refused before the
    // decoder allocates its pixels.
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info(path, &width, &height, &channels)) texture_load_failed(id, path, stbi_failure_reason());
    if (!fits_texture_limit(width, height, limit)) refuse_oversized(id, path, width, height, limit);

    // Rows arrive top row first and are not flipped. The decoder is asked
    // for the file's own channels and the expansion to RGBA is done here:
    // its own expansion of 16-bit PNM files reads past the decoded pixels.
    unsigned char* pixels = stbi_load(path, &width, &height, &channels, 0);
    if (pixels == nullptr) texture_load_failed(id, path, stbi_failure_reason());
    // The file may have changed since its header was read.
    if (!fits_texture_limit(width, height, limit)) {
        stbi_image_free(pixels);
        refuse_oversized(id, path, width, height, limit);
    }
    unsigned char* rgba = channels == 4 ? pixels : expand_to_rgba(pixels, width, height, channels);

    glTextureStorage2D(id, 1, GL_RGBA8, width, height);
    glTextureSubImage2D(id, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    if (rgba != pixels) free(rgba);
    stbi_image_free(pixels);

    printf("[Texture %d, %s] Loaded successfully (%dx%d, %d channels)\n", id, path, width, height,
           channels);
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
