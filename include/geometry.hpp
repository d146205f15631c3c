// Shapes on the canvas beyond its rectangles, lines and circles: gradients,
// outlines, rounded rectangles, thick paths with joins, filled polygons,
// arcs, nine-slice panels and the cells of a sprite sheet. All of them are
// triangles through canvas_triangles and canvas_mesh, so they draw in the
// order of the calls among everything else on the canvas. Window units, y
// down; pos is a rectangle's centre and size its full width and height, as
// for canvas_rect. Input that is NaN or infinite draws nothing, and so do
// sizes, thicknesses and radii of zero or less where a shape needs them.
// The pieces of one shape never overlap: a translucent shape has one colour.
#pragma once

#include <cstdint>

#include "canvas.hpp"
#include "colors.hpp"
#include "textures.hpp"
#include "vmath.hpp"

namespace vostrel {

// A rectangle whose colour runs between its four corners' colours.
void canvas_rect_gradient(vec2 pos, vec2 size, vec4 top_left, vec4 top_right, vec4 bottom_right, vec4 bottom_left);

// The border of a rectangle, thickness wide inside its edges, the corners
// filled. A thickness of half the shorter side or more fills it.
void canvas_rect_outline(vec2 pos, vec2 size, float thickness, vec4 color);

// A rectangle with corners of radius, at most half the shorter side (a
// radius of 0 or less gives square corners); each corner a polygon within
// half a pixel of its arc, as the circles are.
void canvas_rounded_rect(vec2 pos, vec2 size, float radius, vec4 color);
// Its border, thickness wide inside the edges, the inner corners' radius
// smaller by thickness (down to square).
void canvas_rounded_rect_outline(vec2 pos, vec2 size, float radius, float thickness, vec4 color);

// How the segments of a path meet at a point. A miter longer than
// LINE_MITER_LIMIT times the thickness becomes a bevel.
enum LINE_JOIN {
    LINE_JOIN_MITER = 0,  // the outer edges extended until they meet
    LINE_JOIN_BEVEL = 1,  // the outer corners joined by a straight cut
    LINE_JOIN_ROUND = 2,  // an arc around the point
};
inline constexpr float LINE_MITER_LIMIT = 4.0f;

// A path through count points, thickness wide and centred on them; closed,
// the last point joins the first. The open ends are cut square at the first
// and last points. A point repeating the one before it is skipped. The
// joints neither notch nor overlap, unless a turn is so sharp that its
// segments are shorter than the join needs (then their inner sides
// overlap). join is one of LINE_JOIN; any other value fails an assertion.
void canvas_polyline(const vec2* points, int count, float thickness, vec4 color, int join, bool closed);

// The inside of a simple polygon (convex or not, either winding) of count
// points, cut into triangles by ear clipping: its time grows with the
// square of the points. A polygon whose edges cross draws a part of itself.
void canvas_polygon(const vec2* points, int count, vec4 color);

// Angles are in radians, clockwise on screen from +x, as the rotated
// sprites turn. A shape covers the angles from start to end, either way
// round (so -0.5 to 0.5 crosses +x), the whole circle for a span of 2 pi or
// more.

// A ring segment thickness wide, centred on the circle of radius as
// canvas_circle_outline's ring is; its ends cut along the radii.
void canvas_arc(vec2 centre, float radius, float start, float end, float thickness, vec4 color);
// A pie slice of the disc of radius.
void canvas_sector(vec2 centre, float radius, float start, float end, vec4 color);

// A panel from a region of t (as for canvas_sprite) with borders (left,
// top, right, bottom) in texels: the corners drawn at their size in texels,
// one window unit each, the edges stretched along and the centre both
// ways. A size smaller than two borders shrinks those borders in
// proportion. Borders wider than the region are cut to it.
void canvas_nine_slice(Texture t, vec4 region, vec4 borders, vec2 pos, vec2 size, vec4 tint);

// The region of cell index of a sheet of equal cells, cell_width x
// cell_height texels each, counted row by row from the top-left; the cells
// that fit whole. A cell size that is not positive or larger than t, or an
// index past the last cell, fails an assertion.
vec4 texture_cell(Texture t, float cell_width, float cell_height, int index);

}  // namespace vostrel
#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
