// Render batches: vertices of one kind of drawable collected on the CPU and
// sent to the GPU in one upload and one draw call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tallow.hpp"
#include "vertex.hpp"

namespace vostrel {

struct BatchStats {
    uint32_t draw_calls;
    uint32_t total_verts;
};

struct RenderBatch {
    uint32_t vbo;
    uint32_t vao;
    uint32_t shader;
    void* vertices;      // vertex_size * max_vertices bytes, never moved
    void* vertex_ptr;    // where the next vertex is written
    size_t vertex_size;
    uint32_t vertex_count;
    uint32_t max_vertices;
    VertexLayout layout;
    BatchStats stats;
    void* data;                              // user data of the batch's kind
    void (*flush_callback)(RenderBatch* batch);  // runs on every flush, before the upload
    // 0, or the static element buffer (held by vao) that batch_index_quads
    // made: the batch then draws every four vertices as a quad.
    uint32_t quad_indices;
    // Bit i set: attribute i is a plain colour of four floats, which the
    // blend modes that take premultiplied colour multiply by its alpha at
    // the upload. Set by batch_add_colour_attrib.
    uint32_t colour_attribs;
};

using BatchList = tw_array<RenderBatch*>;

// Every batch ever created, in creation order.
extern BatchList batches;

RenderBatch* create_batch(size_t vert_size, uint32_t max_verts);
void batch_add_attrib(RenderBatch* batch, VertexAttrib attr);
// batch_add_attrib for a colour of four floats (red, green, blue, alpha),
// as the drawing functions take it: under BLEND_MULTIPLY and
// BLEND_PREMULTIPLIED each flush multiplies its red, green and blue by its
// alpha before the upload. At most 32 attributes are marked so.
void batch_add_colour_attrib(RenderBatch* batch, VertexAttrib attr);
void batch_bind_attribs(RenderBatch* batch);
bool batch_needs_flush(RenderBatch* batch, uint32_t vertex_add);
void flush_batch(RenderBatch* batch);
void flush();

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
