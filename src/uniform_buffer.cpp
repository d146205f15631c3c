#include "uniform_buffer.hpp"

#include <glad/gl.h>

#include "tallow.hpp"

UniformBuffer* create_uniform_buffer(size_t size)
{
    auto* buffer = static_cast<UniformBuffer*>(tw_calloc(1, sizeof(UniformBuffer)));
    buffer->size = size;
    glCreateBuffers(1, &buffer->ubo);
    glNamedBufferStorage(buffer->ubo, static_cast<GLsizeiptr>(size), nullptr, GL_DYNAMIC_STORAGE_BIT);
    // The shaders read binding point 0; the newest buffer takes it over.
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffer->ubo);
    return buffer;
}

void set_uniform_data(UniformBuffer* buffer, void* data)
{
    glNamedBufferSubData(buffer->ubo, 0, static_cast<GLsizeiptr>(buffer->size), data);
}
