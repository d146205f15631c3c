// What the drawing functions use of the batches and no program needs.
#pragma once

#include "batch.hpp"

namespace vostrel {

// The flush a drawing function makes when the batch is full or out of
// texture units: flush_batch without its closing unbinds, so the batch's
// program and vertex array stay bound for the writes and flushes that follow
// in the same frame. flush() and flush_batch() still unbind.
void flush_batch_in_frame(RenderBatch* batch);

// Makes the batch draw its vertices four at a time as quads (corners 0, 1,
// 2 and 0, 2, 3) through one static element buffer as large as its
// storage, made here once and held by its vertex array; each flush then
// draws vertex_count / 4 quads with glDrawElements. Four vertices a quad
// instead of six: a third less to write, upload and transform.
void batch_index_quads(RenderBatch* batch);

// Draws every batch that holds vertices, in creation order, as
// flush_batch_in_frame does: what a change to the state the batches are
// drawn under does first, so that every vertex is drawn under the state it
// was submitted under. Empty batches are left alone.
void draw_pending_batches();

// draw_pending_batches with flush_batch's closing unbinds: for a change
// made outside a frame as well as inside one (a texture's filter or its
// deletion).
void flush_pending_batches();

// Whether the flushes from now on multiply the colour attributes of each
// vertex by their alpha (batch_add_colour_attrib): set by the draw state
// under the blend modes that take premultiplied colour, after it has
// drawn what the batches hold.
void set_batch_colours_premultiplied(bool premultiplied);

// For the release of the renderer, after each kind of batch has released
// what its data holds: every batch freed with its vertices, layout and
// data, and with its buffer, vertex array and program when
// delete_gl_objects; the registry empty.
void release_batches(bool delete_gl_objects);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
