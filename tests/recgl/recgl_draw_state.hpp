// The recorded-GL tests of the draw state: a fresh library with the two
// quad batches set up, the viewport as create_window leaves it, and
// render targets made without their log line or calls in the record.
#pragma once

#include <gtest/gtest.h>

#include "draw_state.hpp"
#include "recorded_gl.hpp"
#include "test_support.hpp"

class RecglDrawStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(recgl_fresh_quad_batches(VOSTREL_SOURCE_DIR));
        glViewport(0, 0, 800, 600);
        recgl.calls.clear();
    }

    void TearDown() override { recgl_fresh_library(); }

    static RenderTarget quiet_target(int width, int height)
    {
        RenderTarget target = quiet_render_target(width, height);
        recgl.calls.clear();
        return target;
    }
};
