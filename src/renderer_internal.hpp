// What the batches use of the draw submission and no program needs.
#pragma once

#include <cstdint>

// renderer_draw without its closing unbind: vao stays bound.
void renderer_draw_keeping_bound(uint32_t vao, int count);
