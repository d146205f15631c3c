// A stand-in for another 2D library a game may be moving away from: its own
// camera, texture, font and blend mode, by the names vostrel uses too.
#pragma once

struct Camera {
    float offset_x, offset_y, zoom;
};

struct Texture {
    unsigned int id;
    int width, height;
};

struct Font {
    int base_size;
    Texture texture;
};

enum BlendMode { BLEND_ALPHA = 0, BLEND_ADDITIVE };
