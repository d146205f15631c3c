// What the canvas uses of the textured batch and no program needs: the
// textured vertex's layout and its writer.
#pragma once

#include <cstddef>

#include "batch.hpp"
#include "quad_lanes.hpp"
#include "textures.hpp"

namespace vostrel {

// The vertex layout of TextureQuadVertex (position, tint, texcoord,
// texture id) added to a batch and bound.
void bind_texture_quad_attribs(RenderBatch* batch);

// For the release of the renderer, before the batches go: the one-unit
// programs of every textured batch deleted (when delete_gl_objects) and
// each batch's shader its program again; texture_quad_batch null and
// max_textures 0, as before setup_textures.
void release_textured_batches(bool delete_gl_objects);

// Per vertex one store of the corner's lanes, one of the tint over the
// unused lane, and one of the tint's alpha again with the texture
// coordinate and the unit, so that no store reaches past the vertex.
inline void write_texture_vertex(unsigned char* out, QuadLanes corner, QuadLanes rgba, QuadLanes tail)
{
    store_lanes(out, corner);
    store_lanes(out + offsetof(TextureQuadVertex, Tint), rgba);
    store_lanes(out + offsetof(TextureQuadVertex, TexCoord) - sizeof(float), tail);
}

// The six vertices of a textured quad at out: its corners, its tint, the
// corners' texture coordinates and the unit number every vertex carries.
inline void write_texture_vertices(unsigned char* out, QuadCorners q, vec4 tint, float unit, QuadTexCoords uv)
{
    const QuadLanes rgba = lanes_of(tint);
    const QuadLanes ends = __builtin_shufflevector(rgba, QuadLanes{0.0f, 0.0f, 0.0f, unit}, 3, 4, 5, 7);
    write_texture_vertex(out + 0 * sizeof(TextureQuadVertex), q.c0, rgba, alpha_uv_unit(ends, uv.c0));
    write_texture_vertex(out + 1 * sizeof(TextureQuadVertex), q.c1, rgba, alpha_uv_unit(ends, uv.c1));
    write_texture_vertex(out + 2 * sizeof(TextureQuadVertex), q.c2, rgba, alpha_uv_unit(ends, uv.c2));
    write_texture_vertex(out + 3 * sizeof(TextureQuadVertex), q.c0, rgba, alpha_uv_unit(ends, uv.c0));
    write_texture_vertex(out + 4 * sizeof(TextureQuadVertex), q.c2, rgba, alpha_uv_unit(ends, uv.c2));
    write_texture_vertex(out + 5 * sizeof(TextureQuadVertex), q.c3, rgba, alpha_uv_unit(ends, uv.c3));
}

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
