// Coloured quads through one dedicated render batch.
#pragma once

#include <cstdint>

#include "batch.hpp"
#include "vmath.hpp"

namespace vostrel {

struct QuadVertex {
    vec3 Position;
    vec4 Color;
};
static_assert(sizeof(QuadVertex) == 28, "QuadVertex is the GPU vertex format");

// The coloured-quad batch; null until setup_quads.
extern RenderBatch* quad_batch;

// A unit square centred on the origin, as two triangles; textured quads
// share it.
inline constexpr vec3 quad_vertex_positions[6] = {
    {-0.5f, 0.5f, 0.0f}, {-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f},
    {-0.5f, 0.5f, 0.0f}, {0.5f, -0.5f, 0.0f},  {0.5f, 0.5f, 0.0f},
};

void setup_quads();
RenderBatch* create_quad_batch();

// pos is the centre of the quad, size its full width and height.
void draw_quad(vec2 pos, vec2 size, vec4 color);
void draw_quad_trans(mat4 transform, vec4 color);
void batch_draw_quad(RenderBatch* batch, mat4 transform, vec4 color);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
