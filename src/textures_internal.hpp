// What the library's textured batches share of texture units and no
// program needs: the bindings they made, the one-texture path, and the
// texture objects and vertex layout they start from.
#pragma once

#include <cstdint>

#include <glad/gl.h>

#include "batch.hpp"
#include "tallow.hpp"
#include "textures.hpp"

// What the library keeps of each texture it made, indexed by the texture's
// name (drivers hand out small consecutive names).
struct TextureRecord {
    int width;
    int height;
    bool live;              // made and not destroyed
    bool destroyed;         // made, then destroyed, and not made again since
    bool of_render_target;  // a render target's, freed by destroy_render_target
};
extern tw_array<TextureRecord> texture_records;

// Whether id is a texture the library made and destroy_texture deleted,
// whose name no texture has taken since. Binding it would fail and leave
// the unit's previous texture to be drawn. Only then is the GL asked: a
// texture made outside the library may have been given the name again.
inline bool texture_was_destroyed(Texture id)
{
    return id < texture_records.size && texture_records.data[id].destroyed && glIsTexture(id) == GL_FALSE;
}

// Marks a live texture as a render target's, or no longer one:
// destroy_texture refuses a render target's texture.
void set_render_target_texture(Texture id, bool of_target);

// The units the library's batches bind, at most 32 (the samplers of their
// fragment shaders).
constexpr uint32_t LIBRARY_TEXTURE_UNITS = 32;

// The texture each unit was last given by the library.
extern Texture unit_textures[LIBRARY_TEXTURE_UNITS];

// glBindTextureUnit, remembered.
inline void bind_texture_unit(uint32_t unit, Texture texture)
{
    unit_textures[unit % LIBRARY_TEXTURE_UNITS] = texture;
    glBindTextureUnit(unit, texture);
}

// The one-unit form of a program (its fragment text built with
// VOSTREL_ONE_UNIT defined), with no log line; 0 when it cannot be built.
uint32_t build_one_unit_program(const char* vertex_text, const char* fragment_text);

// The one-texture path of a batch, through its shader field. From a draw's
// first quad on, batch->shader is the one-unit form of program, so that the
// flush makes it current; the first quad with a texture other than unit 0's
// turns it back. Outside a draw it is program again. Each does nothing
// unless the batch draws with program and has a one-unit form.
// Inline, as the writers' common path calls them: as calls, the values
// living through them cost six register saves per quad.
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

// A new RGBA8 texture of width x height texels, transparent black, filtered
// by nearest texel and known to texture_size and destroy_texture like every
// other; no log line. The size is checked by the caller.
Texture create_blank_texture(int width, int height);

// A new texture object as the library's textures start: clamped at its
// edges, filter (GL_LINEAR or GL_NEAREST) for both minifying and
// magnifying; no storage yet, not known to texture_size.
GLuint create_texture_object(GLint filter);

// The vertex layout of TextureQuadVertex (position, tint, texcoord,
// texture id) added to a batch and bound.
void bind_texture_quad_attribs(RenderBatch* batch);
