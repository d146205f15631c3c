// Draw submission.
#pragma once

#include <cstdint>

// Draws count vertices of vao as triangles.
void renderer_draw(uint32_t vao, int count);
