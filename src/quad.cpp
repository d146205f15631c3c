#include "quad.hpp"

#include <cassert>

#include <glad/gl.h>

#include "shaders.hpp"

RenderBatch* quad_batch = nullptr;

const vec3 quad_vertex_positions[6] = {
    {-0.5f, 0.5f, 0.0f}, {-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f},
    {-0.5f, 0.5f, 0.0f}, {0.5f, -0.5f, 0.0f},  {0.5f, 0.5f, 0.0f},
};

void setup_quads()
{
    quad_batch = create_quad_batch();
}

RenderBatch* create_quad_batch()
{
    RenderBatch* batch = create_batch(sizeof(QuadVertex), 2500);

    // Fragment first, so its log lines come first.
    uint32_t fragment = compile_shader("assets/quad.frag", GL_FRAGMENT_SHADER);
    uint32_t vertex = compile_shader("assets/quad.vert", GL_VERTEX_SHADER);
    batch->shader = load_shader_program(vertex, fragment, 0u);

    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 3});  // Position
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 4});  // Color
    batch_bind_attribs(batch);
    return batch;
}

void draw_quad(vec2 pos, vec2 size, vec4 color)
{
    mat4 transform = mat4Multiply(mat4Scale(size.x, size.y, 1.0f), mat4Translate(pos.x, pos.y, 0.0f));
    draw_quad_trans(transform, color);
}

void draw_quad_trans(mat4 transform, vec4 color)
{
    assert(quad_batch != NULL && "quad_batch is null, was setup_quads() called?");
    batch_draw_quad(quad_batch, transform, color);
}

void batch_draw_quad(RenderBatch* batch, mat4 transform, vec4 color)
{
    // Flush before the write would reach the end of the storage.
    if (batch_needs_flush(batch, 6)) flush_batch(batch);

    auto* vertex = static_cast<QuadVertex*>(batch->vertex_ptr);
    for (int i = 0; i < 6; i++) {
        vertex[i].Position = vec3Transform(quad_vertex_positions[i], transform);
        vertex[i].Color = color;
    }
    batch->vertex_ptr = vertex + 6;
    batch->vertex_count += 6;
}
