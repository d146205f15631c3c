// What the drawing functions use of the batches and no program needs.
#pragma once

#include "batch.hpp"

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
