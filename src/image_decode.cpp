#include "image_decode.hpp"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <gif_lib.h>
#include <png.h>

// stb_image for BMP and TGA. Its decoders leave parts of some malformed images unwritten; every block it
// allocates, and every byte a reallocation adds, starts as zero, so such
// pixels come out black, never as earlier memory.
static void* stb_zeroed_malloc(size_t size)
{
    return calloc(1, size);
}

// None of the enabled readers reallocates (stb_image's inflater serves
// only its PNG reader, its GIF loader is not compiled); zeroed all the
// same, for the day one does.
[[maybe_unused]] static void* stb_zeroed_realloc(void* block, size_t old_size, size_t new_size)
{
    auto* grown = static_cast<unsigned char*>(realloc(block, new_size));
    if (grown != nullptr && new_size > old_size) memset(grown + old_size, 0, new_size - old_size);
    return grown;
}

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_MALLOC(size) stb_zeroed_malloc(size)
#define STBI_REALLOC_SIZED(block, old_size, new_size) stb_zeroed_realloc(block, old_size, new_size)
#define STBI_FREE(block) free(block)
#include <stb_image.h>

namespace vostrel {

static bool failed(char* reason, const char* text)
{
    snprintf(reason, IMAGE_REASON_SIZE, "%s", text);
    return false;
}

static bool starts_with(const unsigned char* bytes, size_t size, const char* magic, size_t length)
{
    return size >= length && memcmp(bytes, magic, length) == 0;
}

// Past the end of the file, zeros, as stb_image reads them.
static uint32_t little_endian(const unsigned char* bytes, size_t size, size_t at, size_t count)
{
    uint32_t value = 0;
    for (size_t i = count; i-- > 0;) value = value << 8 | (at + i < size ? bytes[at + i] : 0u);
    return value;
}

// ---- PNG ----

struct PngInput {
    const unsigned char* bytes;
    size_t size;
    size_t at;
    char* reason;
    jmp_buf failure;
};

static void png_read_memory(png_structp png, png_bytep out, size_t count)
{
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (count > input->size - input->at) png_error(png, "PNG file is truncated");
    memcpy(out, input->bytes + input->at, count);
    input->at += count;
}

[[noreturn]] static void png_failed(png_structp png, png_const_charp message)
{
    auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
    snprintf(input->reason, IMAGE_REASON_SIZE, "%s", message);
    longjmp(input->failure, 1);
}

static void png_warned(png_structp, png_const_charp) {}

// The channels stb_image reported for the same file: palette as RGB, and a
// transparency chunk adds alpha.
static int png_file_channels(png_structp png, png_infop info)
{
    int type = png_get_color_type(png, info);
    int channels = (type & PNG_COLOR_MASK_COLOR) ? 3 : 1;
    if ((type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS)) channels++;
    return channels;
}

// Each row of rgba starts with the row's palette indices, a byte each;
// once all are checked, they become the palette's colours in place, from
// the row's end, so that no index is overwritten before it is read. The transparency chunk gives
// the alpha of the colours it covers. libpng would expand an index past the
// palette to black: such a pixel refuses the file instead.
static void png_look_up_palette(png_structp png, png_infop info, unsigned char* rgba, int64_t width, int64_t height)
{
    png_colorp colours = nullptr;
    int colour_count = 0;
    png_get_PLTE(png, info, &colours, &colour_count);
    png_bytep alphas = nullptr;
    int alpha_count = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alphas, &alpha_count, nullptr);
    unsigned char table[256][4] = {};
    for (int i = 0; i < std::min(colour_count, 256); i++) {
        table[i][0] = colours[i].red;
        table[i][1] = colours[i].green;
        table[i][2] = colours[i].blue;
        table[i][3] = i < alpha_count ? alphas[i] : 255;
    }
    for (int64_t y = 0; y < height; y++) {
        unsigned char* row = rgba + static_cast<size_t>(y * width) * 4;
        for (int64_t x = 0; x < width; x++) {
            if (row[x] < colour_count) continue;
            char text[IMAGE_REASON_SIZE];
            snprintf(text, sizeof text, "PNG pixel of palette index %d, past the %d colours of its palette", row[x],
                     colour_count);
            png_error(png, text);
        }
        for (int64_t x = width; x-- > 0;) memcpy(row + x * 4, table[row[x]], 4);
    }
}

