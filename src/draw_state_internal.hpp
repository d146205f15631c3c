// What the release of the renderer uses of the draw state.
#pragma once

namespace vostrel {

// At the start of a frame in the window: unless the program has bound a
// uniform buffer of its own at binding point 0, the matrices the library
// keeps for the window are bound there, rebuilt for its size when that
// changed. Inside a render target it does nothing: end_render_target puts
// back what was bound.
void window_matrices_follow();

// Back to the state of a fresh process (BLEND_ALPHA, the window, no
// scissor, no target alive), for a context that starts over: with
// delete_gl_objects, every target's framebuffer and matrices buffer and the
// module's own buffer are deleted (the targets' textures go with the
// texture objects) and the window's framebuffer bound again. The rest of
// the GL state is the context's.
void release_draw_state(bool delete_gl_objects);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
