// What the drawing functions use of the batches and no program needs.
#pragma once

#include "batch.hpp"

// The flush a drawing function makes when the batch is full or out of
// texture units: flush_batch without its closing unbinds, so the batch's
// program and vertex array stay bound for the writes and flushes that follow
// in the same frame. flush() and flush_batch() still unbind.
void flush_batch_in_frame(RenderBatch* batch);
