// What the batches and the window events use of the draw state.
#pragma once

#include "batch.hpp"
#include "init.hpp"

// True under the blend modes that take premultiplied colour: every flush
// then multiplies the colour of each vertex (its attribute at location 1,
// four floats, Color and Tint, or four normalized bytes, the canvas's) by
// its alpha before the upload. The state
// changes only after the batches are drawn, so all the vertices a flush
// finds were written under the mode current then.
extern bool vertex_colours_premultiplied;
void premultiply_vertex_colours(RenderBatch* batch);

// The framebuffer-size callback's part: true when the window's viewport is
// to be set now; false while a render target is drawn into, the size kept
// for end_render_target.
bool window_viewport_follows(int width, int height);

// After the window's viewport became width x height pixels: the window's
// scissor, if one is set, put back in its place in window units (its
// pixels when the window is not given).
void window_scissor_follows(Window window, int width, int height);

// At the start of a frame in the window: unless the program has bound a
// uniform buffer of its own at binding point 0, the matrices the library
// keeps for the window are bound there, rebuilt for its size when that
// changed. Inside a render target it does nothing: end_render_target puts
// back what was bound.
void window_matrices_follow();

// Back to the state of a fresh process (BLEND_ALPHA, the window, no
// scissor, no target alive), for a context that starts over; deletes the
// GL objects of the module's own when delete_gl_objects. The GL state
// itself is the caller's to put back.
void forget_draw_state(bool delete_gl_objects);
