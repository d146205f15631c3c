// What the release of the renderer uses of the effects.
#pragma once

namespace vostrel {

// Every effect freed (its programs deleted when delete_gl_objects), none
// current, and the canvas's own shading back on canvas_batch if there is
// one: as before the first create_effect.
void release_effects(bool delete_gl_objects);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
