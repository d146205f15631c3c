/*
 * Builds image files as byte strings in memory, either from given RGBA pixels or with synthetic
 * content of any chosen size. PNG, JPEG and the pixel-based BMP and TGA go through their
 * libraries, whose output is collected in a string; GIF, PNM, the flat TGA and the two-colour BMP
 * are written byte by byte. The GIF writers share one path: indices become LZW codes in GifCodes,
 * the codes are cut into sub-blocks, and these follow the screen, palette and frame descriptor.
 * Failures inside libpng and libjpeg-turbo jump back to the writer, which frees its state and
 * throws std::runtime_error.
 */
#include "image_files.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <stb_image_write.h>

namespace {

// The library may deliver a file in several pieces; appending each to the string behind context
// joins them in order.
void append_bytes(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// Low byte first, as GIF and BMP store numbers; bits above the sixteenth are dropped, so larger
// values must go through put32.
void put16(std::string* out, uint32_t value)
{
    out->push_back(static_cast<char>(value & 0xFF));
    out->push_back(static_cast<char>(value >> 8 & 0xFF));
}

void put32(std::string* out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// ---- PNG through libpng, for the bit depths stb_image_write lacks ----

void png_write_memory(png_structp png, png_bytep data, size_t count)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), count);
}

// Given to libpng because a null flush function would select its default, which treats the io
// pointer as a FILE, and here that pointer is a std::string.
void png_flush_nothing(png_structp) {}

// Writes the same row for every line of the image, so memory use does not grow with the height.
// The row must hold at least width pixels at bit_depth, packed as PNG packs them.
std::string libpng_file(int width, int height, int bit_depth, bool interlaced, const std::vector<uint8_t>& row)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in any later libpng call lands here, since libpng's error handler jumps instead of
    // returning.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the file");
    }
    png_set_write_fn(png, &out, png_write_memory, png_flush_nothing);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bit_depth,
                 PNG_COLOR_TYPE_GRAY, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    // Adam7 needs seven passes and the plain layout one. Every pass is given all the rows, and
    // libpng picks out the pixels that belong to it.
    int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; pass++)
        for (int y = 0; y < height; y++) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- JPEG through libjpeg-turbo ----

struct JpegWriteErrors {
    // Must stay the first member: jpeg_write_failed gets a pointer to the manager and casts it
    // back to the whole struct to reach failure.
    jpeg_error_mgr manager;
    jmp_buf failure;
};

// Replaces libjpeg's default handler, which would end the process. An error_exit must not return
// to the library, hence the jump to the setjmp in libjpeg_file.
[[noreturn]] void jpeg_write_failed(j_common_ptr jpeg)
{
    longjmp(reinterpret_cast<JpegWriteErrors*>(jpeg->err)->failure, 1);
}

