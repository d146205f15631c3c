#include <gtest/gtest.h>

#include "batch.hpp"
#include "recorded_gl.hpp"

// The harness itself: glad accepts the stubs, and the library's calls are
// recorded from a clean start.
TEST(RecordedGl, LoadsThroughGladAndRecordsCalls)
{
    recgl_fresh_library();
    EXPECT_NE(recgl_load(), 0);
    flush();
    EXPECT_TRUE(recgl.calls.empty());
    RenderBatch* batch = create_batch(28, 10);
    EXPECT_EQ(recgl_call_names(),
              (std::vector<std::string>{"glCreateBuffers", "glCreateVertexArrays", "glNamedBufferStorage"}));
    EXPECT_EQ(batch->vbo, 1u);
    recgl_fresh_library();
}
