// Draw submission.
#pragma once

#include <cstdint>

namespace vostrel {

// Draws count vertices of vao as triangles.
void renderer_draw(uint32_t vao, int count);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