// Runs the header read, and with rgba the decode, in one libpng reader.
// Nothing here has a destructor: libpng leaves through longjmp.
static bool png_run(const unsigned char* bytes, size_t size, ImageHeader* header, unsigned char* rgba, char* reason)
{
    PngInput input = {bytes, size, 0, reason, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, png_failed, png_warned);
    if (png == nullptr) return failed(reason, "out of memory");
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return failed(reason, "out of memory");
    }
    if (setjmp(input.failure)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &input, png_read_memory);
    // Every chunk's CRC is checked; the zlib stream's own Adler-32 over
    // the same data is not, as the decoder before did not: the CRCs guard
    // it already, and it would add to every decode.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(png, info);
    if (rgba == nullptr) {
        header->width = png_get_image_width(png, info);
        header->height = png_get_image_height(png, info);
        header->channels = png_file_channels(png, info);
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    if (png_get_image_width(png, info) != header->width || png_get_image_height(png, info) != header->height)
        png_error(png, "image size differs from its header");
    header->channels = png_file_channels(png, info);
    const bool indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    if (indexed) {
        // Indices of a byte each, looked up by png_look_up_palette.
        png_set_packing(png);
    } else {
        // Low bit depths to 8 bits, transparency to alpha, 16 bits to their
        // high byte, grey to RGB, and opaque alpha where none.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    auto stride = static_cast<size_t>(header->width) * 4;
    if (png_get_rowbytes(png, info) != (indexed ? stride / 4 : stride)) png_error(png, "unexpected row size");
    // Each pass of an interlaced image adds its pixels to the rows the
    // earlier passes wrote.
    for (int pass = 0; pass < passes; pass++)
        for (int64_t y = 0; y < header->height; y++) png_read_row(png, rgba + static_cast<size_t>(y) * stride, nullptr);
    if (indexed) png_look_up_palette(png, info, rgba, header->width, header->height);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- JPEG ----

// Progressive files may hold any number of scans, each a pass over the
// whole image, so a small file of thousands of them makes a long decode
// of little data. Real encoders write at most a few dozen. The count alone does not bound the
// work, which grows with the area: the scans read so far times the image's
// pixels is bounded too, at 16 full passes over an image of the pixel
// limit (at the default, 16 over 8192 x 8192, 64 over 4096 x 4096), far
// above what a common encoder writes.
static constexpr int JPEG_MAX_SCANS = 500;
static constexpr uint64_t JPEG_PASSES_OF_THE_LIMIT = 16;
// What libjpeg takes besides its coefficients: tables and a few rows of
// samples, under 2 MiB at the widest image.
static constexpr uint64_t JPEG_ROW_BUFFER_ROOM = 16 * 1024 * 1024;
// The pixel limit, whose RGBA bytes are the budget of a decode.
static uint64_t pixel_limit = IMAGE_DEFAULT_PIXEL_LIMIT;

void set_image_decode_pixel_limit(uint64_t pixels)
{
    pixel_limit = pixels;
}

uint64_t image_decode_pixel_limit()
{
    return pixel_limit;
}

static uint64_t jpeg_max_scan_pixels()
{
    bool overflows = pixel_limit > UINT64_MAX / JPEG_PASSES_OF_THE_LIMIT;
    return overflows ? UINT64_MAX : JPEG_PASSES_OF_THE_LIMIT * pixel_limit;
}

// The bytes of RGBA of the pixel limit, capped where they would overflow.
static uint64_t decode_budget_bytes()
{
    return pixel_limit > UINT64_MAX / 4 ? UINT64_MAX : pixel_limit * 4;
}

struct JpegErrors {
    jpeg_error_mgr manager;
    char* reason;
    jmp_buf failure;
};

[[noreturn]] static void jpeg_refused(j_common_ptr jpeg, const char* text)
{
    auto* errors = reinterpret_cast<JpegErrors*>(jpeg->err);
    snprintf(errors->reason, IMAGE_REASON_SIZE, "%s", text);
    longjmp(errors->failure, 1);
}

[[noreturn]] static void jpeg_failed(j_common_ptr jpeg)
{
    char message[JMSG_LENGTH_MAX];
    (*jpeg->err->format_message)(jpeg, message);
    jpeg_refused(jpeg, message);
}

// libjpeg-turbo reports data that ends early, and corrupt data, as
// warnings, and goes on with made-up coefficients (an end marker at the
// end of the data, zeros for what a damaged segment lacks): every warning
// refuses the file, except those about metadata alone (an unknown JFIF
// version, an unknown Adobe transform, a bad ICC profile chunk), which
// leave the pixels whole. Trace messages (level >= 0) are ignored.
static void jpeg_message(j_common_ptr jpeg, int level)
{
    if (level >= 0) return;
    int code = jpeg->err->msg_code;
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC) return;
    if (code == JWRN_JPEG_EOF) jpeg_refused(jpeg, "JPEG data ends early");
    jpeg_failed(jpeg);
}

static void jpeg_count_scans(j_common_ptr jpeg)
{
    auto* decoder = reinterpret_cast<j_decompress_ptr>(jpeg);
    char text[IMAGE_REASON_SIZE];
    if (decoder->input_scan_number > JPEG_MAX_SCANS) {
        snprintf(text, sizeof text, "JPEG has more than %d scans", JPEG_MAX_SCANS);
        jpeg_refused(jpeg, text);
    }
    uint64_t area = uint64_t{decoder->image_width} * decoder->image_height;
    if (static_cast<uint64_t>(decoder->input_scan_number) * area > jpeg_max_scan_pixels()) {
        snprintf(text, sizeof text, "JPEG has %d scans of %llu pixels, more than %llu scan pixels",
                 decoder->input_scan_number, static_cast<unsigned long long>(area),
                 static_cast<unsigned long long>(jpeg_max_scan_pixels()));
        jpeg_refused(jpeg, text);
    }
}

// A JPEG of several scans (progressive, or sequential with its components
// in scans of their own) keeps every coefficient of the image until its
// last scan: for each component a block of 64 two-byte coefficients for
// each 8 x 8 of its samples, its rows and columns of blocks rounded up to
// its sampling factors, as libjpeg allocates them (6 bytes a pixel at
// 4:4:4, 3 at 4:2:0, 2 in grey). A single scan needs a few rows of blocks.
// Valid once jpeg_read_header has returned.
static uint64_t jpeg_coefficient_bytes(const jpeg_decompress_struct& decoder)
{
    if (!decoder.progressive_mode && decoder.comps_in_scan >= decoder.num_components) return 0;
    uint64_t bytes = 0;
    for (int i = 0; i < decoder.num_components; i++) {
        const jpeg_component_info& component = decoder.comp_info[i];
        auto round_up = [](uint64_t value, uint64_t step) { return step == 0 ? value : (value + step - 1) / step * step; };
        uint64_t columns = round_up(component.width_in_blocks, static_cast<uint64_t>(component.h_samp_factor));
        uint64_t rows = round_up(component.height_in_blocks, static_cast<uint64_t>(component.v_samp_factor));
        bytes += columns * rows * sizeof(JBLOCK);
    }
    return bytes;
}

// What the budget leaves for the decoder beside the image's RGBA pixels.
static uint64_t jpeg_allowance(const jpeg_decompress_struct& decoder)
{
    uint64_t pixel_bytes = uint64_t{decoder.image_width} * decoder.image_height * 4;
    uint64_t budget = decode_budget_bytes();
    return pixel_bytes < budget ? budget - pixel_bytes : 0;
}

// The coefficients count against the budget with the pixels: refused when
// the two together need more than the limit's RGBA bytes.
static void jpeg_check_coefficients(j_decompress_ptr decoder)
{
    uint64_t coefficients = jpeg_coefficient_bytes(*decoder);
    if (coefficients <= jpeg_allowance(*decoder)) return;
    char text[IMAGE_REASON_SIZE];
    snprintf(text, sizeof text,
             "JPEG of several scans needs %llu bytes of coefficients beside %llu of pixels, more than the %llu "
             "of the limit set by set_image_pixel_limit",
             static_cast<unsigned long long>(coefficients),
             static_cast<unsigned long long>(uint64_t{decoder->image_width} * decoder->image_height * 4),
             static_cast<unsigned long long>(decode_budget_bytes()));
    jpeg_refused(reinterpret_cast<j_common_ptr>(decoder), text);
}

// As png_run: the header, and with rgba the decode; with no header, only
// the check of the coefficients against the budget.
static bool jpeg_run(const unsigned char* bytes, size_t size, ImageHeader* header, unsigned char* rgba, char* reason)
{
    jpeg_decompress_struct decoder = {};
    JpegErrors errors = {};
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_failed;
    errors.manager.emit_message = jpeg_message;
    errors.reason = reason;
    jpeg_progress_mgr progress = {};
    progress.progress_monitor = jpeg_count_scans;
    if (setjmp(errors.failure)) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    decoder.progress = &progress;
    jpeg_mem_src(&decoder, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&decoder, TRUE);
    if (header == nullptr) {
        // Only the check of the decoder's memory, before any pixel memory.
        jpeg_check_coefficients(&decoder);
        jpeg_destroy_decompress(&decoder);
        return true;
    }
    if (rgba == nullptr) {
        header->width = decoder.image_width;
        header->height = decoder.image_height;
        header->channels = decoder.num_components == 1 ? 1 : 3;
        jpeg_destroy_decompress(&decoder);
        return true;
    }
    jpeg_check_coefficients(&decoder);
    // libjpeg holds its own allocations to the same allowance, with room
    // for its row buffers, should its count and the one above ever differ.
    decoder.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(
        jpeg_allowance(decoder) + JPEG_ROW_BUFFER_ROOM, static_cast<uint64_t>(LONG_MAX)));
    decoder.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&decoder);
    if (decoder.output_width != header->width || decoder.output_height != header->height ||
        decoder.output_components != 4) {
        jpeg_destroy_decompress(&decoder);
        return failed(reason, "image size differs from its header");
    }
    auto stride = static_cast<size_t>(header->width) * 4;
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = rgba + static_cast<size_t>(decoder.output_scanline) * stride;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    // What follows the last row (more markers, the end marker) is not
    // needed and not checked.
    jpeg_destroy_decompress(&decoder);
    return true;
}

