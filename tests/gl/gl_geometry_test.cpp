// Geometry on the canvas as llvmpipe draws it: the program's own vertices
// and meshes, and the shapes built on them.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canvas.hpp"
#include "xvfb_gl.hpp"

namespace {

class GlGeometry : public GlCameraTest {
protected:
    void SetUp() override
    {
        GlCameraTest::SetUp();
        if (HasFatalFailure()) return;
        start_stdout_capture();
        setup_canvas();
        stop_stdout_capture();
    }
};

// A grid of columns x rows vertices over [left, right) x [top, bottom), all
// of one colour, appended to vertices; its cells' triangles to indices.
void append_grid(std::vector<CanvasVertex>& vertices, std::vector<uint32_t>& indices, float left, float top,
                 float right, float bottom, int columns, int rows, vec4 color)
{
    const auto first = static_cast<uint32_t>(vertices.size());
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            const float x = left + (right - left) * static_cast<float>(c) / static_cast<float>(columns - 1);
            const float y = top + (bottom - top) * static_cast<float>(r) / static_cast<float>(rows - 1);
            vertices.push_back({{x, y}, color, {0.5f, 0.5f}});
        }
    for (int r = 0; r + 1 < rows; r++)
        for (int c = 0; c + 1 < columns; c++) {
            const uint32_t a = first + static_cast<uint32_t>(r * columns + c);
            const uint32_t b = a + 1, d = a + static_cast<uint32_t>(columns), e = d + 1;
            for (uint32_t i : {a, b, e, a, e, d}) indices.push_back(i);
        }
}

}  // namespace

// A mesh of 30,000 vertices whose triangles fill three draws: a red grid
// over the area, then a blue one over its left half, then a rectangle over
// the middle. Each lies over what was drawn before it.
TEST_F(GlGeometry, AMeshSplitAcrossDrawsStaysInCallOrder)
{
    std::vector<CanvasVertex> vertices;
    std::vector<uint32_t> indices;
    append_grid(vertices, indices, 100, 100, 700, 500, 100, 150, {1, 0, 0, 1});
    append_grid(vertices, indices, 100, 100, 400, 500, 100, 150, {0, 0, 1, 1});
    ASSERT_EQ(vertices.size(), 30000u);
    canvas_mesh(canvas_white_texture(), vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                static_cast<int>(indices.size()));
    canvas_rect({400, 300}, {100, 100}, {0, 1, 0, 1});
    EXPECT_EQ(canvas_batch->stats.draw_calls, 2u) << "draws made before the frame's end";
    Pixels pixels = end_frame();
    expect_area(pixels, 100, 100, 350, 500, BLUE, 0, "the second grid");
    expect_area(pixels, 450, 100, 700, 500, RED, 0, "the first grid");
    expect_area(pixels, 350, 250, 450, 350, GREEN, 0, "the rectangle over both");
    expect_area(pixels, 0, 0, 800, 100, BLACK, 0, "above the mesh");
}