// Rows of components bytes a pixel from rgba (red alone for one).
std::string libjpeg_file(int width, int height, int components, const Rgba* rgba, int quality, bool arithmetic,
                         bool progressive, const std::vector<jpeg_scan_info>& scans)
{
    jpeg_compress_struct encoder = {};
    JpegWriteErrors errors = {};
    encoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_write_failed;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Set before the encoder is created, so an error during creation is caught too. The zeroed
    // encoder lets the destroy call work even then.
    if (setjmp(errors.failure)) {
        jpeg_destroy_compress(&encoder);
        free(buffer);
        throw std::runtime_error("libjpeg-turbo could not write the file");
    }
    jpeg_create_compress(&encoder);
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = static_cast<JDIMENSION>(width);
    encoder.image_height = static_cast<JDIMENSION>(height);
    encoder.input_components = components;
    encoder.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Needs in_color_space to be set, and resets the other parameters, so quality, arithmetic
    // coding and the scan script have to come after it.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, quality, TRUE);
    encoder.arith_code = arithmetic ? TRUE : FALSE;
    if (progressive) jpeg_simple_progression(&encoder);
    // An explicit script takes the place of the one jpeg_simple_progression installed. The encoder
    // keeps only a pointer into scans, which the caller holds until the file is done.
    if (!scans.empty()) {
        encoder.scan_info = scans.data();
        encoder.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&encoder, TRUE);
    // Without rgba this row is never changed, and every line of the image is the same mid-grey.
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * components, 0x80);
    while (encoder.next_scanline < encoder.image_height) {
        if (rgba != nullptr) {
            size_t y = encoder.next_scanline;
            for (size_t x = 0; x < static_cast<size_t>(width); x++)
                for (int c = 0; c < components; c++)
                    row[x * components + c] = (*rgba)[(y * width + x) * 4 + c];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    // buffer and size are final only after jpeg_finish_compress. Destroying the encoder does not
    // release the buffer, which the library allocated with malloc, so it is copied and freed here.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    free(buffer);
    return out;
}

// ---- GIF: an LZW code writer as giflib and every GIF reader read ----

struct GifCodes {
    std::string data;
    // Bits not yet written, the oldest lowest. After each put fewer than 8 remain, so a code of up
    // to 12 bits fits with room to spare.
    uint32_t bits = 0;
    int count = 0;

    void put(uint32_t code, int size)
    {
        // New codes go in above the pending bits. With 9-bit codes, 256 writes the byte 0x00 and
        // leaves a single 1 bit; 5 then makes 5 << 1 | 1 = 0x0B, which is written next, leaving
        // two zero bits.
        bits |= code << count;
        count += size;
        while (count >= 8) {
            data.push_back(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    }

    void finish()
    {
        // The last partial byte is padded with zero bits; without this the end code could be cut
        // off.
        if (count > 0) data.push_back(static_cast<char>(bits & 0xFF));
        bits = 0;
        count = 0;
    }
};

// Data in sub-blocks of at most 255 bytes, and the empty one that ends them.
void append_sub_blocks(std::string* out, const std::string& data)
{
    // 600 bytes become blocks of 255, 255 and 90, each behind its length byte. Empty data gives
    // the terminator alone.
    for (size_t at = 0; at < data.size(); at += 255) {
        size_t length = std::min<size_t>(255, data.size() - at);
        out->push_back(static_cast<char>(length));
        out->append(data, at, length);
    }
    out->push_back('\0');
}

// The signature and a screen of width x height whose global palette of
// 2^depth colours comes next.
std::string gif_screen(int width, int height, int depth)
{
    std::string out = "GIF89a";
    put16(&out, static_cast<uint32_t>(width));
    put16(&out, static_cast<uint32_t>(height));
    // The top bit announces the global palette, and depth - 1 is stored both as colour resolution
    // and as palette size: depth 2 gives 0x91, depth 8 gives 0xF7. The caller must append exactly
    // 2^depth colours next.
    out.push_back(static_cast<char>(0x80 | (depth - 1) << 4 | (depth - 1)));
    out.push_back('\0');  // background colour
    out.push_back('\0');  // aspect ratio
    return out;
}

// The descriptor of a frame that covers the screen, with its flags.
void append_gif_frame(std::string* out, int width, int height, int flags)
{
    out->push_back(',');
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(width));
    put16(out, static_cast<uint32_t>(height));
    out->push_back(static_cast<char>(flags));
}

// The file around an LZW stream: screen and frame of width x height, a
// global palette of 2^(depth) colours, the data in sub-blocks.
std::string gif_around(int width, int height, const std::vector<uint8_t>& palette_rgb, int depth, int code_size,
                       const std::string& lzw)
{
    std::string out = gif_screen(width, height, depth);
    std::vector<uint8_t> palette = palette_rgb;
    // Readers take the palette's length from the screen descriptor, so a shorter one is filled up
    // with black. At depth 2 it is 12 bytes: one given colour is followed by nine zeros.
    palette.resize(static_cast<size_t>(3) << depth, 0);
    out.append(palette.begin(), palette.end());
    append_gif_frame(&out, width, height, 0);
    // The reader derives its first code width from this, code_size + 1 bits, and its clear code, 1
    // << code_size. Both must match what the LZW stream was written with.
    out.push_back(static_cast<char>(code_size));
    append_sub_blocks(&out, lzw);
    out.push_back(';');
    return out;
}

// Literal codes of 9 bits, a clear code before the table would grow past
// 511 entries.
std::string literal_lzw(const std::vector<uint8_t>& indices)
{
    GifCodes codes;
    const uint32_t clear = 256;
    for (size_t i = 0; i < indices.size(); i++) {
        // The first literal after a clear adds no table entry and each later one adds one, so 250
        // literals fill 258 to 506. The reader therefore never widens its codes beyond the 9 bits
        // used here.
        if (i % 250 == 0) codes.put(clear, 9);
        codes.put(indices[i], 9);
    }
    codes.put(clear + 1, 9);
    codes.finish();
    return codes.data;
}

}  // namespace

// The CRC-32 that PNG chunks carry, computed bit by bit without a table. Subtracting the low bit
// from 0 gives a mask of all ones or all zeros, which applies the polynomial only when that bit
// was set. Empty input gives 0.
uint32_t crc32_of(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A repeatable pattern whose channels depend differently on x and y, so swapped channels or axes
// show up in a comparison. Values wrap modulo 256: pixel (1, 0) is 42, 97, 200 with alpha 242, and
// alpha at (0, 9) is 255 - 261, stored as 250.
Rgba pattern_pixels(int width, int height, bool alpha)
{
    Rgba rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 37 + y * 11 + 5);
            p[1] = static_cast<uint8_t>(x * 7 + y * 53 + 90);
            p[2] = static_cast<uint8_t>(x * 3 * y + 200);
            p[3] = alpha ? static_cast<uint8_t>(255 - x * 13 - y * 29) : 255;
        }
    return rgba;
}