// ---- BMP, PNM, TGA ----

static bool is_bmp(const unsigned char* bytes, size_t size)
{
    return starts_with(bytes, size, "BM", 2);
}

// stb_image reads as many palette colours as fit between the headers and
// the pixels, into a table on its stack, and looks up every pixel's index
// there without checking it against that count, which is negative when the
// pixels begin inside the headers. A palette shorter than the pixel depth
// can index is padded here with black, in a copy of the file, so that
// every index finds a colour; a negative count is refused.
enum BmpPalette { BMP_PALETTE_WHOLE, BMP_PALETTE_PADDED, BMP_PALETTE_BAD };

static BmpPalette pad_bmp_palette(const unsigned char* bytes, size_t size, std::vector<unsigned char>* padded)
{
    uint32_t header_size = little_endian(bytes, size, 14, 4);
    if (header_size != 12 && header_size < 40) return BMP_PALETTE_WHOLE;  // refused by the decoder
    bool os2 = header_size == 12;
    uint32_t depth = little_endian(bytes, size, os2 ? 24 : 28, 2);
    if (depth >= (os2 ? 24u : 16u)) return BMP_PALETTE_WHOLE;  // no palette
    auto offset = static_cast<int32_t>(little_endian(bytes, size, 10, 4));
    if (offset < 0) return BMP_PALETTE_WHOLE;  // refused by the decoder
    // The count as stb_image derives it, in its int arithmetic.
    int64_t entry = os2 ? 3 : 4;
    int64_t colours = os2 ? static_cast<int32_t>(offset - 38) / 3
                          : static_cast<int32_t>(offset - 14 - static_cast<int32_t>(header_size)) >> 2;
    if (colours < 0) return BMP_PALETTE_BAD;
    if (depth != 1 && depth != 4 && depth != 8) return BMP_PALETTE_WHOLE;  // refused by the decoder
    int64_t needed = int64_t{1} << depth;
    if (colours == 0 || colours >= needed) return BMP_PALETTE_WHOLE;  // no palette is refused by the decoder
    size_t palette_end = 14 + header_size + static_cast<size_t>(colours * entry);
    // Past the end of the file the decoder reads zeros: the padding goes
    // where the file ends.
    palette_end = std::min(palette_end, size);
    size_t added = static_cast<size_t>((needed - colours) * entry);
    padded->assign(bytes, bytes + palette_end);
    padded->insert(padded->end(), added, 0);
    padded->insert(padded->end(), bytes + palette_end, bytes + size);
    uint32_t new_offset = static_cast<uint32_t>(offset) + static_cast<uint32_t>(added);
    for (int i = 0; i < 4; i++) (*padded)[10 + i] = static_cast<unsigned char>(new_offset >> (8 * i));
    return BMP_PALETTE_PADDED;
}

