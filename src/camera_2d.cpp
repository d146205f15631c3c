// The 2D camera's arithmetic, in double precision and rounded once, so that
// the conversions both ways and the matrix the shaders get agree.
#include "camera_2d.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "camera_2d_internal.hpp"

namespace vostrel {

namespace {

// surface = scale_rotate * world + translation, with
// scale_rotate = zoom * [cos -sin; sin cos].
struct Transform {
    double cos_zoom, sin_zoom;  // zoom * cos(rotation), zoom * sin(rotation)
    double zoom;
    double cos, sin;
    double x, y;                // the translation
};

Transform transform_of(Camera2D camera)
{
    Transform t = {};
    t.zoom = camera.zoom;
    t.cos = std::cos(static_cast<double>(camera.rotation));
    t.sin = std::sin(static_cast<double>(camera.rotation));
    t.cos_zoom = t.zoom * t.cos;
    t.sin_zoom = t.zoom * t.sin;
    t.x = camera.offset.x - (t.cos_zoom * camera.target.x - t.sin_zoom * camera.target.y);
    t.y = camera.offset.y - (t.sin_zoom * camera.target.x + t.cos_zoom * camera.target.y);
    if (camera.pixel_snap) {
        t.x = std::floor(t.x + 0.5);
        t.y = std::floor(t.y + 0.5);
    }
    return t;
}

// The world point at a surface position: the inverse of a rotation is its
// transpose.
void world_of(const Transform& t, double surface_x, double surface_y, double* x, double* y)
{
    double dx = surface_x - t.x;
    double dy = surface_y - t.y;
    *x = (t.cos * dx + t.sin * dy) / t.zoom;
    *y = (t.cos * dy - t.sin * dx) / t.zoom;
}

// A comparison NaN fails too.
bool zoom_is_valid(float zoom)
{
    return zoom > 0.0f;
}

// Rounded outward, so that the rectangle never falls short of a corner.
float rounded_down(double v)
{
    float f = static_cast<float>(v);
    return f > v ? std::nextafter(f, -INFINITY) : f;
}

float rounded_up(double v)
{
    float f = static_cast<float>(v);
    return f < v ? std::nextafter(f, INFINITY) : f;
}

}  // namespace

vec2 world_to_screen(Camera2D camera, vec2 world_pos)
{
    assert(zoom_is_valid(camera.zoom) && "world_to_screen: camera zoom is not positive (NaN, 0 or less)");
    Transform t = transform_of(camera);
    double x = t.cos_zoom * world_pos.x - t.sin_zoom * world_pos.y + t.x;
    double y = t.sin_zoom * world_pos.x + t.cos_zoom * world_pos.y + t.y;
    return {static_cast<float>(x), static_cast<float>(y)};
}

vec2 screen_to_world(Camera2D camera, vec2 surface_pos)
{
    assert(zoom_is_valid(camera.zoom) && "screen_to_world: camera zoom is not positive (NaN, 0 or less)");
    Transform t = transform_of(camera);
    double x = 0.0, y = 0.0;
    world_of(t, surface_pos.x, surface_pos.y, &x, &y);
    return {static_cast<float>(x), static_cast<float>(y)};
}

vec4 camera_2d_visible_rect(Camera2D camera, vec2 surface_size)
{
    assert(zoom_is_valid(camera.zoom) && "camera_2d_visible_rect: camera zoom is not positive (NaN, 0 or less)");
    Transform t = transform_of(camera);
    const double corners[4][2] = {{0.0, 0.0}, {surface_size.x, 0.0}, {0.0, surface_size.y}, {surface_size.x, surface_size.y}};
    double low_x = INFINITY, low_y = INFINITY, high_x = -INFINITY, high_y = -INFINITY;
    for (const auto& corner : corners) {
        double x = 0.0, y = 0.0;
        world_of(t, corner[0], corner[1], &x, &y);
        low_x = std::min(low_x, x);
        low_y = std::min(low_y, y);
        high_x = std::max(high_x, x);
        high_y = std::max(high_y, y);
    }
    float left = rounded_down(low_x), top = rounded_down(low_y);
    return {left, top, rounded_up(high_x - left), rounded_up(high_y - top)};
}

mat4 camera_2d_view_matrix(Camera2D camera)
{
    Transform t = transform_of(camera);
    mat4 m = mat4Identity();
    m.m0 = static_cast<float>(t.cos_zoom);
    m.m4 = static_cast<float>(-t.sin_zoom);
    m.m1 = static_cast<float>(t.sin_zoom);
    m.m5 = static_cast<float>(t.cos_zoom);
    m.m12 = static_cast<float>(t.x);
    m.m13 = static_cast<float>(t.y);
    m.m14 = -3.0f;
    return mat4Transpose(m);
}

}  // namespace vostrel
