/*
 * Fills a 32 x 32 RGBA buffer row by row and makes a texture of it.
 */
#include "bench_textures.hpp"

#include <vector>

Texture make_sprite_texture()
{
    std::vector<unsigned char> rgba;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            // At y = 16, x = 2 gives 196 < 225, inside; x = 1 gives 225, outside.
            const bool inside = (x - 16) * (x - 16) + (y - 16) * (y - 16) < 15 * 15;
            rgba.insert(rgba.end(), {static_cast<unsigned char>(x * 8), static_cast<unsigned char>(y * 8), 200,
                                     static_cast<unsigned char>(inside ? 255 : 0)});
        }
    return create_texture(32, 32, rgba.data());
}
