// What the test support uses of the draw state.
#pragma once

namespace vostrel {

// Back to the state of a fresh process (BLEND_ALPHA, the window, no
// scissor, no target alive), for a context that starts over; deletes the
// GL objects of the module's own when delete_gl_objects. The GL state
// itself is the caller's to put back.
void forget_draw_state(bool delete_gl_objects);

}  // namespace vostrel