std::string png_file(int width, int height, const Rgba& rgba)
{
    std::string out;
    stbi_write_png_to_func(append_bytes, &out, width, height, 4, rgba.data(), width * 4);
    return out;
}

std::string grey_png_file(int width, int height, const Rgba& rgba)
{
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
    // Red alone becomes the grey value; green, blue and alpha are ignored.
    for (size_t i = 0; i < grey.size(); i++) grey[i] = rgba[i * 4];
    std::string out;
    stbi_write_png_to_func(append_bytes, &out, width, height, 1, grey.data(), width);
    return out;
}

std::string bmp_file(int width, int height, const Rgba& rgba)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; i++) memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    std::string out;
    stbi_write_bmp_to_func(append_bytes, &out, width, height, 3, rgb.data());
    return out;
}

std::string tga_file(int width, int height, const Rgba& rgba, bool run_length)
{
    std::string out;
    // This switch is a global of stb_image_write, so it is put back to 1, the library's default,
    // once the file is written.
    stbi_write_tga_with_rle = run_length ? 1 : 0;
    stbi_write_tga_to_func(append_bytes, &out, width, height, 4, rgba.data());
    stbi_write_tga_with_rle = 1;
    return out;
}

std::string pnm_file(int width, int height, const Rgba& rgba, int channels, int max_value)
{
    std::string out = std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " +
                      std::to_string(height) + "\n" + std::to_string(max_value) + "\n";
    for (size_t i = 0; i < static_cast<size_t>(width) * height; i++)
        for (int c = 0; c < channels; c++) {
            // Scales 0..255 to 0..max_value, rounding down: 128 becomes 7 for a maximum of 15 and
            // 32896 for 65535. Above 255 a sample takes two bytes, high byte first, unlike put16.
            uint32_t v = uint32_t{rgba[i * 4 + c]} * static_cast<uint32_t>(max_value) / 255;
            if (max_value > 255) out.push_back(static_cast<char>(v >> 8));
            out.push_back(static_cast<char>(v & 0xFF));
        }
    return out;
}

std::string gif_file(int width, int height, const Rgba& rgba)
{
    // Colours are numbered in order of first appearance, and palette grows by three bytes in step,
    // so an index always finds its own colour. Alpha takes no part in the key.
    std::map<uint32_t, uint8_t> index_of;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < indices.size(); i++) {
        uint32_t colour = uint32_t{rgba[i * 4]} << 16 | uint32_t{rgba[i * 4 + 1]} << 8 | rgba[i * 4 + 2];
        auto found = index_of.find(colour);
        if (found == index_of.end()) {
            // Checked before inserting, so the largest index handed out is 255 and fits the byte.
            if (index_of.size() == 256) throw std::runtime_error("more than 256 colours for a GIF");
            found = index_of.emplace(colour, static_cast<uint8_t>(index_of.size())).first;
            palette.insert(palette.end(), {rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]});
        }
        indices[i] = found->second;
    }
    return gif_around(width, height, palette, 8, 8, literal_lzw(indices));
}

