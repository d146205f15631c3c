// The camera: view and projection matrices in the layout of the uniform block
// at binding point 0.
#pragma once

#include <cstdint>

#include "vmath.hpp"
#include "window.hpp"

namespace vostrel {

enum CAMERA_PROJECTION {
    CAMERA_ORTHOGRAPHIC = 0,  // window units, y growing downward
    CAMERA_PERSPECTIVE = 1,   // 45 degrees vertical, near 0.1, far 100
};

// Exactly the 128 bytes of the uniform block; both matrices are stored
// transposed, so the shader receives them column by column.
struct CameraMatrices {
    mat4 view;
    mat4 projection;
};

struct Camera {
    vec3 position;       // added to every vertex by the view matrix
    int32_t projection;  // a CAMERA_PROJECTION
    CameraMatrices* m;   // rewritten in place by every update
};

Camera* create_camera(vec2 pos);

// Rebuilds the matrices from the camera and the window's current size.
void update_camera(Camera* camera, Window window);

// The matrices update_camera builds, for a surface of width x height units
// instead of the window.
void update_camera_for_size(Camera* camera, int width, int height);

// The same for a render target of width x height pixels, with clip space's
// y turned over: y = 0 stays the top, and it is the first row of the
// target's texture, which draw_texture shows at the top, so what is drawn
// into the target comes out upright when the target is drawn.
void update_camera_for_target(Camera* camera, int width, int height);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
