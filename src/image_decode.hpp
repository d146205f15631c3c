// Image files held in memory, decoded to RGBA8. Internal to the library:
// load_texture reads the file, asks for the header, checks the size and
// hands over the pixel memory; the decoders live here.
//
// PNG goes through libpng, JPEG through libjpeg-turbo, GIF (its first
// frame) through giflib, raw PNM through the reader here; BMP and TGA
// through stb_image, compiled here with only those formats and with
// allocators that hand out zeroed memory.
//
// No decoder may make up pixels: a file that ends before the pixels its
// header declares, or whose compressed data stops before them, is refused.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vostrel {

enum ImageFormat { IMAGE_PNG, IMAGE_JPEG, IMAGE_BMP, IMAGE_GIF, IMAGE_PNM, IMAGE_TGA };

struct ImageHeader {
    ImageFormat format;
    // As the decoder will use them; may be zero, negative or huge in a bad
    // file, which the caller checks before it allocates any pixels.
    int64_t width;
    int64_t height;
    int channels;  // the file's own channel count, 1 to 4
};

// A failure reason is one short line; a buffer this large holds any.
static constexpr size_t IMAGE_REASON_SIZE = 200;

// The pixel limit load_texture holds images to (set_image_pixel_limit),
// kept here alone: a progressive JPEG may take 16 passes over that many
// pixels, its scans read times its width x height, before it is refused.
// DEFAULT_IMAGE_PIXEL_LIMIT until set.
static constexpr uint64_t IMAGE_DEFAULT_PIXEL_LIMIT = uint64_t{8192} * 8192;
void set_image_decode_pixel_limit(uint64_t pixels);
uint64_t image_decode_pixel_limit();

// Reads the header of the image in bytes. Returns false with the reason in
// reason (IMAGE_REASON_SIZE bytes) when the file is empty, of no known or
// of an unsupported format, or its header does not read.
bool read_image_header(const unsigned char* bytes, size_t size, ImageHeader* header, char* reason);

// Checks, from the header and the file's length alone, that the file can
// hold the pixels its header declares: the exact length of uncompressed
// BMP, TGA and PNM pixels, the least an RLE TGA can take, and a GIF's first
// frame decoded a row at a time to the end of its compressed stream, which
// must yield every pixel of the frame; and that a JPEG of several scans
// leaves room in the budget for its coefficients, which the decoder keeps
// beside the pixels (the two together within 4 bytes a pixel of the pixel
// limit). Returns false with the reason ("BMP file truncated", ...) when it
// cannot. Runs in time proportional to the file, before any pixel memory
// is taken.
bool image_file_holds_pixels(const unsigned char* bytes, size_t size, const ImageHeader& header, char* reason);

// Decodes the image whose header is header into rgba, width x height x 4
// bytes, top row first, and completes the header's channels where the
// header read could not tell them. Returns false with the reason when the
// pixels do not decode, do not have the header's size, or would need bytes
// past the end of the file (a decoder asking for them is refused, never
// given zeros); rgba may then hold part of the image.
bool decode_image(const unsigned char* bytes, size_t size, ImageHeader* header, unsigned char* rgba, char* reason);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
