#include "quad.hpp"

#include <cassert>
#include <cstddef>

#include <glad/gl.h>

#include "assets_internal.hpp"
#include "batch_internal.hpp"
#include "gl_loaded.hpp"
#include "quad_internal.hpp"
#include "shaders.hpp"

namespace vostrel {

RenderBatch* quad_batch = nullptr;

void setup_quads()
{
    assert_gl_loaded();
    quad_batch = create_quad_batch();
}

RenderBatch* create_quad_batch()
{
    RenderBatch* batch = create_batch(sizeof(QuadVertex), 2500);

    // Fragment first, so its log lines come first.
    uint32_t fragment = compile_shader_asset("quad.frag", GL_FRAGMENT_SHADER);
    uint32_t vertex = compile_shader_asset("quad.vert", GL_VERTEX_SHADER);
    batch->shader = load_shader_program(vertex, fragment, 0u);

    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 3});  // Position
    batch_add_colour_attrib(batch, {GL_FLOAT, sizeof(float), 4});  // Color
    batch_bind_attribs(batch);
    return batch;
}

// Writes the six vertices at vertex_ptr and advances it: the lanes of each
// vertex's corner, then its colour over their unused lane. All corners go
// first: a colour store followed at once by the next vertex's corner, which
// starts where the colour ends, is a pair that GCC's vectorizer merges and
// then moves through general registers, which is slower.
static void write_quad(RenderBatch* batch, QuadCorners q, vec4 color)
{
    auto* out = static_cast<unsigned char*>(batch->vertex_ptr);
    const QuadLanes rgba = lanes_of(color);
    const QuadLanes corners[6] = {q.c0, q.c1, q.c2, q.c0, q.c2, q.c3};
    for (size_t i = 0; i < 6; i++) store_lanes(out + i * sizeof(QuadVertex), corners[i]);
    for (size_t i = 0; i < 6; i++) store_lanes(out + i * sizeof(QuadVertex) + offsetof(QuadVertex, Color), rgba);
    batch->vertex_ptr = out + 6 * sizeof(QuadVertex);
    batch->vertex_count += 6;
}

// The flushing branches of the two writers below, kept out of line so that
// the common path makes no call and keeps its values in registers. They
// leave the program and vertex array bound for the next flush of the frame:
// on Mesa's llvmpipe each rebind of either copies the whole fragment state
// into fresh memory, a cost every further draw of the frame would pay.
[[gnu::noinline]] static void flush_then_write_rect(RenderBatch* batch, vec2 pos, vec2 size, vec4 color)
{
    flush_batch_in_frame(batch);
    write_quad(batch, quad_rect_corners(pos, size), color);
}

[[gnu::noinline]] static void flush_then_write_transformed(RenderBatch* batch, mat4 transform,
                                                           vec4 color)
{
    flush_batch_in_frame(batch);
    write_quad(batch, quad_transform_corners(transform), color);
}

// batch_draw_quad with draw_quad's matrix, which it never builds.
static void batch_draw_quad_rect(RenderBatch* batch, vec2 pos, vec2 size, vec4 color)
{
    if (batch_needs_flush_inline(batch, 6)) return flush_then_write_rect(batch, pos, size, color);
    write_quad(batch, quad_rect_corners(pos, size), color);
}

// The matrix path of draw_quad, out of the fast path's way.
[[gnu::noinline, gnu::cold]] static void draw_quad_by_matrix(vec2 pos, vec2 size, vec4 color)
{
    mat4 transform = mat4Multiply(mat4Scale(size.x, size.y, 1.0f), mat4Translate(pos.x, pos.y, 0.0f));
    draw_quad_trans(transform, color);
}

void draw_quad(vec2 pos, vec2 size, vec4 color)
{
    // Input that is not finite goes through the matrix. Misuse is checked
    // on that branch too, here, so that its report names draw_quad.
    if (quad_batch != NULL && quad_rect_is_finite(pos, size)) {
        batch_draw_quad_rect(quad_batch, pos, size, color);
    } else {
        assert(quad_batch != NULL && "quad_batch is null, was setup_quads() called?");
        draw_quad_by_matrix(pos, size, color);
    }
}

void draw_quad_trans(mat4 transform, vec4 color)
{
    assert(quad_batch != NULL && "quad_batch is null, was setup_quads() called?");
    batch_draw_quad(quad_batch, transform, color);
}

void batch_draw_quad(RenderBatch* batch, mat4 transform, vec4 color)
{
    // Flush before the write would reach the end of the storage.
    if (batch_needs_flush_inline(batch, 6)) return flush_then_write_transformed(batch, transform, color);
    write_quad(batch, quad_transform_corners(transform), color);
}

}  // namespace vostrel
