// The corners of the quads the quad writers build, from the unit quad's
// corner table, four floats at a time. Internal to the library; the tests of
// the fast paths reach it through their own include path.
#pragma once

#include "quad.hpp"
#include "quad_lanes.hpp"
#include "vmath.hpp"

namespace vostrel {

constexpr bool same_vec3(vec3 a, vec3 b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
static_assert(same_vec3(quad_vertex_positions[3], quad_vertex_positions[0]) &&
                  same_vec3(quad_vertex_positions[4], quad_vertex_positions[2]),
              "the triangles share corners 0 = 3 and 2 = 4");

inline QuadCorners quad_transform_corners(const mat4& transform)
{
    QuadColumns m = columns_of(transform);
    return {transform_corner(m, quad_vertex_positions[0]), transform_corner(m, quad_vertex_positions[1]),
            transform_corner(m, quad_vertex_positions[2]), transform_corner(m, quad_vertex_positions[5])};
}

// A corner as draw_quad and draw_texture place it, without building their
// matrix. For finite pos and size these are the bits of transform_corner
// with mat4Multiply(mat4Scale(size.x, size.y, 1), mat4Translate(pos.x,
// pos.y, 0)): that matrix holds size.x + 0, size.y + 0, 1, pos.x + 0, pos.y + 0
// (each element sums products with +0, which turns -0 into +0) and +0
// elsewhere. The products with its zeros only add signed zeros, which leave
// a non-zero sum as it is and a zero one +0 once the (+0-based) position is
// added; what remains is size * c + (pos + 0) in x and y and 1 * c.z + 0 in z.
inline QuadLanes rect_corner(QuadLanes scale, QuadLanes offset, vec3 c)
{
    return scale * QuadLanes{c.x, c.y, c.z, 0.0f} + offset;
}

inline QuadCorners quad_rect_corners(vec2 pos, vec2 size)
{
    const QuadLanes scale = join_pairs(pair_of(&size), QuadPair{1.0f, 0.0f});
    const QuadLanes offset = join_pairs(pair_of(&pos) + 0.0f, QuadPair{0.0f, 0.0f});
    return {rect_corner(scale, offset, quad_vertex_positions[0]),
            rect_corner(scale, offset, quad_vertex_positions[1]),
            rect_corner(scale, offset, quad_vertex_positions[2]),
            rect_corner(scale, offset, quad_vertex_positions[5])};
}

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