// The numbers of a PNM header (width, height, maximum value), and where
// its pixels begin: after the one whitespace byte that ends the last
// number, or after the end of a comment that follows it directly. Returns
// false when a number would not fit an int.
static bool read_pnm_header(const unsigned char* bytes, size_t size, int64_t numbers[3], size_t* pixels_at)
{
    size_t pos = 2;  // past "P5" or "P6"
    auto is_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    for (int number = 0; number < 3; number++) {
        // Whitespace, and comments from '#' to the end of the line.
        for (;;) {
            while (pos < size && is_space(bytes[pos])) pos++;
            if (pos >= size || bytes[pos] != '#') break;
            while (pos < size && bytes[pos] != '\n' && bytes[pos] != '\r') pos++;
        }
        int64_t value = 0;
        for (; pos < size && bytes[pos] >= '0' && bytes[pos] <= '9'; pos++) {
            value = value * 10 + (bytes[pos] - '0');
            if (value > INT32_MAX) return false;
        }
        numbers[number] = value;
    }
    // A comment may follow the maximum value at once; the newline that ends
    // it is the whitespace byte before the pixels.
    if (pos < size && bytes[pos] == '#')
        while (pos < size && bytes[pos] != '\n' && bytes[pos] != '\r') pos++;
    *pixels_at = pos + 1;
    return true;
}

static bool is_pnm(const unsigned char* bytes, size_t size)
{
    return size >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6');
}

// The bytes of one raw PNM sample: two, most significant first, above a
// maximum value of 255.
static size_t pnm_sample_bytes(int64_t max_value)
{
    return max_value > 255 ? 2 : 1;
}

static bool pnm_header(const unsigned char* bytes, size_t size, ImageHeader* header, char* reason)
{
    int64_t numbers[3] = {};
    size_t pixels_at = 0;
    if (!read_pnm_header(bytes, size, numbers, &pixels_at)) return failed(reason, "integer parse overflow");
    if (numbers[2] < 1 || numbers[2] > 65535) {
        snprintf(reason, IMAGE_REASON_SIZE, "PNM maximum value %lld is not 1 to 65535",
                 static_cast<long long>(numbers[2]));
        return false;
    }
    header->width = numbers[0];
    header->height = numbers[1];
    header->channels = bytes[1] == '6' ? 3 : 1;
    return true;
}

// Exactly width x height x channels samples after the header; bytes after
// them are ignored.
static bool pnm_holds_pixels(const unsigned char* bytes, size_t size, const ImageHeader& header)
{
    int64_t numbers[3] = {};
    size_t pixels_at = 0;
    if (!read_pnm_header(bytes, size, numbers, &pixels_at)) return false;
    uint64_t needed = static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height) *
                      static_cast<uint64_t>(header.channels) * pnm_sample_bytes(numbers[2]);
    return pixels_at <= size && size - pixels_at >= needed;
}

