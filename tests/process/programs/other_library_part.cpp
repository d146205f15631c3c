/*
 * VOSTREL_NO_GLOBAL_NAMES must be defined before vostrel.hpp is included: with it, unqualified
 * Camera, Texture, Font and BLEND_ALPHA here are the other library's, and vostrel's need their
 * qualifier.
 */
#include "other_library_part.hpp"

#include <cstdio>

#include "other_library.hpp"

#define VOSTREL_NO_GLOBAL_NAMES
#include "vostrel.hpp"

const char* draw_with_own_names()
{
    // The program's own names, unqualified, beside vostrel's.
    Camera camera = {1.0f, 2.0f, 1.0f};
    Texture texture = {7, 16, 16};
    Font font = {12, texture};
    BlendMode mode = BLEND_ALPHA;
    vostrel::set_blend_mode(vostrel::BLEND_ALPHA);
    vostrel::canvas_rect({400, 300}, {100, 100}, {1, 1, 1, 1});

    // Static, so the returned pointer outlives the call.
    static char text[96];
    snprintf(text, sizeof text, "own camera %.0f, texture %u, font %d, mode %d", camera.offset_y, texture.id,
             font.base_size, static_cast<int>(mode));
    return text;
}
