// The canvas: coloured and textured quads, shapes and glyphs through one
// render batch, drawn in exactly the order of the calls. A quad reuses the
// texture unit its texture already has in the current draw, so a frame of
// sprites from one atlas is one draw call.
#pragma once

#include <cstdint>

#include "batch.hpp"
#include "textures.hpp"
#include "vmath.hpp"

namespace vostrel {

// Texture units one canvas draw may use; the fragment shader declares one
// sampler for each.
inline constexpr uint32_t CANVAS_MAX_UNITS = 32;

// The canvas's samplers read texture units CANVAS_FIRST_UNIT and up, above
// the units 0 to 31 of the textured batch, which binds its textures while
// quads are appended: neither batch's draw sees the other's textures.
inline constexpr uint32_t CANVAS_FIRST_UNIT = 32;

// Vertices of one canvas draw: four a quad, so 16,383 quads, 1.5 MiB of CPU
// storage and as much GPU buffer (see canvas.cpp).
inline constexpr uint32_t CANVAS_MAX_VERTICES = 65536;

// The lookup of a texture's unit: texture t's entry is recent[t % 64],
// valid while its draw is the batch's current one.
inline constexpr uint32_t CANVAS_RECENT_SLOTS = 64;
struct CanvasRecentUnit {
    Texture texture;
    uint32_t draw;  // CanvasBatchData::draw when the entry was made
    uint32_t unit;
};

// How the canvas shades its draws: its own forms of program, or those of
// an effect (effects.hpp), the same forms around a function of the
// program's own.
struct CanvasShading {
    uint32_t program;           // the general form, a unit chosen per fragment
    uint32_t one_unit_program;  // the first unit only; 0 where not built
    uint32_t colour_program;    // no texture at all; 0 where not built
    uint32_t max_units;         // units a draw may take
    // Runs at every flush with the form drawing current, after the draw's
    // textures are bound, so that what it sets applies to this draw; null
    // for none.
    void (*before_draw)(uint32_t program, void* context);
    void* context;
};

// The user data of the canvas batch: the units taken in the current draw.
// Unit k of a draw is GL texture unit CANVAS_FIRST_UNIT + k, bound to
// unit_textures[k] when the draw is flushed; vertices carry k.
struct CanvasBatchData {
    uint32_t units_taken;                      // units of the current draw holding a texture
    Texture unit_textures[CANVAS_MAX_UNITS];   // the texture on each unit taken
    uint64_t last_texture;                     // the previous quad's texture, or CANVAS_NO_TEXTURE
    uint32_t last_unit;                        // its unit, as the vertices carry it
    uint32_t max_units;                        // GL_MAX_TEXTURE_IMAGE_UNITS, at most CANVAS_MAX_UNITS
    Texture white;                             // 1x1 opaque white: what coloured quads and shapes sample
    // The one-texture path, as for the textured batch: a form of program
    // that samples the draw's first unit only, made current for a draw
    // that took one unit; and a form that samples nothing, for a draw whose
    // one texture is white. 0 for a form that could not be built.
    uint32_t program;
    uint32_t one_unit_program;
    uint32_t draw;                             // counts the draws made, from 1
    CanvasRecentUnit recent[CANVAS_RECENT_SLOTS];
    uint32_t colour_program;
    // program, one_unit_program, colour_program and max_units are those of
    // the shading in use, with its before_draw and context; own is the
    // canvas's.
    void (*before_draw)(uint32_t program, void* context);
    void* before_draw_context;
    CanvasShading own;
};

// No texture at all: last_texture after a flush, before the draw's first quad.
inline constexpr uint64_t CANVAS_NO_TEXTURE = UINT64_MAX;

// The canvas batch; null until setup_canvas.
extern RenderBatch* canvas_batch;

// Creates the canvas batch (registered like every batch, so flush() draws it
// in its place in creation order) and stores it in canvas_batch. Its
// shaders are compiled from text inside the library: no asset file is read.
void setup_canvas();
RenderBatch* create_canvas_batch();
void canvas_flush_callback(RenderBatch* batch);

// Everything below is drawn in exactly the order of the calls. A draw call
// ends only when a 33rd distinct texture (or the driver's unit limit) is
// reached, the storage is full, or the batch is flushed. Input that is NaN
// or infinite (or makes a corner so) draws nothing.

// Window units, y down; pos is the centre of the quad, size its full width
// and height. Positive angles turn clockwise on screen, about the centre.
void canvas_rect(vec2 pos, vec2 size, vec4 color);
void canvas_rect_rotated(vec2 pos, vec2 size, float radians, vec4 color);

// region as for draw_texture_region: (u0, v0, u1, v1), v = 0 the top row;
// reversed bounds mirror.
void canvas_sprite(Texture t, vec4 region, vec2 pos, vec2 size, vec4 tint);
void canvas_sprite_rotated(Texture t, vec4 region, vec2 pos, vec2 size, float radians, vec4 tint);

// The region of a rectangle given in texels (x, y from the top-left).
vec4 texture_region(Texture t, float x, float y, float w, float h);

// A segment from a to b, thickness wide, centred on it, its ends cut square
// at a and b. A zero length or a thickness that is not positive draws nothing.
void canvas_line(vec2 a, vec2 b, float thickness, vec4 color);
// Either winding.
void canvas_triangle(vec2 a, vec2 b, vec2 c, vec4 color);
// A polygon whose edges stay within half a pixel of the circle (from 8 up to
// 1024 segments: exact to half a pixel up to a radius of about 100,000).
// A radius that is not positive draws nothing.
void canvas_circle(vec2 centre, float radius, vec4 color);
// A ring thickness wide, centred on the circle of radius: from radius -
// thickness / 2 (at least 0) to radius + thickness / 2.
void canvas_circle_outline(vec2 centre, float radius, float thickness, vec4 color);

// A vertex of the program's own geometry: window units, y down; its colour
// multiplies the texel; uv as for regions, v = 0 the top row.
struct CanvasVertex {
    vec2 position;
    vec4 color;
    vec2 uv;
};

// The canvas's 1x1 opaque white texture, for geometry of vertex colours
// alone: any uv samples white.
Texture canvas_white_texture();

// Triangles of the program's own vertices, three by three, sampling t. count
// must be a multiple of 3. A triangle with a NaN or an infinity among its
// values draws nothing; the others draw.
void canvas_triangles(Texture t, const CanvasVertex* vertices, int count);

// The triangles of indices (three by three) into vertices, sampling t. Every
// index must be below vertex_count and index_count a multiple of 3. A mesh
// larger than one draw's storage goes on over as many draws as it needs.
void canvas_mesh(Texture t, const CanvasVertex* vertices, int vertex_count, const uint32_t* indices, int index_count);
}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
