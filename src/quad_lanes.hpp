// What the quad writers of quad.cpp, textures.cpp and canvas.cpp share to
// build vertices four floats at a time: the lanes and their arithmetic. The
// corners of the unit quad are quad_internal.hpp's, the textured vertex
// textures_internal.hpp's. Internal to the library; the tests of the
// fast paths reach it through their own include path.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "batch.hpp"
#include "vmath.hpp"

namespace vostrel {

// The test of batch_needs_flush, inline: as a call, it and the register
// spills around it would weigh as much as writing the vertices. A test
// keeps the two in step.
inline bool batch_needs_flush_inline(const RenderBatch* batch, uint32_t vertex_add)
{
    uint32_t count = batch->vertex_count + vertex_add;
    return static_cast<uint64_t>(count) * batch->vertex_size >=
           static_cast<uint64_t>(batch->max_vertices) * batch->vertex_size;
}

// Four floats in one SIMD register, and two in half of one (GCC and clang
// vector extensions): lanes x, y, z of a corner and one unused lane, or a
// colour. Records are moved in and out of them with shuffles and memcpy,
// never through a store and a wider load, which the CPU would stall on.
using QuadLanes = float __attribute__((vector_size(16)));
using QuadPair = float __attribute__((vector_size(8)));
// The same sixteen bytes as integers, for bitwise work on the lanes.
using QuadBits = uint32_t __attribute__((vector_size(16)));

// Vertex fields lie at any multiple of 4 bytes, so lanes go in and out of
// memory through memcpy: both compilers make it one unaligned move.
inline void store_lanes(void* out, QuadLanes lanes)
{
    memcpy(out, &lanes, sizeof lanes);
}

inline QuadLanes load_lanes(const void* in)
{
    QuadLanes lanes;
    memcpy(&lanes, in, sizeof lanes);
    return lanes;
}

inline QuadPair pair_of(const void* two_floats)
{
    QuadPair pair;
    memcpy(&pair, two_floats, sizeof pair);
    return pair;
}

inline QuadLanes join_pairs(QuadPair low, QuadPair high)
{
    return __builtin_shufflevector(low, high, 0, 1, 2, 3);
}

inline QuadLanes lanes_of(vec4 v)
{
    return join_pairs(pair_of(&v.x), pair_of(&v.z));
}

// The two triangles share two corners, so a quad has four distinct ones:
// corners 0, 1, 2 and 5 of quad_vertex_positions, whose vertices 0 to 5
// are c0, c1, c2, c0, c2, c3.
struct QuadCorners {
    QuadLanes c0, c1, c2, c3;
};

// The columns of a transform, as lanes x, y, z (the fourth is unused).
struct QuadColumns {
    QuadLanes c0, c1, c2, c3;
};

// The record holds the matrix row by row: transpose its first three rows.
inline QuadColumns columns_of(const mat4& m)
{
    QuadLanes row0 = load_lanes(&m.m0);  // m0 m4 m8 m12
    QuadLanes row1 = load_lanes(&m.m1);  // m1 m5 m9 m13
    QuadLanes row2 = load_lanes(&m.m2);  // m2 m6 m10 m14
    QuadLanes low = __builtin_shufflevector(row0, row1, 0, 4, 1, 5);   // m0 m1 m4 m5
    QuadLanes high = __builtin_shufflevector(row0, row1, 2, 6, 3, 7);  // m8 m9 m12 m13
    return {__builtin_shufflevector(low, row2, 0, 1, 4, 4), __builtin_shufflevector(low, row2, 2, 3, 5, 5),
            __builtin_shufflevector(high, row2, 0, 1, 6, 6), __builtin_shufflevector(high, row2, 2, 3, 7, 7)};
}

// vec3Transform of a corner, three coordinates at a time: each lane computes
// the very products and sums of vec3Transform, in its order, so the results
// are the same bits.
inline QuadLanes transform_corner(const QuadColumns& m, vec3 c)
{
    return m.c0 * c.x + m.c1 * c.y + m.c2 * c.z + m.c3;
}

// quad_rect_corners is exact only for finite input: in the matrix,
// infinities and NaNs meet zeros and turn other coordinates into NaNs, so
// such input takes the matrix path. x - x is +0, all bits zero, exactly
// when x is finite.
inline bool quad_rect_is_finite(vec2 pos, vec2 size)
{
    const QuadLanes v = join_pairs(pair_of(&pos), pair_of(&size));
    const QuadLanes zero_if_finite = v - v;
    uint64_t bits[2];
    memcpy(bits, &zero_if_finite, sizeof bits);
    return (bits[0] | bits[1]) == 0;
}

// The last lanes of a vertex: the tint's alpha, u, v and the unit. The
// texture coordinate goes in by its bits, into the lanes that hold +0.
inline QuadLanes alpha_uv_unit(QuadLanes alpha_0_0_unit, QuadLanes uv_lanes)
{
    return std::bit_cast<QuadLanes>(std::bit_cast<QuadBits>(alpha_0_0_unit) | std::bit_cast<QuadBits>(uv_lanes));
}

// The texture coordinates of a quad's four corners (as in QuadCorners), each
// in lanes 1 and 2 with +0 around them, as alpha_uv_unit takes them.
struct QuadTexCoords {
    QuadLanes c0, c1, c2, c3;
};

inline QuadLanes uv_lanes_of(vec2 uv)
{
    return QuadLanes{0.0f, uv.x, uv.y, 0.0f};
}

// Lanes 1 and 2 of v, with +0 in lanes 0 and 3.
inline QuadLanes middle_lanes(QuadLanes v)
{
    const QuadBits mask = {0u, ~0u, ~0u, 0u};
    return std::bit_cast<QuadLanes>(std::bit_cast<QuadBits>(v) & mask);
}

// Each corner takes the region's edge on its side: u0 at the smaller x, v0
// at the smaller y, so the whole texture (0, 0, 1, 1) gives exactly
// whole_texture_texcoords.
inline QuadTexCoords region_texcoords(vec4 region)
{
    const QuadLanes r = lanes_of(region);  // u0 v0 u1 v1
    // Shuffles of the one register, then the outer lanes cleared: GCC
    // moves lanes through memory when a shuffle also takes zeros.
    return {middle_lanes(__builtin_shufflevector(r, r, 0, 0, 3, 0)),   // u0 v1
            middle_lanes(__builtin_shufflevector(r, r, 0, 0, 1, 0)),   // u0 v0
            middle_lanes(__builtin_shufflevector(r, r, 0, 2, 1, 0)),   // u1 v0
            middle_lanes(__builtin_shufflevector(r, r, 0, 2, 3, 0))};  // u1 v1
}

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