// Each sample v of maximum value m becomes round(v * 255 / m), the nearest
// 8-bit value: 16-bit samples are rounded, not cut to their high byte. A
// sample above the maximum has no such value and refuses the file.
static bool pnm_decode(const unsigned char* bytes, size_t size, const ImageHeader& header, unsigned char* rgba,
                       char* reason)
{
    int64_t numbers[3] = {};
    size_t pixels_at = 0;
    if (!read_pnm_header(bytes, size, numbers, &pixels_at) || numbers[0] != header.width ||
        numbers[1] != header.height)
        return failed(reason, "image size differs from its header");
    if (!pnm_holds_pixels(bytes, size, header)) return failed(reason, "PNM file truncated");
    auto max_value = static_cast<uint32_t>(numbers[2]);
    size_t sample_bytes = pnm_sample_bytes(max_value);
    const unsigned char* in = bytes + pixels_at;
    size_t count = static_cast<size_t>(header.width) * static_cast<size_t>(header.height);
    bool rgb = header.channels == 3;
    for (size_t i = 0; i < count; i++) {
        unsigned char* out = rgba + i * 4;
        for (int c = 0; c < header.channels; c++) {
            uint32_t v = sample_bytes == 2 ? uint32_t{in[0]} << 8 | in[1] : in[0];
            in += sample_bytes;
            if (v > max_value) return failed(reason, "PNM sample above its maximum value");
            out[c] = static_cast<unsigned char>((v * 255 + max_value / 2) / max_value);
        }
        if (!rgb) out[1] = out[2] = out[0];
        out[3] = 255;
    }
    return true;
}

// The bytes a BMP's rows take from where its pixels begin: stb_image reads
// every row whole, with the padding to 4 bytes at its end.
static bool bmp_holds_pixels(const unsigned char* bytes, size_t size, const ImageHeader& header)
{
    uint32_t header_size = little_endian(bytes, size, 14, 4);
    uint64_t depth = little_endian(bytes, size, header_size == 12 ? 24 : 28, 2);
    uint64_t offset = little_endian(bytes, size, 10, 4);
    uint64_t stride = (static_cast<uint64_t>(header.width) * depth + 31) / 32 * 4;
    return offset <= size && size - offset >= stride * static_cast<uint64_t>(header.height);
}

// A TGA's pixels follow its 18-byte header, its ID and, when it has one, its
// colour map. Uncompressed, they take width x height times the bytes of a
// pixel; run-length encoded, at least one packet byte and one pixel for
// each run of up to 128 pixels.
static bool tga_holds_pixels(const unsigned char* bytes, size_t size, const ImageHeader& header)
{
    uint64_t id_length = bytes[0];
    bool mapped = size > 1 && bytes[1] != 0;
    uint32_t type = little_endian(bytes, size, 2, 1);
    uint64_t map_length = little_endian(bytes, size, 5, 2);
    uint64_t map_bits = little_endian(bytes, size, 7, 1);
    uint64_t pixel_bits = little_endian(bytes, size, 16, 1);
    uint64_t at = 18 + id_length + (mapped ? map_length * ((map_bits + 7) / 8) : 0);
    uint64_t pixel_bytes = mapped ? (pixel_bits == 8 ? 1 : 2) : (pixel_bits + 7) / 8;
    uint64_t pixels = static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height);
    uint64_t needed = type >= 8 ? (pixels + 127) / 128 * (1 + pixel_bytes) : pixels * pixel_bytes;
    return at <= size && size - at >= needed;
}

// A colour-mapped TGA's pixels are indices into its colour map, whose
// entries are numbered from the header's first entry index (the map holds
// entries first to first + length - 1). stb_image reads the map as if it
// were numbered from 0, skipping as many bytes as that index first, and
// looks an index past it up as entry 0. Every index is checked here, raw or
// run-length encoded, before stb_image sees the file; with a first index
// other than 0, the file is copied into *rebased with that index 0 and each
// pixel's index lowered by it. Returns false with the reason to refuse the
// file.
static bool tga_check_indices(const unsigned char* bytes, size_t size, const ImageHeader& header,
                              std::vector<unsigned char>* rebased, char* reason)
{
    if (size < 18 || bytes[1] == 0) return true;
    const uint32_t first = little_endian(bytes, size, 3, 2);
    const uint32_t length = little_endian(bytes, size, 5, 2);
    const size_t index_bytes = bytes[16] == 8 ? 1 : 2;
    const bool run_length = bytes[2] >= 8;
    if (first != 0) {
        rebased->assign(bytes, bytes + size);
        (*rebased)[3] = (*rebased)[4] = 0;
    }
    size_t at = 18 + bytes[0] + size_t{length} * ((bytes[7] + 7u) / 8u);
    uint64_t left = static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height);
    while (left > 0) {
        uint64_t run = 1;
        bool repeated = false;
        if (run_length) {
            if (at >= size) return failed(reason, "TGA file truncated");
            run = 1 + (bytes[at] & 127u);
            repeated = (bytes[at] & 128u) != 0;
            at++;
        }
        run = std::min(run, left);
        for (uint64_t stored = repeated ? 1 : run; stored > 0; stored--, at += index_bytes) {
            if (at + index_bytes > size) return failed(reason, "TGA file truncated");
            uint32_t index = little_endian(bytes, size, at, index_bytes);
            if (index < first || index - first >= length) {
                snprintf(reason, IMAGE_REASON_SIZE, "TGA pixel of colour index %u, outside its map of %u entries from %u",
                         index, length, first);
                return false;
            }
            if (first == 0) continue;
            for (size_t i = 0; i < index_bytes; i++)
                (*rebased)[at + i] = static_cast<unsigned char>((index - first) >> (8 * i));
        }
        left -= run;
    }
    return true;
}

