// What the release of the renderer uses of the canvas.
#pragma once

namespace vostrel {

// Before the batches go: the white texture and the one-unit program of
// every canvas batch deleted (when delete_gl_objects), each batch's shader
// its program again; canvas_batch null, as before setup_canvas.
void release_canvas(bool delete_gl_objects);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
