// The GL calls of a whole frame whose batches fill up: flushes made by the
// drawing functions leave the program and vertex array bound, each flush
// still binds its own, and only the end of the frame unbinds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch.hpp"
#include "quad.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"

using Texts = std::vector<std::string>;

namespace {

class FrameFlushes : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(recgl_fresh_quad_batches(VOSTREL_SOURCE_DIR));
    }
    void TearDown() override { recgl_fresh_library(); }
};

std::string n(uint64_t v)
{
    return std::to_string(v);
}

// The calls every flush makes: program, upload, vertex array, draw.
Texts drawing(const RenderBatch* batch, uint32_t vertices)
{
    return {"glUseProgram(" + n(batch->shader) + ")",
            "glNamedBufferSubData(" + n(batch->vbo) + ", 0, " + n(vertices * batch->vertex_size) + ")",
            "glBindVertexArray(" + n(batch->vao) + ")", "glDrawArrays(4, 0, " + n(vertices) + ")"};
}

// A draw of a textured batch whose units all hold one texture: the same
// calls with the one-unit form of its program.
Texts drawing_one_texture(const RenderBatch* batch, uint32_t vertices)
{
    Texts texts = drawing(batch, vertices);
    texts[0] = "glUseProgram(" + n(static_cast<const TextureQuadBatchData*>(batch->data)->one_unit_program) + ")";
    return texts;
}

const Texts unbinding = {"glBindVertexArray(0)", "glUseProgram(0)"};

// Every call but the texture binds, which the textured tests check.
Texts calls_but_binds()
{
    Texts texts;
    for (const std::string& text : recgl_call_texts())
        if (text.rfind("glBindTextureUnit", 0) != 0) texts.push_back(text);
    return texts;
}

}  // namespace

TEST_F(FrameFlushes, FullQuadBatchesStayBoundUntilTheEndOfTheFrame)
{
    // 416 quads fill the batch: 1,000 take two flushes in the frame.
    for (int q = 0; q < 1000; q++) draw_quad({1, 1}, {1, 1}, {1, 1, 1, 1});
    EXPECT_EQ(recgl_call_texts(), drawing(quad_batch, 2496) + drawing(quad_batch, 2496));
    recgl.calls.clear();

    flush();
    EXPECT_EQ(recgl_call_texts(),
              drawing(quad_batch, 1008) + unbinding + drawing(texture_quad_batch, 0) + unbinding);
}

TEST_F(FrameFlushes, TexturedQuadsOutOfUnitsStayBoundUntilTheEndOfTheFrame)
{
    for (int q = 0; q < 70; q++) draw_texture(9, {1, 1}, {1, 1}, {1, 1, 1, 1});
    EXPECT_EQ(calls_but_binds(),
              drawing_one_texture(texture_quad_batch, 192) + drawing_one_texture(texture_quad_batch, 192));
    recgl.calls.clear();

    flush();
    EXPECT_EQ(calls_but_binds(),
              drawing(quad_batch, 0) + unbinding + drawing_one_texture(texture_quad_batch, 36) + unbinding);
}

// Quads of both kinds in turns: each automatic flush binds its own batch's
// program and vertex array over what the other one left bound.
TEST_F(FrameFlushes, EachFlushBindsItsOwnProgramOverTheOtherBatchs)
{
    for (int q = 0; q < 416; q++) draw_quad({1, 1}, {1, 1}, {1, 1, 1, 1});
    for (int q = 0; q < 32; q++) draw_texture(9, {1, 1}, {1, 1}, {1, 1, 1, 1});
    recgl.calls.clear();

    draw_quad({1, 1}, {1, 1}, {1, 1, 1, 1});
    draw_texture(9, {1, 1}, {1, 1}, {1, 1, 1, 1});
    EXPECT_EQ(calls_but_binds(), drawing(quad_batch, 2496) + drawing_one_texture(texture_quad_batch, 192));
}

// A program's own batch, drawn through batch_draw_quad, flushes the same way
// when full; flush_batch called directly keeps its closing unbinds.
TEST_F(FrameFlushes, OwnBatchesFlushInTheFrameTheSameWayAndFlushBatchStillUnbinds)
{
    start_stdout_capture();
    RenderBatch* own = create_quad_batch();
    stop_stdout_capture();
    recgl.calls.clear();
    for (int q = 0; q < 417; q++) batch_draw_quad(own, mat4Identity(), {1, 1, 1, 1});
    EXPECT_EQ(recgl_call_texts(), drawing(own, 2496));
    recgl.calls.clear();

    flush_batch(own);
    EXPECT_EQ(recgl_call_texts(), drawing(own, 6) + unbinding);
}
