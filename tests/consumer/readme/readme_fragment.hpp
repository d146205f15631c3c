// The usual set-up of the README's fragments (```cpp fragment blocks): the
// window, camera, textures and game state a small game has at hand when it
// draws a frame. Each fragment becomes the body of a member function of a
// struct derived from this one; the names are members, so that `time` or
// `size` mean these and not the C library's. Fragments are compiled and
// linked, never run, so nothing here is ever given a value by GL.
// A new fragment that needs a name a game would have: add it here.
#pragma once

#include <vostrel/vostrel.hpp>

#include <cstdint>
#include <vector>

struct ReadmeFragmentSetup {
    struct Tile {
        float x, y;  // its cell of the tileset, in texels
        vec2 pos;    // where it is drawn
    };
    struct Spark {
        vec2 pos;
        vec4 colour;
    };
    struct Item {
        Texture icon;
        int row;  // its row in an inventory list
    };

    Window window = nullptr;
    Camera* camera = nullptr;
    UniformBuffer* camera_buffer = nullptr;
    Font* font = nullptr;

    // Textures: a tileset and sprite sheets, pixel art, effects.
    Texture tileset = 0;
    Texture sheet = 0;  // four square frames side by side
    Texture hero = 0;
    Texture heart = 0;
    Texture tree = 0;
    Texture glow = 0;
    Texture spark = 0;
    Texture level_art = 0;
    Texture panel = 0;  // a frame for nine-slice panels
    const unsigned char* tree_pixels = nullptr;  // 10 x 12 RGBA texels

    // Colours, tints and one quad's place.
    vec4 white = {1, 1, 1, 1};
    vec4 warm = {1.0f, 0.8f, 0.5f, 1.0f};
    vec4 tint = {1, 1, 1, 1};
    vec2 pos = {400, 300};
    vec2 size = {64, 64};

    // The game's state.
    float time = 0;  // seconds since the start
    float x = 0, y = 0;
    int f = 0;  // the hero's frame, 0 to 3
    bool walking_left = false;
    vec4 frame_region = {0, 0, 0.25f, 1};
    vec2 hero_pos = {400, 300};
    float scroll = 0;  // of the inventory list, in window units
    bool reload_pressed = false;  // the game's key for reloading its art, pressed this frame
    float cooldown = 0;  // of an ability, from 0 to 1
    std::vector<Tile> tiles;
    std::vector<Spark> sparks;
    std::vector<Item> items;

    // Layers of the game drawn by the game's own functions.
    void draw_map(Texture tiles_texture)
    {
        for (const Tile& t : tiles) draw_texture(tiles_texture, t.pos, {32, 32}, white);
    }
    void draw_hero(Texture hero_texture, float seconds)
    {
        float w = 1.0f / 4.0f;
        float frame = static_cast<float>(static_cast<int>(seconds * 8) % 4);
        draw_texture_region(hero_texture, {w * frame, 0, w * (frame + 1), 1}, hero_pos, {96, 96}, white);
    }
    void draw_world() { draw_map(tileset); }
    void draw_map_small()
    {
        for (const Tile& t : tiles) draw_quad({t.pos.x / 8, t.pos.y / 8}, {4, 4}, white);
    }
};
