// Textures loaded from image files, and textured, tinted quads through one
// dedicated render batch: each quad takes a texture unit of its own, so up
// to max_textures quads with any mix of textures share a draw call. The
// texture objects themselves are in texture_objects.hpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "batch.hpp"
#include "texture_objects.hpp"
#include "vmath.hpp"

namespace vostrel {

struct TextureQuadVertex {
    vec3 Position;
    vec4 Tint;
    vec2 TexCoord;
    float TexID;  // texture unit of this quad
};
static_assert(sizeof(TextureQuadVertex) == 40, "TextureQuadVertex is the GPU vertex format");

struct TextureQuadBatchData {
    float texture_index;  // units taken since the last flush: the next quad's unit
    // The one-texture path: a form of the batch's program that samples unit
    // 0 only, which a flush makes current for its draw when every unit the
    // draw took holds one texture and the batch draws with program. Both 0
    // (as zero-filled data has them): no such path.
    uint32_t program;
    uint32_t one_unit_program;
};

// The textured-quad batch; null until setup_textures.
extern RenderBatch* texture_quad_batch;

// Texture units one draw call may use: the OpenGL limit, at most 32.
extern int32_t max_textures;

// One texture coordinate per corner of quad_vertex_positions.
extern const vec2 texture_quad_texcoords[6];

void setup_textures();
RenderBatch* create_texture_quad_batch();

// Decodes the image at path (PNG, JPEG, BMP, GIF, PNM or TGA) into a new
// RGBA8 texture; ends the process if the file cannot be read or decoded,
// ends before the pixels its header declares, or is too large for a
// texture or over the pixel limit. try_load_texture (texture_objects.hpp)
// reports the same failures instead.
Texture load_texture(const char* path);

// pos is the centre of the quad, size its full width and height.
void draw_texture(Texture id, vec2 pos, vec2 size, vec4 tint);
void draw_texture_trans(Texture id, mat4 transform, vec4 tint);
void batch_draw_texture(RenderBatch* batch, Texture texture, mat4 transform, vec4 color);

// Part of a texture: region is (u0, v0, u1, v1) in texture coordinates,
// v = 0 the image's top row, so (0, 0, 1, 1) is the whole texture and draws
// exactly what draw_texture draws. u1 < u0 mirrors the quad left to right,
// v1 < v0 top to bottom. Same batch, units and flushes as draw_texture.
void draw_texture_region(Texture id, vec4 region, vec2 pos, vec2 size, vec4 tint);
void draw_texture_region_trans(Texture id, vec4 region, mat4 transform, vec4 tint);
void batch_draw_texture_region(RenderBatch* batch, Texture texture, vec4 region, mat4 transform, vec4 color);
void texture_flush_callback(RenderBatch* batch);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
