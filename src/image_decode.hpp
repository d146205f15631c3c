// Image files held in memory, decoded to RGBA8. Internal to the library:
// load_texture reads the file, asks for the header, checks the size and
// hands over the pixel memory; the decoders live here.
//
// PNG goes through libpng, JPEG through libjpeg-turbo; BMP, GIF, PNM and
// TGA through stb_image, compiled here with only those formats and with
// allocators that hand out zeroed memory.
#pragma once

#include <cstddef>
#include <cstdint>

enum ImageFormat { IMAGE_PNG, IMAGE_JPEG, IMAGE_STB };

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

// Reads the header of the image in bytes. Returns false with the reason in
// reason (IMAGE_REASON_SIZE bytes) when the file is empty, of no known or
// of an unsupported format, or its header does not read.
bool read_image_header(const unsigned char* bytes, size_t size, ImageHeader* header, char* reason);

// Decodes the image whose header is header into rgba, width x height x 4
// bytes, top row first, and completes the header's channels where the
// header read could not tell them. Returns false with the reason when the
// pixels do not decode or do not have the header's size; rgba may then
// hold part of the image.
bool decode_image(const unsigned char* bytes, size_t size, ImageHeader* header, unsigned char* rgba, char* reason);
