#include "release.hpp"

#include <glad/gl.h>

#include "batch_internal.hpp"
#include "canvas_internal.hpp"
#include "draw_state_internal.hpp"
#include "effects_internal.hpp"
#include "frame_internal.hpp"
#include "init.hpp"
#include "quad.hpp"
#include "text_internal.hpp"
#include "texture_objects_internal.hpp"
#include "textures_internal.hpp"

namespace vostrel {

// From the top of the layers down: each module frees what it made while
// what it stands on is still there, the batches last, as every kind of
// batch keeps something of its own in its batches' data.
void release_renderer()
{
    // Without loaded entry points there is no context to delete in.
    const bool delete_gl_objects = GLAD_GL_VERSION_1_0 != 0;
    forget_frame_state();
    release_draw_state(delete_gl_objects);
    release_text(delete_gl_objects);
    release_effects(delete_gl_objects);
    release_canvas(delete_gl_objects);
    release_textured_batches(delete_gl_objects);
    quad_batch = nullptr;
    release_texture_objects(delete_gl_objects);
    release_batches(delete_gl_objects);
    gl_initialized = false;
}

}  // namespace vostrel
