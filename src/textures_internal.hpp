// What the canvas uses of the textured batch and no program needs.
#pragma once

#include "batch.hpp"

// The vertex layout of TextureQuadVertex (position, tint, texcoord,
// texture id) added to a batch and bound.
void bind_texture_quad_attribs(RenderBatch* batch);
