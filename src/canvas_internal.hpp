// What the canvas's shapes and meshes share of its vertex writing: the
// vertex its shaders read, the packing of a colour, room for quads in the
// current draw, and points around a circle. Internal to the library; every
// writer of canvas vertices goes through these, so that the format lives
// here alone.
#pragma once

#include <cstdint>
#include <cstring>

#include "batch.hpp"
#include "textures.hpp"
#include "vmath.hpp"

// One vertex as the canvas's shaders read it, 24 bytes: the position in
// window units, the colour as four normalized bytes (red first in memory),
// the texture coordinate, and the unit of the draw its texture is on.
struct CanvasGpuVertex {
    vec2 position;
    uint32_t color;
    vec2 uv;
    uint32_t unit;
};
static_assert(sizeof(CanvasGpuVertex) == 24, "CanvasGpuVertex is the canvas's GPU vertex format");

// The batch draws every four vertices as a quad, corners 0, 1, 2 and 0, 2,
// 3 (batch_index_quads): a triangle is a quad whose fourth corner repeats
// its third, and a fan of two triangles from one centre is one quad.
inline constexpr uint32_t CANVAS_QUAD_VERTICES = 4;

// A finite colour as the bytes a vertex carries: each component clamped to
// [0, 1] and rounded to the nearest of 0 to 255. A component that is
// already a multiple of 1/255 keeps its value exactly.
inline uint32_t canvas_color_bits(vec4 color)
{
    const float c[4] = {color.x, color.y, color.z, color.w};
    unsigned char bytes[4];
    for (int i = 0; i < 4; i++) {
        const float clamped = c[i] < 0.0f ? 0.0f : c[i] > 1.0f ? 1.0f : c[i];
        bytes[i] = static_cast<unsigned char>(clamped * 255.0f + 0.5f);
    }
    uint32_t bits;
    memcpy(&bits, bytes, sizeof bits);
    return bits;
}

inline CanvasGpuVertex canvas_vertex(vec2 position, uint32_t color, vec2 uv, uint32_t unit)
{
    return {position, color, uv, unit};
}

// Room in the current draw of batch (the canvas batch) for quads more quads
// of texture: the draw is flushed first when it has no room for them or no
// unit for texture left. Returns where their 4 * quads vertices go, already
// counted in the batch, and the unit those vertices carry. quads is at most
// CANVAS_MAX_VERTICES / 8, so that they always fit an empty draw.
struct CanvasQuads {
    CanvasGpuVertex* vertices;
    uint32_t unit;
};
CanvasQuads canvas_take_quads(RenderBatch* batch, Texture texture, uint32_t quads);

// One triangle of texture through the quads' index stream; the corners in
// order, each with its colour bits and texture coordinate.
void canvas_write_triangle(RenderBatch* batch, Texture texture, const vec2 position[3], const uint32_t color[3],
                           const vec2 uv[3]);

// Unit vectors at angles start, start + step, start + 2 step, ... (radians,
// turning x towards y): a sine and cosine for start and for step, then one
// turn by step a point in single precision, each point brought back to
// length 1 with one Newton step, so that neither the radius nor the angle
// drifts by as much as a millionth over a thousand steps.
struct UnitTurns {
    vec2 point;
    float cos_step, sin_step;
};
UnitTurns unit_turns(double start, double step);

// The current point, then turns to the next.
inline vec2 next_unit_turn(UnitTurns* t)
{
    const vec2 p = t->point;
    const float x = p.x * t->cos_step - p.y * t->sin_step;
    const float y = p.x * t->sin_step + p.y * t->cos_step;
    const float scale = 1.5f - 0.5f * (x * x + y * y);
    t->point = {x * scale, y * scale};
    return p;
}
