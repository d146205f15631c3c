// The parts of the test-support library that reach into the library and its
// GL context.
#include <glad/gl.h>

#include "assets.hpp"
#include "draw_state.hpp"
#include "release.hpp"
#include "test_support.hpp"
#include "textures.hpp"

// What the library made goes with release_renderer, so that a whole run in
// one process leaves nothing for a leak checker to find, and batches of an
// earlier test are not flushed in the next; the settings tests change go
// back to their defaults, so the shaders are read from assets/ again.
void reset_library_state()
{
    release_renderer();
    set_assets_dir("assets");
    set_image_pixel_limit(DEFAULT_IMAGE_PIXEL_LIMIT);
}

RenderTarget quiet_render_target(int width, int height)
{
    start_stdout_capture();
    RenderTarget target = create_render_target(width, height);
    stop_stdout_capture();
    return target;
}

Viewport current_viewport()
{
    GLint v[4] = {-1, -1, -1, -1};
    glGetIntegerv(GL_VIEWPORT, v);
    return {v[0], v[1], v[2], v[3]};
}
