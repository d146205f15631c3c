// What the render targets use of the textures and no program needs.
#pragma once

#include "textures.hpp"

// A new RGBA8 texture of width x height texels, transparent black, filtered
// by nearest texel and known to texture_size and destroy_texture like every
// other; no log line. The size is checked by the caller.
Texture create_blank_texture(int width, int height);
