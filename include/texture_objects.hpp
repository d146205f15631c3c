// Texture objects: images decoded into RGBA8 textures or made from pixels
// in memory, reloaded from files, their filters, sizes and deletion. The
// textured batch (textures.hpp) and the canvas draw them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vmath.hpp"

namespace vostrel {

using Texture = uint32_t;

// The most pixels (width x height) an image loaded by load_texture may
// have: 8192 x 8192 unless set. A larger image is refused from its header,
// before its pixels take any memory; the limit also caps the size of the
// file read, the work of a progressive JPEG (16 passes over the limit's
// pixels) and the memory of a decode: the RGBA pixels and the coefficients
// a JPEG of several scans keeps fit 4 bytes a pixel of the limit together.
// GL_MAX_TEXTURE_SIZE still bounds each side. create_texture is not
// affected: its pixels are already in memory.
static constexpr uint64_t DEFAULT_IMAGE_PIXEL_LIMIT = uint64_t{8192} * 8192;
void set_image_pixel_limit(uint64_t pixels);

// A new RGBA8 texture of width x height texels from tightly packed rows of
// 4 bytes a texel, top row first, made as load_texture makes its textures.
// Ends the process if the size is not positive or too large for a texture,
// or rgba is null.
Texture create_texture(int width, int height, const unsigned char* rgba);

// An image file's bytes held in memory (from a game's own archive, say),
// decoded into a new texture as load_texture decodes a file, with every
// check it makes; its lines name "memory" for the file. Ends the process
// as load_texture does, or if bytes is null.
Texture load_texture_from_memory(const unsigned char* bytes, size_t size);

// The reporting forms of load_texture and load_texture_from_memory, for an
// image a game can do without: true with the new texture in *out, or
// false with the reason the failure line gives written to error
// (error_size bytes, cut to fit; may be null) and *out 0. The failure line
// is printed as the fatal form prints it, with 0 for the texture's number
// (no texture name is taken for a refused image, and no memory kept), and
// the process goes on. Every check is the same: truncation, the pixel
// limit, bounded work.
bool try_load_texture(const char* path, Texture* out, char* error, size_t error_size);
bool try_load_texture_from_memory(const unsigned char* bytes, size_t size, Texture* out, char* error,
                                  size_t error_size);

// Replaces the texture's pixels with the image file at path, decoded with
// every check load_texture makes, for art changed while the game runs. The
// texture keeps its name, so the program's Texture value draws the new
// image from the next quad on; texture_size and texture_region follow the
// new size; the filter is kept. Quads of every batch not yet drawn are
// drawn first, with the old pixels. True on success, with its line; on a
// refused file, false with the reason written to error as
// try_load_texture writes it and the failure line printed with the
// texture's number, the old pixels and size kept, and the process goes on.
// A reload to another size moves the pixels to new storage (a texture's
// storage has one size for its life) while the texture's first storage
// stays allocated until destroy_texture, which keeps the name from being
// given to another texture: one image of the first size more, per texture
// reloaded to another size. A destroyed or never-made texture, and a
// render target's, fail an assertion naming reload_texture.
bool reload_texture(Texture id, const char* path, char* error, size_t error_size);

// How a texture is sampled when drawn larger or smaller than its texels.
enum TextureFilter {
    TEXTURE_FILTER_LINEAR,   // blends neighbouring texels: the default
    TEXTURE_FILTER_NEAREST,  // the nearest texel: crisp pixel art
};

// Sets both the minifying and the magnifying filter. Quads of every batch
// not yet drawn are drawn first, with the filter they were drawn with.
void set_texture_filter(Texture id, int filter);

// Width and height in texels, as the texture was made; no GL query.
vec2 texture_size(Texture id);

// Deletes the texture. Quads of every batch not yet drawn are drawn first,
// so nothing already drawn disappears. The id is not valid after this:
// texture_size, set_texture_filter, destroy_texture and every call that
// draws a texture (the textured batch's and the canvas's sprites) fail an
// assertion naming the call, until a new texture is given the same name. A
// render target's texture is freed by destroy_render_target alone:
// destroy_texture fails an assertion on it.
void destroy_texture(Texture id);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
