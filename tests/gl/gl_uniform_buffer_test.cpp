// Uniform buffers on a real context: binding point 0, storage, contents.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "camera.hpp"
#include "uniform_buffer.hpp"
#include "xvfb_gl.hpp"

namespace {

// An indexed query, so it reads binding point 0 itself and not the generic uniform buffer target.
// Starting from -1 means that a query which writes nothing cannot pass for 0, the name that stands
// for no buffer.
GLuint buffer_at_binding_zero()
{
    GLint name = -1;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &name);
    return static_cast<GLuint>(name);
}

GLint buffer_parameter(GLuint buffer, GLenum parameter)
{
    GLint value = -1;
    glGetNamedBufferParameteriv(buffer, parameter, &value);
    return value;
}

// Reads by buffer name, with nothing bound for the purpose, so looking at the contents leaves the
// binding the tests check as it was.
std::vector<unsigned char> buffer_contents(GLuint buffer, size_t size)
{
    std::vector<unsigned char> bytes(size);
    glGetNamedBufferSubData(buffer, 0, static_cast<GLsizeiptr>(size), bytes.data());
    return bytes;
}

// Byte i is seed + 7 * i, cut to eight bits: seed 1 gives 1, 8, 15, and at i = 37 the sum 260
// wraps to 4. Seeds 1 and 100 differ at every index, so a single byte left over from the first
// update makes the second comparison fail.
std::vector<unsigned char> pattern(size_t size, unsigned char seed)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<unsigned char>(seed + 7 * i);
    return bytes;
}

class GlUniformBuffer : public GlTest, public testing::WithParamInterface<size_t> {};

TEST_P(GlUniformBuffer, CreationBindsImmutableStorageOfTheSizeAtBindingPointZero)
{
    size_t size = GetParam();
    UniformBuffer* buffer = create_uniform_buffer(size);

    EXPECT_EQ(buffer->size, size);
    ASSERT_NE(buffer->ubo, 0u);
    EXPECT_EQ(buffer_at_binding_zero(), buffer->ubo);
    EXPECT_EQ(buffer_parameter(buffer->ubo, GL_BUFFER_SIZE), static_cast<GLint>(size));
    EXPECT_EQ(buffer_parameter(buffer->ubo, GL_BUFFER_IMMUTABLE_STORAGE), GL_TRUE);
    // Compared as a whole, so an extra flag fails too. The dynamic bit is what lets
    // glNamedBufferSubData write to storage that is immutable in size.
    EXPECT_EQ(buffer_parameter(buffer->ubo, GL_BUFFER_STORAGE_FLAGS), GL_DYNAMIC_STORAGE_BIT);
    free(buffer);
}

// Each update replaces the whole buffer with size bytes from offset 0.
TEST_P(GlUniformBuffer, SetDataReplacesTheWholeBuffer)
{
    size_t size = GetParam();
    UniformBuffer* buffer = create_uniform_buffer(size);

    std::vector<unsigned char> first = pattern(size, 1);
    set_uniform_data(buffer, first.data());
    EXPECT_EQ(buffer_contents(buffer->ubo, size), first);

    std::vector<unsigned char> second = pattern(size, 100);
    set_uniform_data(buffer, second.data());
    EXPECT_EQ(buffer_contents(buffer->ubo, size), second);
    free(buffer);
}

// Each size is a whole number of 16-byte vec4 slots: one slot, the 128 bytes the camera test below
// reads back, and a larger block.
INSTANTIATE_TEST_SUITE_P(Sizes, GlUniformBuffer, testing::Values(size_t{128}, size_t{16}, size_t{4096}));

using GlUniformBuffers = GlTest;

TEST_F(GlUniformBuffers, NewestBufferTakesOverBindingPointZero)
{
    UniformBuffer* first = create_uniform_buffer(128);
    UniformBuffer* second = create_uniform_buffer(128);

    EXPECT_NE(first->ubo, second->ubo);
    EXPECT_EQ(buffer_at_binding_zero(), second->ubo);

    // The older buffer still takes updates, unseen by the shaders.
    std::vector<unsigned char> bytes = pattern(128, 9);
    set_uniform_data(first, bytes.data());
    EXPECT_EQ(buffer_contents(first->ubo, 128), bytes);
    // Checked again after the write: updating the older buffer must not bring it back to the
    // binding point.
    EXPECT_EQ(buffer_at_binding_zero(), second->ubo);
    free(first);
    free(second);
}

// update_camera must run before the upload, since the buffer receives the matrices as they stand
// at that moment. The comparison is of raw bytes, not of floats within a tolerance.
TEST_F(GlUniformBuffers, CarriesTheCameraBlockByteForByte)
{
    Camera* camera = create_camera({30.0f, 40.0f});
    camera->projection = CAMERA_PERSPECTIVE;
    update_camera(camera, gl_test_window());
    UniformBuffer* buffer = create_uniform_buffer(sizeof(CameraMatrices));

    set_uniform_data(buffer, camera->m);

    const auto* block = reinterpret_cast<const unsigned char*>(camera->m);
    EXPECT_EQ(buffer_contents(buffer->ubo, 128), std::vector<unsigned char>(block, block + 128));
    free(buffer);
    // The matrices are a separate allocation reached through camera, so they are freed before the
    // record that points to them.
    free(camera->m);
    free(camera);
}

}  // namespace
