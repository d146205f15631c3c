#include "textures.hpp"

#include <cassert>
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

    // Rows arrive top row first and are not flipped.
    unsigned char* pixels = stbi_load(path, &width, &height, &channels, 4);
    if (pixels == nullptr) texture_load_failed(id, path, stbi_failure_reason());
    // The file may have changed since its header was read.
    if (!fits_texture_limit(width, height, limit)) {
        stbi_image_free(pixels);
        refuse_oversized(id, path, width, height, limit);
    }

    glTextureStorage2D(id, 1, GL_RGBA8, width, height);
    glTextureSubImage2D(id, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    stbi_image_free(pixels);

    printf("[Texture %d, %s] Loaded successfully (%dx%d, %d channels)\n", id, path, width, height,
           channels);
    return id;
}

void draw_texture(Texture id, vec2 pos, vec2 size, vec4 tint)
{
    mat4 transform = mat4Multiply(mat4Scale(size.x, size.y, 1.0f), mat4Translate(pos.x, pos.y, 0.0f));
    draw_texture_trans(id, transform, tint);
}

void draw_texture_trans(Texture id, mat4 transform, vec4 tint)
{
    assert(texture_quad_batch != NULL && "texture_quad_batch is null, was setup_textures() called?");
    batch_draw_texture(texture_quad_batch, id, transform, tint);
}

void batch_draw_texture(RenderBatch* batch, Texture texture, mat4 transform, vec4 color)
{
    auto* data = static_cast<TextureQuadBatchData*>(batch->data);

    // At most one flush: either one empties the batch and resets its units.
    if (batch_needs_flush(batch, 6))
        flush_batch(batch);
    else if (data->texture_index >= static_cast<float>(max_textures))
        flush_batch(batch);

    // Every quad takes a new unit, even for a texture bound already: no lookup.
    auto unit = static_cast<uint32_t>(data->texture_index);
    data->texture_index += 1.0f;
    glBindTextureUnit(unit, texture);

    auto* vertex = static_cast<TextureQuadVertex*>(batch->vertex_ptr);
    for (int i = 0; i < 6; i++) {
        vertex[i].Position = vec3Transform(quad_vertex_positions[i], transform);
        vertex[i].Tint = color;
        vertex[i].TexCoord = texture_quad_texcoords[i];
        vertex[i].TexID = static_cast<float>(unit);
    }
    batch->vertex_ptr = vertex + 6;
    batch->vertex_count += 6;
}

void texture_flush_callback(RenderBatch* batch)
{
    static_cast<TextureQuadBatchData*>(batch->data)->texture_index = 0.0f;
}
