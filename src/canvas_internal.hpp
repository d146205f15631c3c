// What the canvas's shapes and meshes share of its vertex writing: the
// vertex its shaders read, the packing of a colour, room for quads in the
// current draw, and points around a circle. Internal to the library; every
// writer of canvas vertices goes through these, so that the format lives
// here alone.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "batch.hpp"
#include "canvas.hpp"
#include "quad_lanes.hpp"
#include "textures.hpp"
#include "vmath.hpp"

namespace vostrel {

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
// already a multiple of 1/255 keeps its value exactly. Four lanes at a
// time, with no branch: the clamps are masks.
inline uint32_t canvas_color_bits(vec4 color)
{
    using Ints = int32_t __attribute__((vector_size(16)));
    QuadLanes v = lanes_of(color);
    const QuadLanes one = {1.0f, 1.0f, 1.0f, 1.0f};
    const Ints positive = v > QuadLanes{};
    const Ints over = v > one;
    v = std::bit_cast<QuadLanes>((std::bit_cast<Ints>(v) & positive & ~over) | (std::bit_cast<Ints>(one) & over));
    const Ints c = __builtin_convertvector(v * 255.0f + 0.5f, Ints);
    if constexpr (std::endian::native == std::endian::little) {
        // Lanes 0 and 2 gather two bytes each, then lane 0 all four: red
        // in the lowest byte, first in memory.
        const Ints pairs = c | (__builtin_shufflevector(c, c, 1, 2, 3, 3) << 8);
        const Ints word = pairs | (__builtin_shufflevector(pairs, pairs, 2, 3, 2, 3) << 16);
        return static_cast<uint32_t>(word[0]);
    }
    const unsigned char bytes[4] = {static_cast<unsigned char>(c[0]), static_cast<unsigned char>(c[1]),
                                    static_cast<unsigned char>(c[2]), static_cast<unsigned char>(c[3])};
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

// Shades the draws of batch (a canvas batch) from now on with shading, or
// with the canvas's own when shading is null. The caller draws what the
// batch holds first: the batch holds no vertices.
void canvas_use_shading(RenderBatch* batch, const CanvasShading* shading);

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

// For the release of the renderer, before the batches go: the white
// texture and the programs of every canvas batch deleted (when
// delete_gl_objects), each batch's shader its program again; canvas_batch
// null, as before setup_canvas.
void release_canvas(bool delete_gl_objects);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
