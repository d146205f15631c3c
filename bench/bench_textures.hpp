// Textures the benchmarks draw, made from pixels in memory.
#pragma once

#include "textures.hpp"

// A 32 x 32 sprite: an opaque disc, red rising across it and green down
// it, on transparent corners, as a game's sprite is.
Texture make_sprite_texture();
