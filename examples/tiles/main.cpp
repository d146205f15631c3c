// A small game scene on vostrel: a tile map from a tileset generated at
// start-up, a walking hero animated from a sprite sheet, crisp pixel art
// scaled up, a spinning coin with its shadow, a turning windmill and a HUD
// drawn last. Everything goes through the canvas, whose shaders are in the
// library: it runs from any directory. Escape ends it.
//
// Layers: the canvas draws in call order, so the HUD, drawn after the
// world, lies on top of it with no flush between; the tiles and sprites of
// one texture after another share a draw call, one per 32 textures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include <glad/gl.h>

#include "batch.hpp"
#include "camera.hpp"
#include "canvas.hpp"
#include "debugging.hpp"
#include "events.hpp"
#include "init.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"

namespace {

constexpr int WINDOW_WIDTH = 800;
constexpr int WINDOW_HEIGHT = 600;

struct Rgba8 {
    uint8_t r, g, b, a;
};

// Pixels of a texture being generated, top row first.
struct Canvas {
    int width, height;
    std::vector<Rgba8> pixels;
};

Canvas blank_canvas(int width, int height)
{
    return {width, height, std::vector<Rgba8>(static_cast<size_t>(width) * height, Rgba8{0, 0, 0, 0})};
}

void put(Canvas* canvas, int x, int y, Rgba8 colour)
{
    if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height) return;
    canvas->pixels[static_cast<size_t>(y) * canvas->width + x] = colour;
}

void fill(Canvas* canvas, int left, int top, int width, int height, Rgba8 colour)
{
    for (int y = top; y < top + height; y++)
        for (int x = left; x < left + width; x++) put(canvas, x, y, colour);
}

Texture texture_from(const Canvas& canvas)
{
    return create_texture(canvas.width, canvas.height, reinterpret_cast<const unsigned char*>(canvas.pixels.data()));
}

// A small integer hash: the same speckles every run.
uint32_t noise(int x, int y)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

Rgba8 shade(Rgba8 c, int amount)
{
    auto channel = [amount](uint8_t v) { return static_cast<uint8_t>(std::clamp(v + amount, 0, 255)); };
    return {channel(c.r), channel(c.g), channel(c.b), c.a};
}

// Four 16 x 16 tiles side by side: grass, water, stone, sand.
enum Tile { GRASS, WATER, STONE, SAND, TILE_COUNT };
constexpr int TILE_TEXELS = 16;

Canvas generate_tileset()
{
    Canvas sheet = blank_canvas(TILE_TEXELS * TILE_COUNT, TILE_TEXELS);
    const Rgba8 grass = {76, 154, 62, 255}, water = {44, 98, 196, 255}, stone = {138, 138, 150, 255},
                sand = {222, 200, 132, 255};
    for (int y = 0; y < TILE_TEXELS; y++)
        for (int x = 0; x < TILE_TEXELS; x++) {
            uint32_t n = noise(x, y);
            put(&sheet, GRASS * TILE_TEXELS + x, y, n % 7 == 0 ? shade(grass, 40) : n % 5 == 0 ? shade(grass, -25) : grass);
            bool wave = (y % 6 == 2 && (x + y) % 8 < 4);
            put(&sheet, WATER * TILE_TEXELS + x, y, wave ? shade(water, 60) : water);
            bool mortar = y % 8 == 0 || (x + (y / 8) * 4) % 8 == 0;
            put(&sheet, STONE * TILE_TEXELS + x, y, mortar ? shade(stone, -45) : shade(stone, static_cast<int>(n % 9)));
            put(&sheet, SAND * TILE_TEXELS + x, y, n % 11 == 0 ? shade(sand, -35) : sand);
        }
    return sheet;
}

// The hero: four walking frames of 16 x 16 side by side.
constexpr int HERO_FRAMES = 4;

Canvas generate_hero_sheet()
{
    Canvas sheet = blank_canvas(16 * HERO_FRAMES, 16);
    const Rgba8 skin = {244, 200, 160, 255}, hair = {90, 52, 30, 255}, shirt = {200, 50, 60, 255},
                trousers = {40, 60, 120, 255}, eye = {20, 20, 30, 255};
    const int leg_shift[HERO_FRAMES] = {0, 2, 0, -2};
    for (int f = 0; f < HERO_FRAMES; f++) {
        int x0 = f * 16;
        int bob = f % 2;  // the body rises between steps
        fill(&sheet, x0 + 5, 1 + bob, 6, 2, hair);
        fill(&sheet, x0 + 5, 3 + bob, 6, 4, skin);
        put(&sheet, x0 + 9, 4 + bob, eye);  // looking right
        fill(&sheet, x0 + 4, 7 + bob, 8, 4, shirt);
        fill(&sheet, x0 + 3, 8 + bob, 1, 3, skin);
        fill(&sheet, x0 + 12, 8 + bob, 1, 3, skin);
        fill(&sheet, x0 + 5 + leg_shift[f] / 2, 11 + bob, 2, 5 - bob, trousers);
        fill(&sheet, x0 + 9 - leg_shift[f] / 2, 11 + bob, 2, 5 - bob, trousers);
    }
    return sheet;
}

