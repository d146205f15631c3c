#include "font_files.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

void put16(std::string& out, int value)
{
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void put32(std::string& out, uint32_t value)
{
    put16(out, static_cast<int>(value >> 16));
    put16(out, static_cast<int>(value & 0xFFFF));
}

// A simple glyph of one contour: the square of side units from (2, 0).
std::string square_glyph(int side)
{
    std::string g;
    put16(g, 1);  // contours
    put16(g, 2);
    put16(g, 0);
    put16(g, 2 + side);
    put16(g, side);
    put16(g, 3);  // the last point of the contour
    put16(g, 0);  // no instructions
    for (int i = 0; i < 4; i++) g += '\x01';  // on the curve, coordinates as 16-bit deltas
    for (int dx : {2, 0, side, 0}) put16(g, dx);
    for (int dy : {0, side, 0, -side}) put16(g, dy);
    if (g.size() % 2 != 0) g += '\0';
    return g;
}

std::string head_table(const SquareFont& font)
{
    std::string t;
    put32(t, 0x00010000);
    put32(t, 0x00010000);  // revision
    put32(t, 0);           // checksum adjustment
    put32(t, 0x5F0F3CF5);
    put16(t, 0x000B);
    put16(t, font.units_per_em);
    for (int i = 0; i < 4; i++) put32(t, 0);  // created, modified
    put16(t, 0);
    put16(t, 0);
    put16(t, font.declared_side);
    put16(t, font.declared_side);
    put16(t, 0);  // style
    put16(t, 8);  // smallest readable size
    put16(t, 2);
    put16(t, 1);  // long offsets in loca
    put16(t, 0);
    return t;
}

std::string hhea_table(const SquareFont& font, int advance)
{
    std::string t;
    put32(t, 0x00010000);
    put16(t, font.units_per_em);  // ascender
    put16(t, 0);                  // descender
    put16(t, 0);                  // line gap
    put16(t, advance);
    for (int i = 0; i < 3; i++) put16(t, 0);  // side bearings, extent
    put16(t, 1);                              // caret upright
    for (int i = 0; i < 6; i++) put16(t, 0);
    put16(t, 0);  // metric data format
    put16(t, 2);  // horizontal metrics
    return t;
}

std::string maxp_table()
{
    std::string t;
    put32(t, 0x00010000);
    put16(t, 2);  // glyphs
    put16(t, 4);  // points
    put16(t, 1);  // contours
    put16(t, 0);
    put16(t, 0);
    put16(t, 2);  // zones
    for (int i = 0; i < 8; i++) put16(t, 0);
    return t;
}

// Format 4: 'A' to glyph 1, and the closing segment.
std::string cmap_table()
{
    std::string t;
    put16(t, 0);
    put16(t, 1);
    put16(t, 3);  // Windows, Unicode BMP
    put16(t, 1);
    put32(t, 12);
    put16(t, 4);
    put16(t, 32);  // length
    put16(t, 0);
    put16(t, 4);  // two segments
    put16(t, 4);
    put16(t, 1);
    put16(t, 0);
    put16(t, 'A');  // end codes
    put16(t, 0xFFFF);
    put16(t, 0);
    put16(t, 'A');  // start codes
    put16(t, 0xFFFF);
    put16(t, (1 - 'A') & 0xFFFF);  // deltas
    put16(t, 1);
    put16(t, 0);  // range offsets
    put16(t, 0);
    return t;
}

}  // namespace

std::string square_font_file(const SquareFont& font)
{
    const std::string glyphs[2] = {square_glyph(font.notdef_side), square_glyph(font.glyph_side)};
    std::string glyf = glyphs[0] + glyphs[1];
    std::string loca;
    put32(loca, 0);
    put32(loca, static_cast<uint32_t>(glyphs[0].size()));
    put32(loca, static_cast<uint32_t>(glyf.size()));
    const int advance = std::min(font.glyph_side + 4, 0x7FFF);
    std::string hmtx;
    put16(hmtx, font.notdef_side + 4);
    put16(hmtx, 2);
    put16(hmtx, advance);
    put16(hmtx, 2);

    // Tables in the order of their tags, as the directory lists them.
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"cmap", cmap_table()}, {"glyf", glyf},           {"head", head_table(font)}, {"hhea", hhea_table(font, advance)},
        {"hmtx", hmtx},         {"loca", loca},           {"maxp", maxp_table()}};
    std::string out;
    put32(out, 0x00010000);
    put16(out, static_cast<int>(tables.size()));
    put16(out, 64);  // search range: 4 tables x 16
    put16(out, 2);
    put16(out, static_cast<int>(tables.size()) * 16 - 64);
    size_t offset = 12 + 16 * tables.size();
    for (const auto& [tag, bytes] : tables) {
        out += tag;
        put32(out, 0);  // checksum, which FreeType does not check
        put32(out, static_cast<uint32_t>(offset));
        put32(out, static_cast<uint32_t>(bytes.size()));
        offset += (bytes.size() + 3) & ~size_t{3};
    }
    for (const auto& table : tables) {
        out += table.second;
        out.append(((table.second.size() + 3) & ~size_t{3}) - table.second.size(), '\0');
    }
    return out;
}
