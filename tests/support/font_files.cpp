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

// Format 4: 'A' to the glyph given, and the closing segment.
std::string cmap_table(int glyph)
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
    put16(t, (glyph - 'A') & 0xFFFF);  // deltas
    put16(t, 1);
    put16(t, 0);  // range offsets
    put16(t, 0);
    return t;
}

// A substitution table of one lookup: glyph 1 replaced by glyph 2 in the
// feature ccmp of the default script. Offsets are from the start of the
// table each belongs to.
std::string gsub_table()
{
    std::string t;
    put16(t, 1);
    put16(t, 0);
    put16(t, 10);  // script list
    put16(t, 30);  // feature list
    put16(t, 44);  // lookup list
    // Script list (10): DFLT, its script table at 8, whose default language
    // system at 4 uses feature 0.
    put16(t, 1);
    t += "DFLT";
    put16(t, 8);
    put16(t, 4);
    put16(t, 0);
    put16(t, 0);       // no lookup order
    put16(t, 0xFFFF);  // no required feature
    put16(t, 1);
    put16(t, 0);
    // Feature list (30): ccmp at 8, of lookup 0.
    put16(t, 1);
    t += "ccmp";
    put16(t, 8);
    put16(t, 0);  // no parameters
    put16(t, 1);
    put16(t, 0);
    // Lookup list (44): one lookup at 4, of type 1 (single substitution),
    // its one subtable at 8.
    put16(t, 1);
    put16(t, 4);
    put16(t, 1);
    put16(t, 0);
    put16(t, 1);
    put16(t, 8);
    // The subtable, format 2: the glyphs its coverage (at 8) lists, in
    // order, replaced by these.
    put16(t, 2);
    put16(t, 8);
    put16(t, 1);
    put16(t, 2);
    // The coverage, format 1: glyph 1.
    put16(t, 1);
    put16(t, 1);
    put16(t, 1);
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
    std::vector<std::pair<std::string, std::string>> tables;
    if (font.substitutes_past_the_last) tables.emplace_back("GSUB", gsub_table());
    tables.emplace_back("cmap", cmap_table(font.mapped_glyph));
    tables.emplace_back("glyf", glyf);
    tables.emplace_back("head", head_table(font));
    tables.emplace_back("hhea", hhea_table(font, advance));
    tables.emplace_back("hmtx", hmtx);
    tables.emplace_back("loca", loca);
    tables.emplace_back("maxp", maxp_table());
    // The directory's search fields: the largest power of two of tables
    // not above their number.
    int power = 1, log2 = 0;
    while (power * 2 <= static_cast<int>(tables.size())) power *= 2, log2++;
    std::string out;
    put32(out, 0x00010000);
    put16(out, static_cast<int>(tables.size()));
    put16(out, power * 16);
    put16(out, log2);
    put16(out, static_cast<int>(tables.size()) * 16 - power * 16);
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
