// What the release of the renderer uses of the draw state.
#pragma once

namespace vostrel {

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
