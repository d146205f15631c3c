/*
 * Builds a program's one-texture form by adding a define to its fragment text, and undoes its
 * selection at flush.
 */
#include "one_unit_program.hpp"

#include <glad/gl.h>

#include "shaders_internal.hpp"
#include "tallow.hpp"

namespace vostrel {

uint32_t build_one_unit_program(const char* vertex_text, const char* fragment_text)
{
    tw_string one_unit_text = {};
    uint32_t program = 0;
    if (define_after_version(fragment_text, "VOSTREL_ONE_UNIT", &one_unit_text))
        program = build_program_quietly(vertex_text, one_unit_text.data);
    tw_array_free(&one_unit_text);
    return program;
}

void settle_one_unit_program(RenderBatch* batch, uint32_t program, uint32_t one_unit_program, bool one_texture)
{
    if (one_unit_program == 0 || batch->shader != one_unit_program) return;
    // The flush has already made the one-unit form current, so resetting the field alone would not
    // change this draw.
    if (!one_texture) glUseProgram(program);
    batch->shader = program;
}

}  // namespace vostrel
