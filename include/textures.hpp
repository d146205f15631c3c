// Textures loaded from image files, and textured, tinted quads through one
// dedicated render batch: each quad takes a texture unit of its own, so up
// to max_textures quads with any mix of textures share a draw call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "batch.hpp"
#include "vmath.hpp"

using Texture = uint32_t;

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
// texture or over the pixel limit.
Texture load_texture(const char* path);

// The most pixels (width x height) an image loaded by load_texture may
// have: 8192 x 8192 unless set. A larger image is refused from its header,
// before its pixels take any memory; the limit also caps the size of the
// file read, the work of a progressive JPEG (16 passes over the limit's
// pixels) and the memory of a decode: the RGBA pixels and the coefficients
// a JPEG of several scans keeps fit 4 bytes a pixel of the limit together.
// GL_MAX_TEXTURE_SIZE still bounds each side. create_texture is not
// affected: its pixels are already in memory.
static constexpr uint64_t DEFAULT_IMAGE_PIXEL_LIMIT = uint64_t{8192} * 8192;
void set_image_pixel_limit(uint64_t pixels);

// A new RGBA8 texture of width x height texels from tightly packed rows of
// 4 bytes a texel, top row first, made as load_texture makes its textures.
// Ends the process if the size is not positive or too large for a texture,
// or rgba is null.
Texture create_texture(int width, int height, const unsigned char* rgba);

// How a texture is sampled when drawn larger or smaller than its texels.
enum TextureFilter {
    TEXTURE_FILTER_LINEAR,   // blends neighbouring texels: the default
    TEXTURE_FILTER_NEAREST,  // the nearest texel: crisp pixel art
};

// Sets both the minifying and the magnifying filter. Quads of the textured
// batch and of the canvas not yet drawn are drawn first, with the filter
// they were drawn with.
void set_texture_filter(Texture id, int filter);

// Width and height in texels, as the texture was made; no GL query.
vec2 texture_size(Texture id);

// Deletes the texture. Quads of the textured batch and of the canvas not yet
// drawn are drawn first, so nothing already drawn disappears. The id is not valid after
// this: texture_size, set_texture_filter, destroy_texture and every call
// that draws a texture (here and the canvas's sprites) fail an assertion
// naming the call, until a new texture is given the same name. A render
// target's texture is freed by destroy_render_target alone: destroy_texture
// fails an assertion on it.
void destroy_texture(Texture id);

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
