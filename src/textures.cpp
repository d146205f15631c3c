#include "textures.hpp"

#include <cassert>
#include <cstdlib>

#include <glad/gl.h>

#include "assets_internal.hpp"
#include "batch_internal.hpp"
#include "gl_loaded.hpp"
#include "image_decode.hpp"
#include "log_internal.hpp"
#include "one_unit_program.hpp"
#include "quad_internal.hpp"
#include "shaders.hpp"
#include "shaders_internal.hpp"
#include "tallow.hpp"
#include "texture_objects_internal.hpp"
#include "textures_internal.hpp"

namespace vostrel {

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
    assert_gl_loaded();
    texture_quad_batch = create_texture_quad_batch();
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &max_textures);
    if (max_textures > MAX_TEXTURE_UNITS) max_textures = MAX_TEXTURE_UNITS;
}

void bind_texture_quad_attribs(RenderBatch* batch)
{
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 3});  // Position
    batch_add_colour_attrib(batch, {GL_FLOAT, sizeof(float), 4});  // Tint
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 2});  // TexCoord
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 1});  // TexID
    batch_bind_attribs(batch);
}

RenderBatch* create_texture_quad_batch()
{
    RenderBatch* batch = create_batch(sizeof(TextureQuadVertex), 2500);

    // compile_shader's reads and compiles, each text kept for the one-unit
    // form, which is built after the logged program so that its names come
    // after the program's.
    tw_string fragment_path = shader_asset_path("texture.frag");
    tw_string fragment_text = read_shader_source(fragment_path.data, GL_FRAGMENT_SHADER);
    uint32_t fragment = compile_shader_text(fragment_path.data, fragment_text.data, GL_FRAGMENT_SHADER);
    tw_string vertex_path = shader_asset_path("texture.vert");
    tw_string vertex_text = read_shader_source(vertex_path.data, GL_VERTEX_SHADER);
    uint32_t vertex = compile_shader_text(vertex_path.data, vertex_text.data, GL_VERTEX_SHADER);
    tw_array_free(&fragment_path);
    tw_array_free(&vertex_path);
    batch->shader = load_shader_program(vertex, fragment, 0u);

    auto* data = static_cast<TextureQuadBatchData*>(tw_calloc(1, sizeof(TextureQuadBatchData)));
    data->program = batch->shader;
    data->one_unit_program = build_one_unit_program(vertex_text.data, fragment_text.data);
    tw_array_free(&fragment_text);
    tw_array_free(&vertex_text);
    batch->data = data;
    batch->flush_callback = texture_flush_callback;

    bind_texture_quad_attribs(batch);
    return batch;
}

Texture load_texture(const char* path)
{
    assert_gl_loaded();
    GLuint id = create_texture_object(GL_LINEAR);

    ImageHeader header = {};
    unsigned char* rgba = nullptr;
    char reason[IMAGE_REASON_SIZE] = "";
    if (const char* failure = load_image_pixels(path, &header, &rgba, reason))
        texture_load_failed(id, path, failure);
    return finish_loaded_texture(id, path, header, rgba);
}

// A quad needs a flush first when the batch is full or out of units.
static bool texture_batch_needs_flush(const RenderBatch* batch)
{
    const auto* data = static_cast<const TextureQuadBatchData*>(batch->data);
    return batch_needs_flush_inline(batch, 6) || data->texture_index >= static_cast<float>(max_textures);
}

// The next unit of the batch, for a quad that has room after any flush.
// Every quad takes a new unit, even for a texture bound already: no lookup.
static uint32_t take_texture_unit(RenderBatch* batch)
{
    auto* data = static_cast<TextureQuadBatchData*>(batch->data);
    auto unit = static_cast<uint32_t>(data->texture_index);
    data->texture_index += 1.0f;
    return unit;
}

// Writes the six vertices at vertex_ptr, notes the quad's texture for the
// one-texture path, binds it to the quad's unit, and only then counts the
// vertices as the batch's: the bind is the last call, so no value but the
// batch and its vertex pointer lives through it. Inlined into each writer:
// as a call, GCC passed the corners through the stack and read them back
// at once, a store-forwarding stall for every one of them.
[[gnu::always_inline]] inline static void write_texture_quad(RenderBatch* batch, QuadCorners q, vec4 tint,
                                                             uint32_t unit, Texture texture, QuadTexCoords uv)
{
    auto* out = static_cast<unsigned char*>(batch->vertex_ptr);
    write_texture_vertices(out, q, tint, static_cast<float>(unit), uv);
    const auto* data = static_cast<const TextureQuadBatchData*>(batch->data);
    note_unit_texture(batch, data->program, data->one_unit_program, unit, texture);
    bind_texture_unit(unit, texture);
    batch->vertex_ptr = out + 6 * sizeof(TextureQuadVertex);
    batch->vertex_count += 6;
}

// The whole texture as a region: region_texcoords gives it the very bits
// of texture_quad_texcoords.
static const vec4 WHOLE_TEXTURE = {0.0f, 0.0f, 1.0f, 1.0f};

// The flushing branches of the writers below, kept out of line so that the
// common path makes no call and keeps its values in registers. The flush
// leaves the program and vertex array bound for the next flush of the
// frame: on Mesa's llvmpipe each rebind of either copies the whole fragment
// state into fresh memory. flush() unbinds at the frame's end.
[[gnu::noinline]] static void flush_then_write_rect(RenderBatch* batch, Texture texture, vec4 region, vec2 pos,
                                                    vec2 size, vec4 tint)
{
    flush_batch_in_frame(batch);
    uint32_t unit = take_texture_unit(batch);
    write_texture_quad(batch, quad_rect_corners(pos, size), tint, unit, texture, region_texcoords(region));
}

