#include "camera.hpp"

#include <cassert>

#include "tallow.hpp"

namespace vostrel {

Camera* create_camera(vec2 pos)
{
    auto* camera = static_cast<Camera*>(tw_calloc(1, sizeof(Camera)));
    camera->position = {pos.x, pos.y, -3.0f};
    camera->projection = CAMERA_ORTHOGRAPHIC;
    camera->m = static_cast<CameraMatrices*>(tw_calloc(1, sizeof(CameraMatrices)));
    return camera;
}

// The view and projection for a surface of width x height units.
static void build_camera_matrices(Camera* camera, int width, int height)
{
    vec3 p = camera->position;
    camera->m->view = mat4Transpose(mat4Translate(p.x, p.y, p.z));

    switch (camera->projection) {
    case CAMERA_ORTHOGRAPHIC:
        camera->m->projection = mat4Transpose(mat4Ortho(0.0, width, height, 0.0, 0.0, 1000.0));
        break;
    case CAMERA_PERSPECTIVE: {
        double aspect = static_cast<double>(width) / static_cast<double>(height);
        camera->m->projection =
            mat4Transpose(mat4Perspective(45.0f * VOSTREL_DEG2RAD, aspect, 0.1f, 100.0));
        break;
    }
    default:
        // An unknown kind keeps the last projection built.
        break;
    }
}

void update_camera(Camera* camera, Window window)
{
    int width = 0;
    int height = 0;
    glfwGetWindowSize(window, &width, &height);
    assert(camera != NULL);
    build_camera_matrices(camera, width, height);
}

void update_camera_for_size(Camera* camera, int width, int height)
{
    assert(camera != NULL && "update_camera_for_size: camera is null, was create_camera() called?");
    build_camera_matrices(camera, width, height);
}

void update_camera_for_target(Camera* camera, int width, int height)
{
    assert(camera != NULL && "update_camera_for_target: camera is null, was create_camera() called?");
    build_camera_matrices(camera, width, height);
    // A framebuffer's first row is the bottom of clip space, and it is also
    // its texture's first row, which draw_texture puts at the top. Turning
    // clip space's y over keeps y = 0 at the top of the target and its
    // texture upright. The stored matrix is transposed: its row 1 in the
    // shader's terms is m4, m5, m6, m7 here.
    CameraMatrices* m = camera->m;
    m->projection.m4 = -m->projection.m4;
    m->projection.m5 = -m->projection.m5;
    m->projection.m6 = -m->projection.m6;
    m->projection.m7 = -m->projection.m7;
}

}  // namespace vostrel
