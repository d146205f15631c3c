#include "camera.hpp"

#include <cassert>

#include "tallow.hpp"

Camera* create_camera(vec2 pos)
{
    auto* camera = static_cast<Camera*>(tw_calloc(1, sizeof(Camera)));
    camera->position = {pos.x, pos.y, -3.0f};
    camera->projection = CAMERA_ORTHOGRAPHIC;
    camera->m = static_cast<CameraMatrices*>(tw_calloc(1, sizeof(CameraMatrices)));
    return camera;
}

void update_camera(Camera* camera, Window window)
{
    int width = 0;
    int height = 0;
    glfwGetWindowSize(window, &width, &height);
    assert(camera != NULL);

    vec3 p = camera->position;
    camera->m->view = mat4Transpose(mat4Translate(p.x, p.y, p.z));

    switch (camera->projection) {
    case CAMERA_ORTHOGRAPHIC:
        camera->m->projection = mat4Transpose(mat4Ortho(0.0, width, height, 0.0, 0.0, 1000.0));
        break;
    case CAMERA_PERSPECTIVE: {
        double aspect = static_cast<double>(width) / static_cast<double>(height);
        camera->m->projection =
            mat4Transpose(mat4Perspective(45.0f * DEG2RAD, aspect, 0.1f, 100.0));
        break;
    }
    default:
        // An unknown kind keeps the last projection built.
        break;
    }
}
