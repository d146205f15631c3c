#include <gtest/gtest.h>

#include "batch.hpp"
#include "recorded_gl.hpp"

TEST(RecordedGl, LoadsThroughGladAndRecordsCalls)
{
    ASSERT_NE(recgl_load(), 0);
    batches = {};
    flush();
    EXPECT_TRUE(recgl.calls.empty());
    RenderBatch* batch = create_batch(28, 10);
    EXPECT_EQ(recgl_call_names(),
              (std::vector<std::string>{"glCreateBuffers", "glCreateVertexArrays", "glNamedBufferStorage"}));
    EXPECT_EQ(batch->vbo, 1u);
    batches = {};
}
