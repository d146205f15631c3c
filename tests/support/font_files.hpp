// Font files made in memory, for the tests of fonts the library must
// survive: a TrueType font of two square glyphs, .notdef and the one 'A'
// maps to, whose sizes and declared bounding box the test chooses.
#pragma once

#include <string>

struct SquareFont {
    int units_per_em = 16;
    int notdef_side = 12;  // font units, the square's lower-left corner at (2, 0)
    int glyph_side = 12;   // the same for 'A'
    // The bounding box the head table declares for every glyph, which a
    // hostile font may leave smaller than its glyphs.
    int declared_side = 14;
};

std::string square_font_file(const SquareFont& font);
