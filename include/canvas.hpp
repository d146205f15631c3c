// The canvas: coloured and textured quads, shapes and glyphs through one
// render batch, drawn in exactly the order of the calls. A quad reuses the
// texture unit its texture already has in the current draw, so a frame of
// sprites from one atlas is one draw call.
#pragma once

#include "batch.hpp"
#include "textures.hpp"
#include "vmath.hpp"

// The canvas batch; null until setup_canvas.
extern RenderBatch* canvas_batch;

void setup_canvas();

// Window units, y down; pos is the centre of the quad, size its full width
// and height. Positive angles turn clockwise on screen, about the centre.
void canvas_rect(vec2 pos, vec2 size, vec4 color);
void canvas_rect_rotated(vec2 pos, vec2 size, float radians, vec4 color);

// region as for draw_texture_region: (u0, v0, u1, v1), v = 0 the top row;
// reversed bounds mirror.
void canvas_sprite(Texture t, vec4 region, vec2 pos, vec2 size, vec4 tint);
void canvas_sprite_rotated(Texture t, vec4 region, vec2 pos, vec2 size, float radians, vec4 tint);

// The region of a rectangle given in texels (x, y from the top-left).
vec4 texture_region(Texture t, float x, float y, float w, float h);

void canvas_line(vec2 a, vec2 b, float thickness, vec4 color);
void canvas_triangle(vec2 a, vec2 b, vec2 c, vec4 color);
void canvas_circle(vec2 centre, float radius, vec4 color);
void canvas_circle_outline(vec2 centre, float radius, float thickness, vec4 color);
