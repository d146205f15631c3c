// The draw state a frame changes as it goes: the surface drawn into (the
// window or a render target), the blend mode and the scissor rectangle.
//
// Every function here that changes the state first draws what the batches
// hold (every registered batch with vertices, in creation order, as flush()
// does), and only then changes it: a quad is always drawn under the state
// that was current when it was submitted. A call that changes nothing (the
// mode or rectangle already set) draws nothing and makes no GL call, and a
// change with nothing pending makes only the change's own calls.
//
// The state is what these functions set. GL calls of a program's own to the
// same state (glBlendFunc, glScissor, glBindFramebuffer) are not seen, and
// leave the two out of step until the next change made here.
#pragma once

#include <cstdint>

#include "camera_2d.hpp"
#include "textures.hpp"
#include "vmath.hpp"

namespace vostrel {

// How a quad's colour meets what is under it. The colours and tints given
// to the drawing functions are always plain (not premultiplied) colours.
enum BLEND_MODE {
    // colour · alpha + under · (1 − alpha): the mode create_window sets.
    BLEND_ALPHA = 0,
    // under + colour · alpha: light, glows, particles.
    BLEND_ADDITIVE = 1,
    // under · (colour · alpha + 1 − alpha): darkens; transparent texels
    // leave the colour under them.
    BLEND_MULTIPLY = 2,
    // For textures whose colour is already multiplied by their alpha (a
    // render target's texture among them): texel · tint · tint alpha +
    // under · (1 − texel alpha · tint alpha). The tint applies as it does
    // to any texture, its alpha fading the quad.
    BLEND_PREMULTIPLIED = 3,
};

// Sets the blend mode of the quads drawn from now on, in the window and in
// render targets alike. Any other value fails an assertion.
void set_blend_mode(int mode);

// The mode set last; BLEND_ALPHA until set_blend_mode is called.
int blend_mode();

// An offscreen surface: drawing between begin_render_target and
// end_render_target lands in its texture instead of the window.
struct RenderTarget {
    uint32_t framebuffer;
    Texture texture;    // RGBA8, width x height texels, nearest filtering
    int width;
    int height;
    uint32_t matrices;  // uniform buffer: the camera's matrices for the target's size
};

// A target of width x height pixels, transparent black, with one log line
// "[Render target %d] Created successfully (%dx%d, texture %d)". A size
// that is not positive or larger than GL_MAX_TEXTURE_SIZE ends the process
// with one line and status 255.
RenderTarget create_render_target(int width, int height);

// Drawing goes into the target, in its own pixels: y down, (0, 0) its
// top-left corner, through matrices of its own (the program's uniform
// buffer at binding point 0 is put back at the end, unchanged). Drawn with
// draw_texture, the target's texture shows what was drawn upright. Its
// texture holds premultiplied colour, so it is drawn over something else
// under BLEND_PREMULTIPLIED, which gives what drawing the same quads there
// directly gives. The scissor starts off inside the target; the blend mode
// carries over. Not nested: a second begin before end fails an assertion.
void begin_render_target(RenderTarget* target);

// Drawing goes to the window again, with the window's viewport, matrices
// and scissor as they were (or as a resize since made them).
void end_render_target();

// Deletes the target's framebuffer, texture and matrices. Quads not yet
// drawn are drawn first. Using the target afterwards fails an assertion.
void destroy_render_target(RenderTarget* target);

// Clips what is drawn from now on to rect (x, y, width, height) in the
// units of the surface drawn into: the target's pixels inside a render
// target, the window's units (the camera's) in the window; y down, (0, 0)
// the top-left corner. A window rectangle keeps its place in window units
// when the window is resized. A negative width or height clips everything.
void set_scissor(vec4 rect);
void clear_scissor();

// Places every quad drawn from now on on the current surface, the window
// or the render target drawn into, through camera (camera_2d.hpp): the
// canvas's, the batches' and a program's own batches' alike, since they
// all take their matrices from binding point 0, where the camera's are
// bound in place of what was there (the program's uniform buffer, or the
// matrices the library keeps for the window), with the surface's
// projection. In the window they follow its size from window_open on.
// Each surface has its own: begin_render_target starts the target with
// none, in its plain pixels, and end_render_target puts back the window's.
// The same camera again changes nothing. The scissor stays in the
// surface's units. A NaN or non-positive zoom fails an assertion.
void set_camera_2d(Camera2D camera);

// Back to the surface's own matrices: the target's, or in the window what
// was bound at binding point 0 when its camera was set.
void clear_camera_2d();

// Sets the whole surface drawn into, the window or the render target
// between begin_render_target and end_render_target, to colour, whatever
// the scissor (which still clips what is drawn after it). Draws what the
// batches hold first. Leaves GL's clear colour at colour (premultiplied by
// its alpha in a target, whose texture holds premultiplied colour).
void clear_surface(vec4 colour);

// Clears the window to black and draws the target on it, scaled by the
// largest whole number of pixels per target pixel that fits, centred, the
// rest black bars; nearest filtering keeps pixel art crisp. When the window
// is smaller than the target, the target is scaled down to fit instead.
// Draws what the batches hold first; the blend mode, the program's matrices
// and the clear colour are left as they were. Draws through the canvas
// when it is set up, else through the textured batch; needs one of them.
// The window's size is the windowing library's: the target fills the
// framebuffer even when the viewport has not followed it (a program's own
// framebuffer-size callback, or a resize not yet polled), and the
// viewport is put back afterwards.
void present_render_target(RenderTarget* target);

// The target pixel under a window position (a mouse position, in window
// units) as present_render_target shows the target. Outside
// [0, width) x [0, height) in the bars; (-1, -1) when the window has no
// area.
vec2 window_to_target(RenderTarget* target, vec2 window_pos);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
