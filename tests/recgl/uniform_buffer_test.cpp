// Uniform buffers on the recorded GL.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recorded_gl.hpp"
#include "uniform_buffer.hpp"

using Texts = std::vector<std::string>;

namespace {

// Runs the uniform buffer calls against recorded GL and compares the calls they leave, from
// creation and binding through to upload. SetUp resets the recording before each test, so buffer
// names and call lists don't carry over. Tests that look at an upload alone clear the recorded
// calls after creating their buffers.
class UniformBuffers : public testing::Test {
protected:
    void SetUp() override { recgl_fresh_library(); }
};

}  // namespace

TEST_F(UniformBuffers, CreateMakesImmutableStorageAndBindsPointZero)
{
    recgl.next_buffer = 4;
    UniformBuffer* buffer = create_uniform_buffer(128);
    EXPECT_EQ(buffer->size, 128u);
    EXPECT_EQ(buffer->ubo, 4u);
    // 35345 is GL_UNIFORM_BUFFER; 256 is GL_DYNAMIC_STORAGE_BIT, without which immutable storage
    // would refuse glNamedBufferSubData.
    EXPECT_EQ(recgl_call_texts(), (Texts{"glCreateBuffers(1)", "glNamedBufferStorage(4, 128, 0, 256)",
                                         "glBindBufferBase(35345, 0, 4)"}));
    free(buffer);
}

TEST_F(UniformBuffers, TheNewestBufferTakesOverBindingPointZero)
{
    UniformBuffer* first = create_uniform_buffer(64);
    UniformBuffer* second = create_uniform_buffer(256);
    auto binds = recgl_calls_named("glBindBufferBase");
    ASSERT_EQ(binds.size(), 2u);
    EXPECT_EQ(binds.back().args, (std::vector<double>{GL_UNIFORM_BUFFER, 0, static_cast<double>(second->ubo)}));
    EXPECT_NE(first->ubo, second->ubo);

    // Updating the older buffer does not rebind it.
    recgl.calls.clear();
    uint8_t data[64] = {};
    set_uniform_data(first, data);
    EXPECT_EQ(recgl_call_texts(), (Texts{"glNamedBufferSubData(" + std::to_string(first->ubo) + ", 0, 64)"}));
    free(first);
    free(second);
}

TEST_F(UniformBuffers, SetDataSendsTheWholeBufferFromOffsetZero)
{
    for (size_t size : {size_t{4}, size_t{128}, size_t{1000}}) {
        UniformBuffer* buffer = create_uniform_buffer(size);
        // The 16 bytes past size carry on the pattern, so an upload that ran too long would differ
        // from the expected prefix.
        std::string data(size + 16, '\0');
        // Values fall from 255 to 5 and restart at i = 251, so no byte is zero and blocks 256
        // bytes apart differ.
        for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(255 - i % 251);
        recgl.calls.clear();
        set_uniform_data(buffer, data.data());
        auto uploads = recgl_calls_named("glNamedBufferSubData");
        // One call in total also rules out a rebind.
        ASSERT_EQ(recgl.calls.size(), 1u);
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].args, (std::vector<double>{static_cast<double>(buffer->ubo), 0, static_cast<double>(size)}));
        // Exactly size bytes, copied during the call.
        EXPECT_EQ(uploads[0].bytes, data.substr(0, size));
        free(buffer);
    }
}
