// What the batches use of the draw submission and no program needs.
#pragma once

#include <cstdint>

namespace vostrel {

// renderer_draw without its closing unbind: vao stays bound.
void renderer_draw_keeping_bound(uint32_t vao, int count);

// Draws index_count indices of the element buffer vao holds (of GL type
// index_type: GL_UNSIGNED_SHORT or GL_UNSIGNED_INT) as triangles; vao
// stays bound.
void renderer_draw_indexed_keeping_bound(uint32_t vao, int index_count, uint32_t index_type);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