// ---- GIF ----

// The first frame of a GIF through giflib's line reader: giflib holds its
// LZW tables, the frame's rows go one at a time into a row of ours and
// from there, through the colour map, into the pixels. Refused besides
// giflib's own reasons: a file that ends before the frame's data does
// (giflib asking for a byte past the end), data that ends before the frame
// is full, and a frame smaller than the screen, whose other pixels no byte
// of the file gives. The transparent colour's pixels are transparent black.
struct GifInput {
    const unsigned char* bytes;
    size_t size;
    size_t at;
    bool past_end;  // giflib asked for a byte past the end
};

static int gif_read_memory(GifFileType* gif, GifByteType* out, int count)
{
    auto* input = static_cast<GifInput*>(gif->UserData);
    size_t wanted = count < 0 ? 0 : static_cast<size_t>(count);
    if (wanted > input->size - input->at) {
        input->past_end = true;
        return 0;
    }
    memcpy(out, input->bytes + input->at, wanted);
    input->at += wanted;
    return count;
}

static const char* gif_reason(const GifInput& input, int error)
{
    if (input.past_end) return "GIF file truncated";
    // giflib's one read failure that is not a short read: a code size it
    // cannot decode.
    if (error == D_GIF_ERR_READ_FAILED) return "GIF LZW code size above 8";
    if (error == D_GIF_ERR_EOF_TOO_SOON) return "GIF data ends early";
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM) return "out of memory";
    const char* text = GifErrorString(error);
    return text != nullptr ? text : "GIF does not decode";
}

static GifFileType* gif_open(GifInput* input, const char** failure)
{
    int error = 0;
    GifFileType* gif = DGifOpen(input, gif_read_memory, &error);
    if (gif == nullptr) *failure = gif_reason(*input, error);
    return gif;
}

static void gif_close(GifFileType* gif)
{
    int error = 0;
    DGifCloseFile(gif, &error);
}

static const char* gif_failure(const GifFileType* gif)
{
    return gif_reason(*static_cast<const GifInput*>(gif->UserData), gif->Error);
}

// Reads the blocks before the first frame's descriptor and the descriptor
// itself; transparent is the colour index a graphic control block before
// it made transparent, or -1. Returns null, or the reason.
static const char* gif_find_frame(GifFileType* gif, int* transparent)
{
    *transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gif_failure(gif);
        if (type == TERMINATE_RECORD_TYPE) return "GIF has no image";
        if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) == GIF_ERROR ? gif_failure(gif) : nullptr;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gif_failure(gif);
        GraphicsControlBlock control = {};
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
            DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            *transparent = control.TransparentColor;
        while (block != nullptr)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gif_failure(gif);
    }
}

struct GifColour {
    unsigned char rgba[4];
};

// The frame's rows in the file's order: in an interlaced frame every 8th
// from 0, every 8th from 4, every 4th from 2, every 2nd from 1. With rgba
// null the rows are only read, to see that they are all there.
static bool gif_read_rows(GifFileType* gif, const GifColour* colours, unsigned char* rgba)
{
    const int64_t width = gif->Image.Width;
    const int64_t height = gif->Image.Height;
    static const int64_t first_row[4] = {0, 4, 2, 1};
    static const int64_t row_step[4] = {8, 8, 4, 2};
    const bool interlaced = gif->Image.Interlace;
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int pass = 0; pass < (interlaced ? 4 : 1); pass++) {
        for (int64_t y = interlaced ? first_row[pass] : 0; y < height; y += interlaced ? row_step[pass] : 1) {
            if (DGifGetLine(gif, line.data(), static_cast<int>(width)) == GIF_ERROR) return false;
            if (rgba == nullptr) continue;
            unsigned char* out = rgba + static_cast<size_t>(y * width) * 4;
            for (int64_t x = 0; x < width; x++, out += 4) memcpy(out, colours[line[static_cast<size_t>(x)]].rgba, 4);
        }
    }
    return true;
}

