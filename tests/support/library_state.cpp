// The parts of the test-support library that reach into the library and its
// GL context.
#include <cstdlib>

#include <glad/gl.h>

#include "assets.hpp"
#include "batch.hpp"
#include "canvas.hpp"
#include "draw_state_internal.hpp"
#include "frame_internal.hpp"
#include "init.hpp"
#include "quad.hpp"
#include "test_support.hpp"
#include "textures.hpp"

// The library never destroys a batch; the tests do, so that a whole run in
// one process leaves nothing for a leak checker to find, and batches of an
// earlier test are not flushed in the next. The shaders are read from
// assets/ again.
void reset_library_state(bool delete_gl_objects)
{
    for (uint64_t i = 0; i < batches.size; i++) {
        RenderBatch* batch = batches.data[i];
        if (delete_gl_objects) {
            if (batch->flush_callback == canvas_flush_callback)
                glDeleteTextures(1, &static_cast<CanvasBatchData*>(batch->data)->white);
            glDeleteBuffers(1, &batch->vbo);
            glDeleteVertexArrays(1, &batch->vao);
            glDeleteProgram(batch->shader);
        }
        free(batch->vertices);
        tw_array_free(&batch->layout);
        free(batch->data);
        free(batch);
    }
    tw_array_free(&batches);
    quad_batch = nullptr;
    texture_quad_batch = nullptr;
    canvas_batch = nullptr;
    max_textures = 0;
    set_assets_dir("assets");
    set_image_pixel_limit(DEFAULT_IMAGE_PIXEL_LIMIT);
    forget_draw_state(delete_gl_objects);
    vostrel::forget_frame_state();
}

Viewport current_viewport()
{
    GLint v[4] = {-1, -1, -1, -1};
    glGetIntegerv(GL_VIEWPORT, v);
    return {v[0], v[1], v[2], v[3]};
}
