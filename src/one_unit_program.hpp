// The one-texture path that the textured batch and the canvas share: a
// form of a batch's program that samples one unit only, made current for a
// draw whose quads all sample one texture, which llvmpipe shades without
// the per-fragment pick of a unit.
#pragma once

#include <cstdint>

#include "batch.hpp"
#include "texture_objects_internal.hpp"

namespace vostrel {

// The one-unit form of a program (its fragment text built with
// VOSTREL_ONE_UNIT defined), with no log line; 0 when it cannot be built.
uint32_t build_one_unit_program(const char* vertex_text, const char* fragment_text);

// The one-texture path of a batch, through its shader field. From a draw's
// first quad on, batch->shader is the one-unit form of program, so that the
// flush makes it current; the first quad with a texture other than unit 0's
// turns it back. Outside a draw it is program again. Each does nothing
// unless the batch draws with program and has a one-unit form.
// Inline, as the writers' common path calls them: as calls, the values
// living through them would be saved and restored around each quad.
inline void enter_one_unit_program(RenderBatch* batch, uint32_t program, uint32_t one_unit_program)
{
    if (one_unit_program != 0 && batch->shader == program) batch->shader = one_unit_program;
}

inline void leave_one_unit_program(RenderBatch* batch, uint32_t program, uint32_t one_unit_program)
{
    if (one_unit_program != 0 && batch->shader == one_unit_program) batch->shader = program;
}

// For a batch's flush callback, the flush's program current: when the
// one-unit form is current but the draw's units do not all hold one texture
// (another batch rebound one of them), makes program current for the draw
// instead; then sets batch->shader back to program.
void settle_one_unit_program(RenderBatch* batch, uint32_t program, uint32_t one_unit_program, bool one_texture);

// Before the bind of a draw's unit: the unit a quad took and its texture.
inline void note_unit_texture(RenderBatch* batch, uint32_t program, uint32_t one_unit_program, uint32_t unit,
                              Texture texture)
{
    if (unit == 0)
        enter_one_unit_program(batch, program, one_unit_program);
    else if (texture != unit_textures[0])
        leave_one_unit_program(batch, program, one_unit_program);
}

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