std::string gif_of_indices(int width, int height, const std::vector<uint8_t>& indices,
                           const std::vector<uint8_t>& palette_rgb, int depth, GifLayout layout)
{
    // Rows in file order. Interlaced, a height of 10 is stored as rows 0, 8, then 4, then 2, 6,
    // then 1, 3, 5, 7, 9; a pass that starts below the image adds nothing. indices must hold width
    // x height entries.
    std::vector<uint8_t> stored;
    const int first_row[4] = {0, 4, 2, 1};
    const int row_step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < (layout.interlaced ? 4 : 1); pass++)
        for (int y = layout.interlaced ? first_row[pass] : 0; y < height; y += layout.interlaced ? row_step[pass] : 1)
            stored.insert(stored.end(), indices.begin() + static_cast<ptrdiff_t>(y) * width,
                          indices.begin() + static_cast<ptrdiff_t>(y + 1) * width);
    std::vector<uint8_t> palette = palette_rgb;
    palette.resize(static_cast<size_t>(3) << depth, 0);
    std::string out = gif_screen(width, height, depth);
    // Behind a local palette, a global one of other colours.
    for (uint8_t value : palette) out.push_back(static_cast<char>(layout.local_palette ? 255 - value : value));
    // A negative index means no transparency and no control block. The block has to stand before
    // the frame it applies to.
    if (layout.transparent >= 0) {
        out += "\x21\xF9\x04\x01";  // graphic control: transparency on
        put16(&out, 0);               // delay
        out.push_back(static_cast<char>(layout.transparent));
        out.push_back('\0');
    }
    // Depth 4 with a local palette and interlacing gives 0x80 | 3 | 0x40 = 0xC3.
    append_gif_frame(&out, width, height, (layout.local_palette ? 0x80 | (depth - 1) : 0) | (layout.interlaced ? 0x40 : 0));
    if (layout.local_palette) out.append(palette.begin(), palette.end());
    // Stays 8 whatever the palette's depth, because literal_lzw writes 9-bit codes with 256 as
    // clear.
    out.push_back('\x08');  // LZW code size
    append_sub_blocks(&out, literal_lzw(stored));
    out.push_back(';');
    return out;
}

std::string jpeg_file(int width, int height, const Rgba& rgba, bool progressive, int quality)
{
    return libjpeg_file(width, height, 3, &rgba, quality, false, progressive, {});
}

std::string flat_bilevel_png(int width, int height, bool interlaced)
{
    // Eight pixels share a byte, rounded up: a width of 10 needs 2 bytes.
    return libpng_file(width, height, 1, interlaced, std::vector<uint8_t>((width + 7) / 8, 0));
}

std::string flat_grey_png(int width, int height)
{
    return libpng_file(width, height, 8, false, std::vector<uint8_t>(width, 0x40));
}

// scans counts the opening DC scan as well and matters only when progressive is set. With 3
// components and 5 scans, the four after DC carry coefficient 1 of components 0, 1 and 2, then
// coefficient 2 of component 0. Coefficients end at 63, so three components allow at most 1 + 3 *
// 63 = 190 scans.
std::string flat_arithmetic_jpeg(int width, int height, bool progressive, int scans, int components)
{
    std::vector<jpeg_scan_info> script;
    if (progressive) {
        jpeg_scan_info dc = {components, {0, 1, 2, 3}, 0, 0, 0, 0};
        script.push_back(dc);
        // One AC coefficient a scan, of each component in turn.
        for (int i = 1; i < scans; i++) {
            int component = (i - 1) % components;
            int coefficient = 1 + (i - 1) / components;
            if (coefficient > 63) throw std::runtime_error("more scans than coefficients");
            jpeg_scan_info ac = {1, {component, 0, 0, 0}, coefficient, coefficient, 0, 0};
            script.push_back(ac);
        }
    }
    return libjpeg_file(width, height, components, nullptr, 90, true, progressive, script);
}

std::string flat_multi_scan_jpeg(int width, int height)
{
    std::vector<jpeg_scan_info> script;
    // One sequential scan a component, each with all coefficients from 0 to 63, instead of a
    // single interleaved scan.
    for (int component = 0; component < 3; component++)
        script.push_back({1, {component, 0, 0, 0}, 0, 63, 0, 0});
    return libjpeg_file(width, height, 3, nullptr, 90, true, false, script);
}