// Reads the first frame into rgba (header.width x header.height), or with
// rgba null only follows its data to its end. Returns null, or the reason.
static const char* gif_frame(GifFileType* gif, const ImageHeader& header, unsigned char* rgba)
{
    if (gif->SWidth != header.width || gif->SHeight != header.height) return "image size differs from its header";
    int transparent = -1;
    if (const char* failure = gif_find_frame(gif, &transparent)) return failure;
    const GifImageDesc& frame = gif->Image;
    if (int64_t{frame.Left} + frame.Width > header.width || int64_t{frame.Top} + frame.Height > header.height)
        return "bad Image Descriptor";
    if (frame.Left != 0 || frame.Top != 0 || frame.Width != header.width || frame.Height != header.height)
        return "GIF frame does not cover its screen";
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (map == nullptr) return "missing color table";
    // Indices past the map's colours are transparent black, as is the
    // transparent one.
    GifColour colours[256] = {};
    for (int i = 0; i < std::min(map->ColorCount, 256); i++)
        colours[i] = {{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue, 255}};
    if (transparent >= 0 && transparent < 256) colours[transparent] = {};
    return gif_read_rows(gif, colours, rgba) ? nullptr : gif_failure(gif);
}

static const char* gif_run(const unsigned char* bytes, size_t size, const ImageHeader& header, unsigned char* rgba)
{
    GifInput input = {bytes, size, 0, false};
    const char* failure = nullptr;
    GifFileType* gif = gif_open(&input, &failure);
    if (gif == nullptr) return failure;
    failure = gif_frame(gif, header, rgba);
    gif_close(gif);
    return failure;
}

// The screen's size; the colours are the frame's, RGBA.
static bool gif_header(const unsigned char* bytes, size_t size, ImageHeader* header, char* reason)
{
    GifInput input = {bytes, size, 0, false};
    const char* failure = nullptr;
    GifFileType* gif = gif_open(&input, &failure);
    if (gif == nullptr) return failed(reason, failure);
    header->format = IMAGE_GIF;
    header->width = gif->SWidth;
    header->height = gif->SHeight;
    header->channels = 4;
    gif_close(gif);
    return true;
}

bool image_file_holds_pixels(const unsigned char* bytes, size_t size, const ImageHeader& header, char* reason)
{
    switch (header.format) {
    case IMAGE_PNG: return true;  // its decoder sees every end itself
    case IMAGE_JPEG: return jpeg_run(bytes, size, nullptr, nullptr, reason);
    case IMAGE_BMP: return bmp_holds_pixels(bytes, size, header) || failed(reason, "BMP file truncated");
    case IMAGE_TGA: return tga_holds_pixels(bytes, size, header) || failed(reason, "TGA file truncated");
    case IMAGE_PNM: return pnm_holds_pixels(bytes, size, header) || failed(reason, "PNM file truncated");
    case IMAGE_GIF: {
        const char* failure = gif_run(bytes, size, header, nullptr);
        return failure == nullptr || failed(reason, failure);
    }
    }
    return true;
}

static ImageFormat stb_format(const unsigned char* bytes, size_t size)
{
    if (is_bmp(bytes, size)) return IMAGE_BMP;
    return IMAGE_TGA;  // the one stb_image format left, which has no magic number
}

static bool stb_header(const unsigned char* bytes, size_t size, ImageHeader* header, char* reason)
{
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, static_cast<int>(size), &width, &height, &channels))
        return failed(reason, stbi_failure_reason());
    header->format = stb_format(bytes, size);
    header->width = width;
    // A BMP's height is negative for rows stored top row first; the header
    // query hands it on as it is, the decoder uses its absolute value.
    header->height = height < 0 ? -int64_t{height} : height;
    header->channels = channels;
    return true;
}

// The file as stb_image's reader callbacks: a request for bytes past its
// end, which stb_image would answer with zeros, is recorded instead.
struct StbInput {
    const unsigned char* bytes;
    size_t size;
    size_t at;
    bool past_end;
};

static int stb_read(void* user, char* data, int count)
{
    auto* input = static_cast<StbInput*>(user);
    size_t left = input->size - input->at;
    if (count > 0 && left == 0) input->past_end = true;
    size_t got = std::min(left, static_cast<size_t>(count < 0 ? 0 : count));
    memcpy(data, input->bytes + input->at, got);
    input->at += got;
    return static_cast<int>(got);
}

static void stb_skip(void* user, int count)
{
    auto* input = static_cast<StbInput*>(user);
    size_t left = input->size - input->at;
    size_t skipped = static_cast<size_t>(count < 0 ? 0 : count);
    if (skipped > left) {
        input->past_end = true;
        skipped = left;
    }
    input->at += skipped;
}

static int stb_at_end(void* user)
{
    auto* input = static_cast<StbInput*>(user);
    return input->at >= input->size;
}

static const char* stb_truncation(ImageFormat format)
{
    return format == IMAGE_BMP ? "BMP file truncated" : "TGA file truncated";
}

