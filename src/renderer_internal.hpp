// What the batches use of the draw submission and no program needs.
#pragma once

#include <cstdint>

namespace vostrel {

// renderer_draw without its closing unbind: vao stays bound.
void renderer_draw_keeping_bound(uint32_t vao, int count);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
