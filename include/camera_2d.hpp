// The 2D camera: which part of the world a surface shows, scrolled, turned
// and zoomed, and the conversions between the world and the surface.
//
// The world point target appears at offset, in the units of the surface
// drawn into (window units in the window, pixels in a render target; the
// surface's centre, typically). Around it the world is turned by rotation
// radians, clockwise on screen for a positive angle as the canvas's turned
// sprites are, and scaled by zoom surface units per world unit (1: none).
// With pixel_snap, the translation that results is rounded to whole
// surface units, so that a pixel-art world drawn at a whole zoom lands on
// whole pixels wherever target lies. A NaN or non-positive zoom fails an
// assertion naming the function it was given to.
//
// set_camera_2d (draw_state.hpp) draws through it; the functions here only
// compute, and are the exact inverses of what it draws.
#pragma once

#include "vmath.hpp"

namespace vostrel {

struct Camera2D {
    vec2 target;
    vec2 offset;
    float rotation;
    float zoom;
    bool pixel_snap;
};

// Where a world point is drawn on the surface, in its units.
vec2 world_to_screen(Camera2D camera, vec2 world_pos);

// The world point drawn at a surface position (a mouse position in the
// window, or a target pixel from window_to_target): a quad drawn there
// covers that position.
vec2 screen_to_world(Camera2D camera, vec2 surface_pos);

// The axis-aligned world rectangle (x, y, width, height) that holds all the
// surface of surface_size shows through the camera, also when it is turned:
// what lies wholly outside it is not seen, and need not be drawn.
vec4 camera_2d_visible_rect(Camera2D camera, vec2 surface_size);

}  // namespace vostrel
#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