static bool stb_decode(const unsigned char* bytes, size_t size, const ImageHeader& header, unsigned char* rgba,
                       char* reason)
{
    if (!image_file_holds_pixels(bytes, size, header, reason)) return false;
    std::vector<unsigned char> padded;
    BmpPalette palette = header.format == IMAGE_BMP ? pad_bmp_palette(bytes, size, &padded) : BMP_PALETTE_WHOLE;
    if (palette == BMP_PALETTE_BAD) return failed(reason, "BMP pixels begin inside its headers");
    if (palette == BMP_PALETTE_PADDED) {
        bytes = padded.data();
        size = padded.size();
    }
    std::vector<unsigned char> rebased;
    if (header.format == IMAGE_TGA) {
        if (!tga_check_indices(bytes, size, header, &rebased, reason)) return false;
        if (!rebased.empty()) {
            bytes = rebased.data();
            size = rebased.size();
        }
    }
    int width = 0, height = 0, channels = 0;
    StbInput input = {bytes, size, 0, false};
    const stbi_io_callbacks callbacks = {stb_read, stb_skip, stb_at_end};
    unsigned char* pixels = stbi_load_from_callbacks(&callbacks, &input, &width, &height, &channels, 0);
    if (pixels == nullptr)
        return failed(reason, input.past_end ? stb_truncation(header.format) : stbi_failure_reason());
    const char* refusal = nullptr;
    if (input.past_end) refusal = stb_truncation(header.format);
    else if (width != header.width || height != header.height || channels < 1 || channels > 4)
        refusal = "image size differs from its header";
    if (refusal != nullptr) {
        stbi_image_free(pixels);
        return failed(reason, refusal);
    }
    // Grey fills red, green and blue; a missing alpha is opaque.
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; i++) {
        const unsigned char* in = pixels + i * static_cast<size_t>(channels);
        unsigned char* out = rgba + i * 4;
        bool grey = channels < 3;
        out[0] = in[0];
        out[1] = grey ? in[0] : in[1];
        out[2] = grey ? in[0] : in[2];
        out[3] = channels == 2 ? in[1] : channels == 4 ? in[3] : 255;
    }
    stbi_image_free(pixels);
    return true;
}

// ---- Sniffing ----

static const char PNG_SIGNATURE[] = "\x89PNG\r\n\x1a\n";

// Formats stb_image could read that are not accepted: PSD, Softimage PIC
// and Radiance HDR.
static bool is_refused_format(const unsigned char* bytes, size_t size)
{
    return starts_with(bytes, size, "8BPS", 4) || starts_with(bytes, size, "\x53\x80\xF6\x34", 4) ||
           starts_with(bytes, size, "#?RADIANCE", 10) || starts_with(bytes, size, "#?RGBE", 6);
}

// The size a PNG's first chunk, its IHDR, gives, read before libpng reads
// the chunks after it: an image too large is refused before any of them is
// decompressed. The decode checks that libpng reads the same.
static bool png_ihdr_size(const unsigned char* bytes, size_t size, ImageHeader* header)
{
    if (size < 33 || memcmp(bytes + 12, "IHDR", 4) != 0) return false;
    auto big_endian = [&](size_t at) {
        return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    header->width = big_endian(16);
    header->height = big_endian(20);
    return true;
}

bool read_image_header(const unsigned char* bytes, size_t size, ImageHeader* header, char* reason)
{
    *header = {};
    if (size == 0) return failed(reason, "empty file");
    if (starts_with(bytes, size, PNG_SIGNATURE, 8)) {
        header->format = IMAGE_PNG;
        return png_ihdr_size(bytes, size, header) || png_run(bytes, size, header, nullptr, reason);
    }
    if (starts_with(bytes, size, "\xFF\xD8", 2)) {
        header->format = IMAGE_JPEG;
        return jpeg_run(bytes, size, header, nullptr, reason);
    }
    if (is_refused_format(bytes, size)) return failed(reason, "unsupported image format");
    // stb_image takes its length as an int; a larger file is no image of
    // these formats at a size a texture can have.
    if (size > INT32_MAX) return failed(reason, "unknown image type");
    if (is_pnm(bytes, size)) {
        header->format = IMAGE_PNM;
        return pnm_header(bytes, size, header, reason);
    }
    if (starts_with(bytes, size, "GIF8", 4)) return gif_header(bytes, size, header, reason);
    return stb_header(bytes, size, header, reason);
}

bool decode_image(const unsigned char* bytes, size_t size, ImageHeader* header, unsigned char* rgba, char* reason)
{
    switch (header->format) {
    case IMAGE_PNG: return png_run(bytes, size, header, rgba, reason);
    case IMAGE_JPEG: return jpeg_run(bytes, size, header, rgba, reason);
    case IMAGE_PNM: return pnm_decode(bytes, size, *header, rgba, reason);
    case IMAGE_GIF: {
        const char* failure = gif_run(bytes, size, *header, rgba);
        if (failure == nullptr) header->channels = 4;
        return failure == nullptr || failed(reason, failure);
    }
    case IMAGE_BMP:
    case IMAGE_TGA: return stb_decode(bytes, size, *header, rgba, reason);
    }
    return failed(reason, "unknown image type");
}

}  // namespace vostrel
