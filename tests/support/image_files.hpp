// Image files made in memory, for the tests and the benchmarks of image
// loading: good files of every format the library reads, from given
// pixels, and crafted files that cost a decoder the most for their size.
// Pixels are RGBA8 rows, top row first, width x height x 4 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Rgba = std::vector<uint8_t>;

// The CRC-32 of PNG chunks (and zlib, gzip): polynomial 0xEDB88320.
uint32_t crc32_of(const std::string& bytes);

// A pattern that differs from texel to texel and channel to channel, with
// opaque alpha unless alpha is asked for.
Rgba pattern_pixels(int width, int height, bool alpha);

std::string png_file(int width, int height, const Rgba& rgba);
// Greyscale of 8 bits from the red channel.
std::string grey_png_file(int width, int height, const Rgba& rgba);
std::string bmp_file(int width, int height, const Rgba& rgba);  // 24 bits, bottom row first
// Uncompressed (type 2) or run-length encoded (type 10), 32 bits with alpha.
std::string tga_file(int width, int height, const Rgba& rgba, bool run_length);
// Raw PGM (1 channel, the red one) or PPM (3 channels) with samples of
// max_value, each channel's byte v stored as v * max_value / 255 rounded
// down (two bytes, most significant first, above 255).
std::string pnm_file(int width, int height, const Rgba& rgba, int channels, int max_value);
// GIF89a of one frame, its palette the image's distinct colours (at most
// 256; alpha ignored), LZW codes of 9 bits with a clear code every 250.
std::string gif_file(int width, int height, const Rgba& rgba);
// GIF89a of one frame from colour indices (rows top first, as shown), a
// palette of 2^depth colours (palette_rgb padded with black), 9-bit literal
// codes with a clear code every 250: the palette global, or local to the
// frame behind a global one of other colours; transparent (unless -1) in a
// graphic control block; the rows stored interlaced or in order.
struct GifLayout {
    bool local_palette = false;
    int transparent = -1;
    bool interlaced = false;
};
std::string gif_of_indices(int width, int height, const std::vector<uint8_t>& indices,
                           const std::vector<uint8_t>& palette_rgb, int depth, GifLayout layout);
// Baseline or progressive JPEG of 3 components through libjpeg-turbo.
std::string jpeg_file(int width, int height, const Rgba& rgba, bool progressive, int quality);

// ---- Crafted worst cases: the most pixels, or the most work, per byte ----

// 1-bit greyscale of one colour, optionally Adam7-interlaced, deflated.
std::string flat_bilevel_png(int width, int height, bool interlaced);
// 8-bit greyscale of one colour, deflated.
std::string flat_grey_png(int width, int height);
// One colour, arithmetic coded (a flat image costs it almost no bytes):
// baseline of 3 components, or progressive greyscale of scans scans (a DC
// scan, then one AC coefficient a scan).
std::string flat_arithmetic_jpeg(int width, int height, bool progressive, int scans, int components);
// One colour, sequential (not progressive) with each of its 3 components
// in a scan of its own, arithmetic coded.
std::string flat_multi_scan_jpeg(int width, int height);
// One colour, the LZW stream at the most pixels a code: each code the
// longest string so far, then the longest again until the table is full.
std::string flat_gif(int width, int height);
// 8-bit greyscale, run-length encoded in runs of 128.
std::string flat_rle_tga(int width, int height);
// 1-bit with a palette of two colours.
std::string bilevel_bmp(int width, int height);
// Raw PGM of 8 bits.
std::string grey_pgm(int width, int height);
