// The camera's transform as the shaders take it.
#pragma once

#include "camera_2d.hpp"

namespace vostrel {

// The view matrix that places the world as world_to_screen does, with the
// depth of the library's other view matrices (-3); transposed, as it is
// uploaded. The zoom is assumed valid: callers check it under their name.
mat4 camera_2d_view_matrix(Camera2D camera);

}  // namespace vostrel
