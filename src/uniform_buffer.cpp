/*
 * Creates fixed-size OpenGL uniform buffers and refills them whole, each update sending the byte
 * count kept from creation.
 */
#include "uniform_buffer.hpp"

#include <glad/gl.h>

#include "gl_loaded.hpp"
#include "tallow.hpp"

namespace vostrel {

UniformBuffer* create_uniform_buffer(size_t size)
{
    assert_gl_loaded();
    auto* buffer = static_cast<UniformBuffer*>(tw_calloc(1, sizeof(UniformBuffer)));
    buffer->size = size;
    glCreateBuffers(1, &buffer->ubo);
    // This storage cannot be resized, and without the dynamic flag glNamedBufferSubData could not
    // write to it later.
    glNamedBufferStorage(buffer->ubo, static_cast<GLsizeiptr>(size), nullptr, GL_DYNAMIC_STORAGE_BIT);
    // The shaders read binding point 0; the newest buffer takes it over.
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffer->ubo);
    return buffer;
}

void set_uniform_data(UniformBuffer* buffer, void* data)
{
    assert_gl_loaded();
    assert(buffer != NULL && "buffer is null, was create_uniform_buffer() called?");
    assert(data != NULL && "data is null, set_uniform_data() sends buffer->size bytes from it");
    // Written by name, so a buffer displaced from binding point 0 still updates, unseen by shaders
    // reading that point.
    glNamedBufferSubData(buffer->ubo, 0, static_cast<GLsizeiptr>(buffer->size), data);
}

}  // namespace vostrel