// Pixel art from rows of palette letters; '.' is transparent.
Canvas from_rows(const std::vector<const char*>& rows, Rgba8 (*palette)(char))
{
    Canvas art = blank_canvas(static_cast<int>(strlen(rows[0])), static_cast<int>(rows.size()));
    for (int y = 0; y < art.height; y++)
        for (int x = 0; x < art.width; x++)
            if (rows[y][x] != '.') put(&art, x, y, palette(rows[y][x]));
    return art;
}

Rgba8 art_palette(char c)
{
    switch (c) {
    case 'g': return {46, 120, 50, 255};
    case 'l': return {96, 176, 70, 255};
    case 'b': return {110, 70, 40, 255};
    case 'r': return {220, 40, 60, 255};
    case 'p': return {255, 150, 160, 255};
    case 'y': return {250, 200, 40, 255};
    case 'o': return {200, 130, 20, 255};
    default: return {255, 255, 255, 255};
    }
}

const std::vector<const char*> TREE_ROWS = {
    "...gggg...", "..gglggg..", ".gglllggg.", ".glllgggg.", "gglllggggg", "gglggggggg",
    ".gggggggg.", "..gggggg..", "....bb....", "....bb....", "...bbbb...", "..........",
};
const std::vector<const char*> HEART_ROWS = {
    ".rr.rr.", "rpprrrr", "rprrrrr", "rrrrrrr", ".rrrrr.", "..rrr..", "...r...",
};
const std::vector<const char*> COIN_ROWS = {
    "..yyyy..", ".yyooyy.", "yyoyyoyy", "yyoyyyyy", "yyoyyyyy", "yyoyyoyy", ".yyooyy.", "..yyyy..",
};

// The map, one tile per 32 x 32 pixels: a river across, sand on its banks,
// a stone road down the middle that bridges it.
constexpr int TILE_PIXELS = 32;
constexpr int MAP_COLUMNS = WINDOW_WIDTH / TILE_PIXELS;
constexpr int MAP_ROWS = (WINDOW_HEIGHT + TILE_PIXELS - 1) / TILE_PIXELS;

Tile tile_at(int column, int row)
{
    float river = 10.0f + 2.5f * std::sin(static_cast<float>(column) * 0.45f);
    float distance = std::fabs(static_cast<float>(row) - river);
    if (column >= 11 && column <= 13) return STONE;
    if (distance < 1.3f) return WATER;
    if (distance < 2.3f) return SAND;
    return GRASS;
}

// Tile t of the tileset, from its texels.
vec4 tile_region(Texture tileset, Tile t)
{
    return texture_region(tileset, static_cast<float>(t * TILE_TEXELS), 0.0f, TILE_TEXELS, TILE_TEXELS);
}

const vec4 WHITE = {1.0f, 1.0f, 1.0f, 1.0f};

void draw_map(Texture tileset)
{
    const vec2 size = {TILE_PIXELS, TILE_PIXELS};
    for (int row = 0; row < MAP_ROWS; row++)
        for (int column = 0; column < MAP_COLUMNS; column++) {
            vec2 centre = {(static_cast<float>(column) + 0.5f) * TILE_PIXELS,
                           (static_cast<float>(row) + 0.5f) * TILE_PIXELS};
            canvas_sprite(tileset, tile_region(tileset, tile_at(column, row)), centre, size, WHITE);
        }
}

// Its frame of the sheet, walking back and forth along the road's edge;
// mirrored (u1 < u0) while it walks left.
void draw_hero(Texture sheet, double time)
{
    float side = texture_size(sheet).y;  // square frames
    int frame = static_cast<int>(time * 8.0) % HERO_FRAMES;
    float phase = static_cast<float>(std::fmod(time * 0.25, 2.0));
    bool walking_left = phase > 1.0f;
    float x = 120.0f + 520.0f * (walking_left ? 2.0f - phase : phase);
    vec4 region = texture_region(sheet, side * static_cast<float>(frame), 0.0f, side, side);
    if (walking_left) region = {region.z, region.y, region.x, region.w};
    canvas_circle({x, 514.0f}, 22.0f, {0.0f, 0.0f, 0.0f, 0.3f});  // its shadow
    canvas_sprite(sheet, region, {x, 470.0f}, {96.0f, 96.0f}, WHITE);
}

// Scaled whole, by its texel size: 6 pixels a texel.
void draw_trees(Texture tree)
{
    vec2 size = texture_size(tree);
    const vec2 places[] = {{90, 120}, {250, 90}, {560, 130}, {700, 90}, {660, 520}, {70, 540}};
    for (vec2 place : places) canvas_sprite(tree, {0, 0, 1, 1}, place, {size.x * 6.0f, size.y * 6.0f}, WHITE);
}

