// The recorded-GL tests of the canvas and what draws through it: a fresh
// library with the canvas set up quietly, its batch data and the vertices
// written since the last flush.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "batch.hpp"
#include "canvas.hpp"
#include "canvas_internal.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"

class RecglCanvasTest : public testing::Test {
protected:
    void SetUp() override
    {
        recgl_fresh_library();
        recgl_setup_quietly(setup_canvas);
    }

    void TearDown() override { recgl_fresh_library(); }

    static CanvasBatchData* data() { return static_cast<CanvasBatchData*>(canvas_batch->data); }

    // The vertices written since the last flush.
    static std::vector<CanvasGpuVertex> pending()
    {
        const auto* v = static_cast<const CanvasGpuVertex*>(canvas_batch->vertices);
        return {v, v + canvas_batch->vertex_count};
    }
};
