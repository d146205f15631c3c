#include "batch.hpp"

#include <cstdlib>
#include <cstring>

#include <glad/gl.h>

#include "batch_internal.hpp"
#include "draw_state_internal.hpp"
#include "gl_loaded.hpp"
#include "renderer_internal.hpp"

BatchList batches = {};

RenderBatch* create_batch(size_t vert_size, uint32_t max_verts)
{
    assert_gl_loaded();
    auto* batch = static_cast<RenderBatch*>(tw_calloc(1, sizeof(RenderBatch)));
    // Registered before any GL call, so batches stays in creation order.
    tw_array_push(&batches, batch);

    glCreateBuffers(1, &batch->vbo);
    glCreateVertexArrays(1, &batch->vao);

    batch->vertex_size = vert_size;
    batch->max_vertices = max_verts;
    batch->vertices = tw_calloc(max_verts, vert_size);
    batch->vertex_ptr = batch->vertices;

    // Immutable storage, refilled by glNamedBufferSubData on every flush.
    glNamedBufferStorage(batch->vbo, static_cast<GLsizeiptr>(vert_size * max_verts), nullptr,
                         GL_DYNAMIC_STORAGE_BIT);
    return batch;
}

void batch_add_attrib(RenderBatch* batch, VertexAttrib attr)
{
    tw_array_push(&batch->layout, attr);
}

void batch_bind_attribs(RenderBatch* batch)
{
    assert_gl_loaded();
    size_t offset = 0;
    for (uint64_t i = 0; i < batch->layout.size; i++) {
        VertexAttrib attr = batch->layout.data[i];
        GLuint location = static_cast<GLuint>(i);
        glEnableVertexArrayAttrib(batch->vao, location);
        glVertexArrayAttribFormat(batch->vao, location, attr.count, static_cast<GLenum>(attr.type),
                                  GL_FALSE, static_cast<GLuint>(offset));
        glVertexArrayAttribBinding(batch->vao, location, 0);
        offset += static_cast<size_t>(attr.count) * attr.size;
    }
    // The stride is what the layout adds up to, not vertex_size.
    glVertexArrayVertexBuffer(batch->vao, 0, batch->vbo, 0, static_cast<GLsizei>(offset));
}

// 16-bit indices while they reach every vertex: half the bytes to fetch.
static GLenum quad_index_type(const RenderBatch* batch)
{
    return batch->max_vertices <= 65536 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
}

template <typename Index>
static void fill_quad_indices(Index* out, uint32_t quads)
{
    for (uint32_t q = 0; q < quads; q++) {
        const Index first = static_cast<Index>(4 * q);
        const Index quad[6] = {first, static_cast<Index>(first + 1), static_cast<Index>(first + 2),
                               first, static_cast<Index>(first + 2), static_cast<Index>(first + 3)};
        memcpy(out + 6 * q, quad, sizeof quad);
    }
}

void batch_index_quads(RenderBatch* batch)
{
    assert_gl_loaded();
    const uint32_t quads = batch->max_vertices / 4;
    const GLenum type = quad_index_type(batch);
    const size_t index_size = type == GL_UNSIGNED_SHORT ? sizeof(uint16_t) : sizeof(uint32_t);
    void* indices = tw_calloc(static_cast<size_t>(quads) * 6, index_size);
    if (type == GL_UNSIGNED_SHORT)
        fill_quad_indices(static_cast<uint16_t*>(indices), quads);
    else
        fill_quad_indices(static_cast<uint32_t*>(indices), quads);
    glCreateBuffers(1, &batch->quad_indices);
    // Immutable and never written again.
    glNamedBufferStorage(batch->quad_indices, static_cast<GLsizeiptr>(quads * 6 * index_size), indices, 0);
    free(indices);
    glVertexArrayElementBuffer(batch->vao, batch->quad_indices);
}

bool batch_needs_flush(RenderBatch* batch, uint32_t vertex_add)
{
    uint32_t count = batch->vertex_count + vertex_add;
    // >= rather than >: a batch flushed through this test never holds
    // exactly max_vertices vertices.
    return static_cast<uint64_t>(count) * batch->vertex_size >=
           static_cast<uint64_t>(batch->max_vertices) * batch->vertex_size;
}

// Every flush makes its program current and binds its vertex array, so an
// application's own program or vertex array, bound since, never reaches our
// draw; binding what is bound already costs the driver nothing.
void flush_batch_in_frame(RenderBatch* batch)
{
    batch->stats.total_verts += batch->vertex_count;
    glUseProgram(batch->shader);

    // The callback runs with the program current and the vertices still in
    // place, so what it sets applies to this draw.
    if (batch->flush_callback != nullptr) batch->flush_callback(batch);
    if (vertex_colours_premultiplied) premultiply_vertex_colours(batch);

    glNamedBufferSubData(batch->vbo, 0,
                         static_cast<GLsizeiptr>(batch->vertex_count * batch->vertex_size),
                         batch->vertices);
    if (batch->quad_indices != 0)
        renderer_draw_indexed_keeping_bound(batch->vao, static_cast<int>(batch->vertex_count / 4 * 6),
                                            quad_index_type(batch));
    else
        renderer_draw_keeping_bound(batch->vao, static_cast<int>(batch->vertex_count));

    batch->vertex_count = 0;
    batch->vertex_ptr = batch->vertices;
    batch->stats.draw_calls++;
}

void flush_batch(RenderBatch* batch)
{
    flush_batch_in_frame(batch);
    // Nothing of ours stays bound after a flush the program asked for.
    glBindVertexArray(0);
    glUseProgram(0);
}

void flush()
{
    assert_gl_loaded();
    for (uint64_t i = 0; i < batches.size; i++) {
        RenderBatch* batch = batches.data[i];
        batch->stats = {};
        flush_batch(batch);
    }
}
