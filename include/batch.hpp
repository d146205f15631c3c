// Render batches: vertices of one kind of drawable collected on the CPU and
// sent to the GPU in one upload and one draw call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tallow.hpp"
#include "vertex.hpp"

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
};

using BatchList = tw_array<RenderBatch*>;

// Every batch ever created, in creation order.
extern BatchList batches;

RenderBatch* create_batch(size_t vert_size, uint32_t max_verts);
void batch_add_attrib(RenderBatch* batch, VertexAttrib attr);
void batch_bind_attribs(RenderBatch* batch);
bool batch_needs_flush(RenderBatch* batch, uint32_t vertex_add);
void flush_batch(RenderBatch* batch);
void flush();
