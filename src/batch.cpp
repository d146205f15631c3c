#include "batch.hpp"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>

#include <glad/gl.h>

#include "batch_internal.hpp"
#include "gl_loaded.hpp"
#include "renderer_internal.hpp"

namespace vostrel {

BatchList batches = {};

// True while the blend mode takes premultiplied colour.
static bool colours_premultiplied = false;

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

void batch_add_colour_attrib(RenderBatch* batch, VertexAttrib attr)
{
    assert(attr.count == 4 &&
           ((attr.type == GL_FLOAT && attr.size == sizeof(float)) || (attr.type == GL_UNSIGNED_BYTE && attr.size == 1)) &&
           "batch_add_colour_attrib: a colour is four floats or four normalized bytes");
    assert(batch->layout.size < 32 && "batch_add_colour_attrib: only the first 32 attributes can be colours");
    batch->colour_attribs |= uint32_t{1} << batch->layout.size;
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

void set_batch_colours_premultiplied(bool premultiplied)
{
    colours_premultiplied = premultiplied;
}

// A colour of four floats times its alpha, in place. Colours are finite,
// but the product of two large ones can pass the largest float and reach
// the GPU as an infinity, which the shader can turn into NaN; the largest
// float gives the same output.
static void premultiply_float_colour(unsigned char* vertex)
{
    float c[4];
    memcpy(c, vertex, sizeof c);
    for (int i = 0; i < 3; i++) c[i] = std::clamp(c[i] * c[3], -FLT_MAX, FLT_MAX);
    memcpy(vertex, c, sizeof c);
}

// A colour of four normalized bytes: each rounded to the nearest byte.
static void premultiply_byte_colour(unsigned char* c)
{
    const unsigned a = c[3];
    for (int i = 0; i < 3; i++) c[i] = static_cast<unsigned char>((2u * c[i] * a + 255u) / 510u);
}

// Each colour attribute of every vertex times its alpha, in place.
static void premultiply_colours(RenderBatch* batch)
{
    size_t offset = 0;
    for (uint64_t i = 0; i < batch->layout.size; i++) {
        VertexAttrib attr = batch->layout.data[i];
        if (i < 32 && (batch->colour_attribs & (uint32_t{1} << i)) != 0) {
            auto* vertex = static_cast<unsigned char*>(batch->vertices) + offset;
            const bool bytes = attr.type == GL_UNSIGNED_BYTE;
            for (uint32_t v = 0; v < batch->vertex_count; v++, vertex += batch->vertex_size) {
                if (bytes)
                    premultiply_byte_colour(vertex);
                else
                    premultiply_float_colour(vertex);
            }
        }
        offset += static_cast<size_t>(attr.count) * attr.size;
    }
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
    if (colours_premultiplied && batch->colour_attribs != 0) premultiply_colours(batch);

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

void draw_pending_batches()
{
    for (uint64_t i = 0; i < batches.size; i++) {
        RenderBatch* batch = batches.data[i];
        if (batch->vertex_count > 0) flush_batch_in_frame(batch);
    }
}

void flush_pending_batches()
{
    for (uint64_t i = 0; i < batches.size; i++) {
        RenderBatch* batch = batches.data[i];
        if (batch->vertex_count > 0) flush_batch(batch);
    }
}

void release_batches(bool delete_gl_objects)
{
    for (uint64_t i = 0; i < batches.size; i++) {
        RenderBatch* batch = batches.data[i];
        if (delete_gl_objects) {
            glDeleteBuffers(1, &batch->vbo);
            if (batch->quad_indices != 0) glDeleteBuffers(1, &batch->quad_indices);
            glDeleteVertexArrays(1, &batch->vao);
            glDeleteProgram(batch->shader);
        }
        free(batch->vertices);
        tw_array_free(&batch->layout);
        free(batch->data);
        free(batch);
    }
    tw_array_free(&batches);
    colours_premultiplied = false;
}

}  // namespace vostrel
