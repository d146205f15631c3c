// A batch is never filled to its last vertex: the quad that would fill it
// flushes what is there first, on every draw path. With the library's own
// 2500 vertices no run of six-vertex quads reaches the end exactly, so the
// batches here hold a multiple of six.
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "batch.hpp"
#include "quad.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"

namespace {

struct DrawPath {
    const char* name;
    void (*setup)();
    RenderBatch* (*batch)();
    void (*draw)(int i);

    friend void PrintTo(const DrawPath& path, std::ostream* os) { *os << path.name; }
};

const DrawPath draw_paths[] = {
    {"DrawQuad", setup_quads, [] { return quad_batch; },
     [](int i) { draw_quad({10.0f * i, 0.0f}, {8.0f, 8.0f}, {1, 0, 0, 1}); }},
    {"BatchDrawQuad", setup_quads, [] { return quad_batch; },
     [](int i) { batch_draw_quad(quad_batch, mat4Translate(10.0f * i, 0.0f, 0.0f), {1, 0, 0, 1}); }},
    {"DrawTexture", setup_textures, [] { return texture_quad_batch; },
     [](int i) { draw_texture(1, {10.0f * i, 0.0f}, {8.0f, 8.0f}, {1, 1, 1, 1}); }},
    {"BatchDrawTexture", setup_textures, [] { return texture_quad_batch; },
     [](int i) { batch_draw_texture(texture_quad_batch, 1, mat4Translate(10.0f * i, 0.0f, 0.0f), {1, 1, 1, 1}); }},
};

struct Fill {
    uint32_t max_vertices;
    int quads;
    std::vector<double> draw_counts;  // of every glDrawArrays, after the end-of-frame flush

    friend void PrintTo(const Fill& fill, std::ostream* os)
    {
        *os << fill.quads << " quads into " << fill.max_vertices << " vertices";
    }
};

const Fill fills[] = {
    // The second quad would fill the batch: it goes into the next draw.
    {12, 3, {6, 6, 6}},
    {18, 4, {12, 12}},
};

class ExactFill : public testing::TestWithParam<std::tuple<DrawPath, Fill>> {
protected:
    void SetUp() override
    {
        recgl_fresh_library();
        ASSERT_EQ(chdir(VOSTREL_SOURCE_DIR), 0);
    }
    void TearDown() override { recgl_fresh_library(); }
};

TEST_P(ExactFill, TheQuadThatWouldFillTheBatchFlushesFirst)
{
    const auto& [path, fill] = GetParam();
    start_stdout_capture();
    path.setup();
    fflush(stdout);
    stop_stdout_capture();
    // Fewer than its storage holds, so every write stays inside it.
    path.batch()->max_vertices = fill.max_vertices;
    recgl.calls.clear();

    for (int i = 0; i < fill.quads; i++) {
        path.draw(i);
        EXPECT_LT(path.batch()->vertex_count, fill.max_vertices) << "after quad " << i + 1;
    }
    flush();

    std::vector<double> counts;
    for (const GlCall& draw : recgl_calls_named("glDrawArrays")) counts.push_back(draw.args[2]);
    EXPECT_EQ(counts, fill.draw_counts);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExactFill, testing::Combine(testing::ValuesIn(draw_paths), testing::ValuesIn(fills)),
    [](const testing::TestParamInfo<std::tuple<DrawPath, Fill>>& info) {
        return std::string(std::get<0>(info.param).name) + "_Max" +
               std::to_string(std::get<1>(info.param).max_vertices);
    });

}  // namespace