// Packs an image of index 0 alone into very few codes by naming each table entry in the very code
// that creates it. After the literal, codes 6, 7 and 8 stand for 2, 3 and 4 pixels, so four codes
// already cover 10. The table ends at 4095, whose string is 4091 pixels long; that code is then
// repeated until the round ends, after about 25 million pixels, and a clear code starts another.
std::string flat_gif(int width, int height)
{
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    const int32_t clear = 4;  // two-bit indices: codes start at 3 bits
    GifCodes codes;
    uint64_t written = 0;
    int32_t code_size = 3;
    while (written < pixels) {
        // The clear code is still written at the width in force; only after it do codes return to
        // 3 bits.
        codes.put(static_cast<uint32_t>(clear), code_size);
        code_size = 3;
        int32_t avail = clear + 2;
        std::vector<uint32_t> lengths(8192, 1);
        // The literal 0, then each new entry as soon as it exists: the
        // string of the code before and its first pixel, one longer.
        codes.put(0, code_size);
        written += 1;
        int32_t last = 0;
        while (written < pixels && avail < 8192) {
            // avail keeps counting past the last real entry, up to 8192, only to bound how often
            // 4095 is repeated.
            int32_t code = avail <= 4095 ? avail : 4095;
            lengths[static_cast<size_t>(avail)] = lengths[static_cast<size_t>(last)] + 1;
            avail++;
            codes.put(static_cast<uint32_t>(code), code_size);
            written += lengths[static_cast<size_t>(code)];
            // The width must grow at the same moment as the reader's: when avail reaches 8, codes
            // go from 3 to 4 bits. The second condition holds it at 12 bits, the most GIF allows.
            if ((avail & ((1 << code_size) - 1)) == 0 && avail <= 0x0FFF) code_size++;
            last = code;
        }
        // The last string may run past the final pixel, so written can end above pixels. When the
        // round ended for lack of table entries instead, the outer loop goes on with a clear code.
        if (written >= pixels) {
            codes.put(static_cast<uint32_t>(clear + 1), code_size);
            break;
        }
    }
    codes.finish();
    return gif_around(width, height, {0x20, 0x40, 0x60}, 2, 2, codes.data);
}

std::string flat_rle_tga(int width, int height)
{
    std::string out(18, '\0');
    out[2] = 11;  // run-length encoded greyscale
    // Width and height have two bytes each, low byte first, so neither can exceed 65535.
    out[12] = static_cast<char>(width & 0xFF);
    out[13] = static_cast<char>(width >> 8);
    out[14] = static_cast<char>(height & 0xFF);
    out[15] = static_cast<char>(height >> 8);
    out[16] = 8;
    for (uint64_t left = static_cast<uint64_t>(width) * height; left > 0;) {
        uint64_t run = std::min<uint64_t>(128, left);
        // A packet repeats one grey value for up to 128 pixels, its count stored less one. 300
        // pixels become runs of 128, 128 and 44, with headers 0xFF, 0xFF and 0xAB; runs carry on
        // across row ends.
        out.push_back(static_cast<char>(0x80 | (run - 1)));
        out.push_back('\x60');
        left -= run;
    }
    return out;
}

std::string bilevel_bmp(int width, int height)
{
    // BMP rows are padded to whole groups of 4 bytes: 32 pixels take 4 bytes, 33 take 8.
    const uint32_t stride = (static_cast<uint32_t>(width) + 31) / 32 * 4;
    // File header, info header and two palette entries of 4 bytes: the pixels start at byte 62.
    const uint32_t offset = 14 + 40 + 8;
    std::string out = "BM";
    put32(&out, offset + stride * static_cast<uint32_t>(height));
    put32(&out, 0);
    put32(&out, offset);
    put32(&out, 40);
    put32(&out, static_cast<uint32_t>(width));
    put32(&out, static_cast<uint32_t>(height));
    put16(&out, 1);
    put16(&out, 1);  // bits a pixel
    put32(&out, 0);  // no compression
    put32(&out, stride * static_cast<uint32_t>(height));
    put32(&out, 2835);
    put32(&out, 2835);
    put32(&out, 2);
    put32(&out, 2);
    // The length is given because the palette contains zero bytes, at which a plain C string would
    // end.
    out.append("\x10\x20\x30\0\xF0\xE0\xD0\0", 8);
    for (uint32_t i = 0; i < stride * static_cast<uint32_t>(height); i++)
        out.push_back(static_cast<char>(i % 7 == 0 ? 0x5A : 0xA5));
    return out;
}

std::string grey_pgm(int width, int height)
{
    std::string out = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // The cast keeps the low byte of i * 13, so the values repeat every 256 pixels: pixel 20 holds
    // 260 - 256 = 4. The count is 64-bit, so a large image does not overflow it.
    for (int64_t i = 0; i < int64_t{width} * height; i++) out.push_back(static_cast<char>(i * 13));
    return out;
}