[[gnu::noinline]] static void flush_then_write_transformed(RenderBatch* batch, Texture texture, vec4 region,
                                                           mat4 transform, vec4 tint)
{
    flush_batch_in_frame(batch);
    uint32_t unit = take_texture_unit(batch);
    write_texture_quad(batch, quad_transform_corners(transform), tint, unit, texture, region_texcoords(region));
}

// The writer of draw_texture and draw_texture_region: batch_draw_texture_region
// with their matrix, which it never builds.
static void batch_draw_texture_rect(RenderBatch* batch, Texture texture, vec4 region, vec2 pos, vec2 size,
                                    vec4 tint)
{
    if (texture_batch_needs_flush(batch)) return flush_then_write_rect(batch, texture, region, pos, size, tint);
    uint32_t unit = take_texture_unit(batch);
    write_texture_quad(batch, quad_rect_corners(pos, size), tint, unit, texture, region_texcoords(region));
}

// The matrix path of draw_texture and draw_texture_region, out of the fast
// path's way: input that is not finite goes through it.
[[gnu::noinline, gnu::cold]] static void draw_texture_rect_by_matrix(Texture id, vec4 region, vec2 pos, vec2 size,
                                                                     vec4 tint)
{
    mat4 transform = mat4Multiply(mat4Scale(size.x, size.y, 1.0f), mat4Translate(pos.x, pos.y, 0.0f));
    batch_draw_texture_region(texture_quad_batch, id, region, transform, tint);
}

// Misuse is checked on the matrix branch too, in the function called, so
// that its report names it.
void draw_texture(Texture id, vec2 pos, vec2 size, vec4 tint)
{
    assert(!texture_was_destroyed(id) && "draw_texture: texture was destroyed");
    if (texture_quad_batch != NULL && quad_rect_is_finite(pos, size)) {
        batch_draw_texture_rect(texture_quad_batch, id, WHOLE_TEXTURE, pos, size, tint);
    } else {
        assert(texture_quad_batch != NULL && "texture_quad_batch is null, was setup_textures() called?");
        draw_texture_rect_by_matrix(id, WHOLE_TEXTURE, pos, size, tint);
    }
}

void draw_texture_trans(Texture id, mat4 transform, vec4 tint)
{
    assert(!texture_was_destroyed(id) && "draw_texture_trans: texture was destroyed");
    assert(texture_quad_batch != NULL && "texture_quad_batch is null, was setup_textures() called?");
    batch_draw_texture_region(texture_quad_batch, id, WHOLE_TEXTURE, transform, tint);
}

void batch_draw_texture(RenderBatch* batch, Texture texture, mat4 transform, vec4 color)
{
    assert(!texture_was_destroyed(texture) && "batch_draw_texture: texture was destroyed");
    batch_draw_texture_region(batch, texture, WHOLE_TEXTURE, transform, color);
}

void draw_texture_region(Texture id, vec4 region, vec2 pos, vec2 size, vec4 tint)
{
    assert(!texture_was_destroyed(id) && "draw_texture_region: texture was destroyed");
    if (texture_quad_batch != NULL && quad_rect_is_finite(pos, size)) {
        batch_draw_texture_rect(texture_quad_batch, id, region, pos, size, tint);
    } else {
        assert(texture_quad_batch != NULL && "texture_quad_batch is null, was setup_textures() called?");
        draw_texture_rect_by_matrix(id, region, pos, size, tint);
    }
}

void draw_texture_region_trans(Texture id, vec4 region, mat4 transform, vec4 tint)
{
    assert(!texture_was_destroyed(id) && "draw_texture_region_trans: texture was destroyed");
    assert(texture_quad_batch != NULL && "texture_quad_batch is null, was setup_textures() called?");
    batch_draw_texture_region(texture_quad_batch, id, region, transform, tint);
}

void batch_draw_texture_region(RenderBatch* batch, Texture texture, vec4 region, mat4 transform, vec4 color)
{
    assert(!texture_was_destroyed(texture) && "batch_draw_texture_region: texture was destroyed");
    if (texture_batch_needs_flush(batch))
        return flush_then_write_transformed(batch, texture, region, transform, color);
    uint32_t unit = take_texture_unit(batch);
    write_texture_quad(batch, quad_transform_corners(transform), color, unit, texture, region_texcoords(region));
}

// Whether the units 0 to units - 1 hold one texture, as the library bound them.
static bool units_hold_one_texture(uint32_t units)
{
    if (units > LIBRARY_TEXTURE_UNITS) return false;
    for (uint32_t unit = 1; unit < units; unit++)
        if (unit_textures[unit] != unit_textures[0]) return false;
    return true;
}

void texture_flush_callback(RenderBatch* batch)
{
    auto* data = static_cast<TextureQuadBatchData*>(batch->data);
    auto units = static_cast<uint32_t>(data->texture_index);
    data->texture_index = 0.0f;
    settle_one_unit_program(batch, data->program, data->one_unit_program, units_hold_one_texture(units));
}

void release_textured_batches(bool delete_gl_objects)
{
    for (uint64_t i = 0; i < batches.size; i++) {
        RenderBatch* batch = batches.data[i];
        if (batch->flush_callback != texture_flush_callback) continue;
        auto* data = static_cast<TextureQuadBatchData*>(batch->data);
        leave_one_unit_program(batch, data->program, data->one_unit_program);
        if (delete_gl_objects && data->one_unit_program != 0) glDeleteProgram(data->one_unit_program);
        data->one_unit_program = 0;
    }
    texture_quad_batch = nullptr;
    max_textures = 0;
}

}  // namespace vostrel
