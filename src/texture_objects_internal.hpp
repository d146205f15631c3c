// What the library's batches and fonts use of the texture objects and no
// program needs: making them, filling them, and the units they are bound to.
#pragma once

#include <cstddef>
#include <cstdint>

#include <glad/gl.h>

#include "image_decode.hpp"
#include "tallow.hpp"
#include "texture_objects.hpp"

namespace vostrel {

// A new texture object as the library's textures start: clamped at its
// edges, filter (GL_LINEAR or GL_NEAREST) for both minifying and
// magnifying; no storage yet, not known to texture_size.
GLuint create_texture_object(GLint filter);

// One level of RGBA8 storage, filled once from rows top row first, and the
// texture known to texture_size and destroy_texture from then on.
void upload_texture(GLuint id, int width, int height, const unsigned char* rgba);

// A new RGBA8 texture of width x height texels, transparent black, filtered
// by nearest texel and known to texture_size and destroy_texture like every
// other; no log line. The size is checked by the caller.
Texture create_blank_texture(int width, int height);

// The log line of a texture that cannot be made, then the end of the
// process with status 255.
[[noreturn]] void texture_load_failed(GLuint id, const char* path, const char* reason);

// Reads and decodes the image file at path into RGBA pixels, top row
// first, within GL_MAX_TEXTURE_SIZE and the pixel limit. Returns null with
// the header in *header and the pixels in *rgba (the caller frees them),
// or the reason to refuse the file, written to reason (IMAGE_REASON_SIZE
// bytes) where it has values.
const char* load_image_pixels(const char* path, ImageHeader* header, unsigned char** rgba, char* reason);

// The same checks and decode for an image file's bytes in memory (null
// bytes refused too), the file-size cap included.
const char* image_pixels_from_memory(const unsigned char* bytes, size_t size, ImageHeader* header,
                                     unsigned char** rgba, char* reason);

// Decoded pixels (freed here) uploaded into texture id, its success line
// logged with source for the file's name.
Texture finish_loaded_texture(GLuint id, const char* source, const ImageHeader& header, unsigned char* rgba);

// What the library keeps of each texture it made, indexed by the texture's
// name (drivers hand out small consecutive names).
struct TextureRecord {
    int width;
    int height;
    bool live;              // made and not destroyed
    bool destroyed;         // made, then destroyed, and not made again since
    bool of_render_target;  // a render target's, freed by destroy_render_target
    GLint filter;           // GL_LINEAR or GL_NEAREST, for the storage a reload makes
    // The GL object drawn for the name: the name's own object, or the one a
    // reload to another size filled (storage cannot change size). Every
    // record, made or not, holds one: a name the library did not make is
    // its own object.
    GLuint object;
};
extern tw_array<TextureRecord> texture_records;

// The GL object to bind for a texture: what the program holds is the name
// it was given, while its pixels may have moved to another object.
inline GLuint texture_object(Texture id)
{
    return id < texture_records.size ? texture_records.data[id].object : id;
}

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

// For the release of the renderer: every texture known to texture_size
// forgotten, and deleted when delete_gl_objects; the units hold none.
void release_texture_objects(bool delete_gl_objects);

// The units the library's batches bind, at most 32 (the samplers of their
// fragment shaders).
constexpr uint32_t LIBRARY_TEXTURE_UNITS = 32;

// The texture each unit was last given by the library.
extern Texture unit_textures[LIBRARY_TEXTURE_UNITS];

// glBindTextureUnit of the texture's object, the texture remembered.
inline void bind_texture_unit(uint32_t unit, Texture texture)
{
    unit_textures[unit % LIBRARY_TEXTURE_UNITS] = texture;
    glBindTextureUnit(unit, texture_object(texture));
}

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