// Spins about its vertical axis: the quad narrows to nothing and shows its
// back, the region mirrored, while the cosine is negative. Its shadow on the
// ground shrinks as it rises.
void draw_coin(Texture coin, double time)
{
    float turn = static_cast<float>(std::cos(time * 3.0));
    vec4 region = turn >= 0.0f ? vec4{0, 0, 1, 1} : vec4{1, 0, 0, 1};
    float bob = 6.0f * static_cast<float>(std::sin(time * 2.0));
    canvas_circle({400.0f, 290.0f}, 14.0f - bob * 0.5f, {0.0f, 0.0f, 0.0f, 0.3f});
    canvas_sprite(coin, region, {400.0f, 250.0f + bob}, {48.0f * std::fabs(turn) + 1.0f, 48.0f}, WHITE);
}

// A windmill in the corner: a tower, four sails turning clockwise about
// its hub, and the hub.
void draw_windmill(double time)
{
    const vec2 hub = {740.0f, 470.0f};
    canvas_triangle({710.0f, 550.0f}, {770.0f, 550.0f}, {740.0f, 460.0f}, {0.85f, 0.8f, 0.7f, 1.0f});
    float angle = static_cast<float>(std::fmod(time * 1.5, 2.0 * std::numbers::pi));
    for (int sail = 0; sail < 4; sail++) {
        float a = angle + static_cast<float>(sail) * static_cast<float>(std::numbers::pi / 2);
        vec2 middle = {hub.x + 28.0f * std::cos(a), hub.y + 28.0f * std::sin(a)};
        canvas_rect_rotated(middle, {52.0f, 12.0f}, a, {0.95f, 0.95f, 0.9f, 1.0f});
        canvas_line(hub, {hub.x + 56.0f * std::cos(a), hub.y + 56.0f * std::sin(a)}, 2.0f, {0.4f, 0.25f, 0.1f, 1.0f});
    }
    canvas_circle(hub, 5.0f, {0.4f, 0.25f, 0.1f, 1.0f});
}

// A dark translucent panel with three hearts and a coin on it, outlined.
void draw_hud(Texture heart, Texture coin)
{
    canvas_rect({110.0f, 36.0f}, {200.0f, 52.0f}, {0.05f, 0.05f, 0.1f, 0.75f});
    vec2 heart_size = texture_size(heart);
    for (int i = 0; i < 3; i++)
        canvas_sprite(heart, {0, 0, 1, 1}, {36.0f + 40.0f * static_cast<float>(i), 36.0f},
                      {heart_size.x * 4.0f, heart_size.y * 4.0f}, WHITE);
    canvas_circle_outline({180.0f, 36.0f}, 19.0f, 2.0f, {0.98f, 0.78f, 0.16f, 1.0f});
    canvas_sprite(coin, {0, 0, 1, 1}, {180.0f, 36.0f}, {32.0f, 32.0f}, WHITE);
}

// Kept for the whole process, like the demo's.
Camera* camera = nullptr;
UniformBuffer* camera_buffer = nullptr;

}  // namespace

int main()
{
    Window window = create_window(WINDOW_WIDTH, WINDOW_HEIGHT, "vostrel");
    glfwSwapInterval(1);

    enable_debugging();
    setup_canvas();
    camera = create_camera({0.0f, 0.0f});
    camera_buffer = create_uniform_buffer(sizeof(CameraMatrices));

    Texture tileset = texture_from(generate_tileset());
    Texture hero = texture_from(generate_hero_sheet());
    Texture tree = texture_from(from_rows(TREE_ROWS, art_palette));
    Texture heart = texture_from(from_rows(HEART_ROWS, art_palette));
    Texture coin = texture_from(from_rows(COIN_ROWS, art_palette));
    // Pixel art stays crisp when scaled up. The tileset too: with linear
    // filtering a tile's edge would blend with its neighbour in the sheet.
    for (Texture pixel_art : {tileset, hero, tree, heart, coin}) set_texture_filter(pixel_art, TEXTURE_FILTER_NEAREST);

    while (!glfwWindowShouldClose(window)) {
        process_input(window);
        update_camera(camera, window);
        set_uniform_data(camera_buffer, camera->m);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);

        double time = glfwGetTime();
        draw_map(tileset);
        draw_windmill(time);
        draw_trees(tree);
        draw_coin(coin, time);
        draw_hero(hero, time);
        // Drawn after the world, so on top of it: no flush between.
        draw_hud(heart, coin);
        flush();
        glfwSwapBuffers(window);
        glfwPollEvents();
    }

    for (Texture texture : {tileset, hero, tree, heart, coin}) destroy_texture(texture);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
