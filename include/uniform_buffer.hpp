// Uniform buffers, each bound to uniform-buffer binding point 0 when created.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vostrel {

struct UniformBuffer {
    uint64_t size;  // bytes; also what every update sends
    uint32_t ubo;
};

UniformBuffer* create_uniform_buffer(size_t size);

// Replaces the whole buffer with buffer->size bytes from data.
void set_uniform_data(UniformBuffer* buffer, void* data);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
