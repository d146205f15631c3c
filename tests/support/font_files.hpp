// Font files made in memory, for the tests of fonts the library must
// survive: a TrueType font of two square glyphs, .notdef and the one 'A'
// maps to, whose sizes and declared bounding box the test chooses, and
// glyph ids past the last where it asks for them.
#pragma once

#include <string>

struct SquareFont {
    int units_per_em = 16;
    int notdef_side = 12;  // font units, the square's lower-left corner at (2, 0)
    int glyph_side = 12;   // the same for 'A'
    // The bounding box the head table declares for every glyph, which a
    // hostile font may leave smaller than its glyphs.
    int declared_side = 14;
    // The glyph 'A' maps to; 2, one past the last glyph, is what a hostile
    // font may claim.
    int mapped_glyph = 1;
    // Where set, a substitution table replaces glyph 1 by glyph 2, one past
    // the last, in a feature every shaper applies (ccmp).
    bool substitutes_past_the_last = false;
};

std::string square_font_file(const SquareFont& font);
