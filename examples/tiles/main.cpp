// A small game scene on vostrel: a tile map from a tileset generated at
// start-up, a walking hero animated from a sprite sheet, pixel art, a
// spinning coin with its shadow and glow, a turning windmill and a HUD drawn
// last. The game is drawn at 320 x 180 pixels into a render target, which is
// presented scaled by the largest whole factor that fits the window (3 in
// the 960 x 540 window it opens), with black bars: every game pixel is a
// sharp square however the window is resized. The tile under the mouse is
// lit, and the HUD shows the score in text on a nine-slice panel, the time
// to the next coin as an arc, and a minimap in a rounded frame; dust trails
// the hero. The world is three screens wide: a 2D camera follows the hero
// across it, snapped to whole game pixels, the mouse wheel zooms it in
// whole steps from 1 to 3, and only the tiles the camera shows are drawn.
// P pauses the game: its clock stops, the scene dims and an outlined title
// is centred on it. Everything goes through the canvas,
// whose shaders are in the library: it runs from any directory. The loop,
// the keys, the mouse, the clock and the clearing are the library's frame
// module: no call of the windowing library or of GL of its own. Escape
// ends it.
//
// Layers: the canvas draws in call order, so the HUD, drawn after the
// world, lies on top of it; clearing the camera between them draws the
// world first, through the camera, and the HUD in the target's own pixels; the tiles and sprites of
// one texture after another share a draw call, one per 32 textures. The
// coin's glow is added to what is under it (BLEND_ADDITIVE): the blend mode
// changes between two quads of one frame, and the quads before the change
// are drawn first, under the mode they were drawn with.
//
// Effects: the hero flashes white while H is held (and fades over a fifth
// of a second), through a hit flash of the program's own GLSL whose
// strength is set before the hero is drawn; the presented frame goes
// through a vignette, shaded by game pixel so that each stays a square of
// one colour.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include <vostrel/batch.hpp>
#include <vostrel/camera_2d.hpp>
#include <vostrel/canvas.hpp>
#include <vostrel/debugging.hpp>
#include <vostrel/draw_state.hpp>
#include <vostrel/effects.hpp>
#include <vostrel/frame.hpp>
#include <vostrel/geometry.hpp>
#include <vostrel/init.hpp>
#include <vostrel/text.hpp>
#include <vostrel/text_layout.hpp>
#include <vostrel/textures.hpp>

namespace {

// The game's own pixels, and the window that shows each as 3 x 3.
constexpr int GAME_WIDTH = 320;
constexpr int GAME_HEIGHT = 180;
constexpr int WINDOW_WIDTH = 3 * GAME_WIDTH;
constexpr int WINDOW_HEIGHT = 3 * GAME_HEIGHT;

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
    case 'd': return {13, 13, 26, 192};
    case 'w': return {200, 190, 160, 255};
    case 'k': return {120, 90, 50, 255};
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

// The HUD's panel: corners and edges of 2 x 2 texels around a translucent
// centre, stretched to any size by nine-slice drawing.
const std::vector<const char*> PANEL_ROWS = {
    ".kwwk.", "kddddk", "wddddw", "wddddw", "kddddk", ".kwwk.",
};

// The map, one tile per 16 x 16 world pixels, a texel each, three game
// screens wide and one high: a river across, sand on its banks, and a stone
// road down every screen that bridges it.
constexpr int TILE_PIXELS = TILE_TEXELS;
constexpr int MAP_COLUMNS = 3 * GAME_WIDTH / TILE_PIXELS;
constexpr int MAP_ROWS = (GAME_HEIGHT + TILE_PIXELS - 1) / TILE_PIXELS;
constexpr float WORLD_WIDTH = MAP_COLUMNS * TILE_PIXELS;
constexpr float WORLD_HEIGHT = GAME_HEIGHT;

Tile tile_at(int column, int row)
{
    float river = 7.0f + 1.5f * std::sin(static_cast<float>(column) * 0.6f);
    float distance = std::fabs(static_cast<float>(row) - river);
    if (column % 20 == 9 || column % 20 == 10) return STONE;
    if (distance < 0.8f) return WATER;
    if (distance < 1.8f) return SAND;
    return GRASS;
}

// Tile t of the tileset, from its texels.
vec4 tile_region(Texture tileset, Tile t)
{
    return texture_region(tileset, static_cast<float>(t * TILE_TEXELS), 0.0f, TILE_TEXELS, TILE_TEXELS);
}

const vec4 WHITE = {1.0f, 1.0f, 1.0f, 1.0f};

// The tiles that meet the camera's view, and no others.
void draw_map(Texture tileset, const Camera2D& camera)
{
    const vec2 size = {TILE_PIXELS, TILE_PIXELS};
    const vec4 seen = camera_2d_visible_rect(camera, {GAME_WIDTH, GAME_HEIGHT});
    const int first_column = std::max(0, static_cast<int>(std::floor(seen.x / TILE_PIXELS)));
    const int last_column = std::min(MAP_COLUMNS - 1, static_cast<int>(std::floor((seen.x + seen.z) / TILE_PIXELS)));
    const int first_row = std::max(0, static_cast<int>(std::floor(seen.y / TILE_PIXELS)));
    const int last_row = std::min(MAP_ROWS - 1, static_cast<int>(std::floor((seen.y + seen.w) / TILE_PIXELS)));
    for (int row = first_row; row <= last_row; row++)
        for (int column = first_column; column <= last_column; column++) {
            vec2 centre = {(static_cast<float>(column) + 0.5f) * TILE_PIXELS,
                           (static_cast<float>(row) + 0.5f) * TILE_PIXELS};
            canvas_sprite(tileset, tile_region(tileset, tile_at(column, row)), centre, size, WHITE);
        }
}

// The tile under the mouse, lit: the mouse's target pixel turned into the
// world by the camera the frame is drawn with. None while the mouse is
// over the bars.
void draw_hovered_tile(vec2 game_pos, const Camera2D& camera)
{
    if (game_pos.x < 0 || game_pos.y < 0 || game_pos.x >= GAME_WIDTH || game_pos.y >= GAME_HEIGHT) return;
    vec2 world = screen_to_world(camera, game_pos);
    float column = std::floor(world.x / TILE_PIXELS);
    float row = std::floor(world.y / TILE_PIXELS);
    canvas_rect({(column + 0.5f) * TILE_PIXELS, (row + 0.5f) * TILE_PIXELS}, {TILE_PIXELS, TILE_PIXELS},
                {1.0f, 1.0f, 1.0f, 0.25f});
}

// Where the hero is: walking back and forth across the world at 45 game
// pixels a second, left on the way back.
constexpr float HERO_LEFT = 40.0f;
constexpr float HERO_WALK = WORLD_WIDTH - 2.0f * HERO_LEFT;
constexpr float HERO_Y = 158.0f;

float hero_phase(double time)
{
    return static_cast<float>(std::fmod(time * 45.0 / HERO_WALK, 2.0));
}

float hero_x(double time)
{
    const float phase = hero_phase(time);
    return std::round(HERO_LEFT + HERO_WALK * (phase > 1.0f ? 2.0f - phase : phase));
}

// The camera follows the hero, the view kept inside the world: at zoom 1
// it shows the world's whole height and scrolls only sideways. Snapped, so
// the pixel art lands on whole game pixels wherever it stands.
Camera2D follow_hero(double time, float zoom)
{
    const float half_width = GAME_WIDTH / (2.0f * zoom), half_height = GAME_HEIGHT / (2.0f * zoom);
    const vec2 target = {std::clamp(hero_x(time), half_width, WORLD_WIDTH - half_width),
                         std::clamp(HERO_Y, half_height, WORLD_HEIGHT - half_height)};
    return {target, {GAME_WIDTH / 2.0f, GAME_HEIGHT / 2.0f}, 0.0f, zoom, true};
}

// The mouse wheel zooms in and out in whole steps, which keep every world
// pixel a square of whole game pixels.
float update_zoom(float zoom)
{
    return std::clamp(zoom + std::round(mouse_wheel().y), 1.0f, 3.0f);
}

// Dust kicked up behind the hero: a small triangle where its feet were in
// each of the last 12 steps of 40 ms, fading and shrinking with age, all
// handed to the canvas as the program's own vertices.
void draw_dust(double time)
{
    constexpr int GRAINS = 12;
    CanvasVertex dust[3 * GRAINS];
    for (int i = 0; i < GRAINS; i++) {
        const float age = static_cast<float>(i + 1) / GRAINS;
        const float x = hero_x(time - 0.04 * (i + 1)), y = 166.0f - 3.0f * age, r = 3.0f - 2.0f * age;
        const vec4 colour = {0.95f, 0.88f, 0.7f, 0.9f * (1.0f - age)};
        dust[3 * i + 0] = {{x - r, y + r}, colour, {0, 0}};
        dust[3 * i + 1] = {{x + r, y + r}, colour, {0, 0}};
        dust[3 * i + 2] = {{x, y - r}, colour, {0, 0}};
    }
    canvas_triangles(canvas_white_texture(), dust, 3 * GRAINS);
}

// White over the hero's own colours by flash, from 0 to 1.
const char* const HIT_FLASH = R"(
uniform float flash;

vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos)
{
    vec4 colour = texel * tint;
    return vec4(mix(colour.rgb, vec3(1.0), flash), colour.a);
}
)";

// Darker towards the corners, by the distance of each game pixel's centre
// from the middle (in game pixels, so the circle is round). The target's
// texture holds premultiplied colour: the colour is scaled, the alpha kept.
const char* const VIGNETTE = R"(
uniform vec2 game_size;
uniform float strength;

vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos)
{
    vec2 centre = (floor(uv * game_size) + 0.5) / game_size;
    vec2 from_middle = (centre - 0.5) * vec2(game_size.x / game_size.y, 1.0);
    float shade = 1.0 - strength * smoothstep(0.45, 1.05, length(from_middle));
    return vec4(texel.rgb * shade, texel.a) * tint;
}
)";
constexpr float VIGNETTE_STRENGTH = 0.3f;

// An effect the program cannot do without: a failure ends it, with the
// log line the library printed.
Effect* required_effect(const char* name, const char* glsl)
{
    char error[1024];
    Effect* e = create_effect(name, glsl, error, sizeof error);
    if (e == nullptr) exit(1);
    return e;
}

// The hero's flash: full when hit, gone 0.2 s later.
float flash_at(double time, double hit_at)
{
    const double since = time - hit_at;
    return since < 0.0 || since > 0.2 ? 0.0f : static_cast<float>(1.0 - since / 0.2);
}

// Its frame of the sheet, a texel a game pixel; mirrored (u1 < u0) while it
// walks left; through the hit flash.
void draw_hero(Texture sheet, double time, Effect* hit_flash, float flash)
{
    float side = texture_size(sheet).y;  // square frames
    int frame = static_cast<int>(time * 8.0) % HERO_FRAMES;
    bool walking_left = hero_phase(time) > 1.0f;
    float x = hero_x(time);
    vec4 region = texture_region(sheet, side * static_cast<float>(frame), 0.0f, side, side);
    if (walking_left) region = {region.z, region.y, region.x, region.w};
    canvas_circle({x, HERO_Y + 7.0f}, 5.0f, {0.0f, 0.0f, 0.0f, 0.3f});  // its shadow
    set_effect(hit_flash);
    set_effect_float(hit_flash, "flash", flash);
    canvas_sprite(sheet, region, {x, HERO_Y}, {side, side}, WHITE);
    set_effect(nullptr);
}

// Twice their texel size.
void draw_trees(Texture tree)
{
    vec2 size = texture_size(tree);
    const vec2 places[] = {{30, 40},  {100, 30}, {220, 44}, {290, 32}, {270, 160}, {20, 165}, {380, 36},
                           {470, 158}, {540, 28}, {610, 46}, {700, 162}, {760, 34}, {850, 40}, {930, 160}};
    for (vec2 place : places) canvas_sprite(tree, {0, 0, 1, 1}, place, {size.x * 2.0f, size.y * 2.0f}, WHITE);
}

// Spins about its vertical axis: the quad narrows to nothing and shows its
// back, the region mirrored, while the cosine is negative. Its shadow on the
// ground shrinks as it rises; its glow is light added to the ground.
void draw_coin(Texture coin, double time)
{
    float turn = static_cast<float>(std::cos(time * 3.0));
    vec4 region = turn >= 0.0f ? vec4{0, 0, 1, 1} : vec4{1, 0, 0, 1};
    float bob = std::round(2.0f * static_cast<float>(std::sin(time * 2.0)));
    canvas_circle({160.0f, 98.0f}, 4.0f - bob * 0.5f, {0.0f, 0.0f, 0.0f, 0.3f});
    set_blend_mode(BLEND_ADDITIVE);
    canvas_circle({160.0f, 84.0f + bob}, 12.0f, {1.0f, 0.8f, 0.3f, 0.25f});
    set_blend_mode(BLEND_ALPHA);
    canvas_sprite(coin, region, {160.0f, 84.0f + bob}, {16.0f * std::fabs(turn) + 1.0f, 16.0f}, WHITE);
}

// A windmill in the corner: a tower, four sails turning clockwise about
// its hub, and the hub.
void draw_windmill(double time)
{
    const vec2 hub = {296.0f, 120.0f};
    canvas_triangle({284.0f, 150.0f}, {308.0f, 150.0f}, {296.0f, 116.0f}, {0.85f, 0.8f, 0.7f, 1.0f});
    float angle = static_cast<float>(std::fmod(time * 1.5, 2.0 * std::numbers::pi));
    for (int sail = 0; sail < 4; sail++) {
        float a = angle + static_cast<float>(sail) * static_cast<float>(std::numbers::pi / 2);
        vec2 middle = {hub.x + 10.0f * std::cos(a), hub.y + 10.0f * std::sin(a)};
        canvas_rect_rotated(middle, {18.0f, 5.0f}, a, {0.95f, 0.95f, 0.9f, 1.0f});
        canvas_line(hub, {hub.x + 20.0f * std::cos(a), hub.y + 20.0f * std::sin(a)}, 1.0f, {0.4f, 0.25f, 0.1f, 1.0f});
    }
    canvas_circle(hub, 2.0f, {0.4f, 0.25f, 0.1f, 1.0f});
}

// Debian's fonts-dejavu-core installs it here (scripts/install-deps).
const char* const HUD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The map in a rounded frame in the top-right corner, a pixel a tile, the
// hero a white dot on it and the camera's view outlined.
void draw_minimap(double time, const Camera2D& camera)
{
    const vec4 colours[TILE_COUNT] = {color_bytes(76, 154, 62), color_bytes(44, 98, 196), color_bytes(138, 138, 150),
                                      color_bytes(222, 200, 132)};
    const vec2 size = {MAP_COLUMNS + 4.0f, MAP_ROWS + 4.0f};
    const vec2 centre = {GAME_WIDTH - 2.0f - size.x * 0.5f, 2.0f + size.y * 0.5f};
    const vec2 corner = {centre.x - MAP_COLUMNS * 0.5f, centre.y - MAP_ROWS * 0.5f};
    canvas_rounded_rect(centre, size, 4.0f, color_hex(0x0d0d1ac0));
    for (int row = 0; row < MAP_ROWS; row++)
        for (int column = 0; column < MAP_COLUMNS; column++)
            canvas_rect({corner.x + column + 0.5f, corner.y + row + 0.5f}, {1.0f, 1.0f}, colours[tile_at(column, row)]);
    // The view, kept to the world, one pixel out all round.
    const vec4 seen = camera_2d_visible_rect(camera, {GAME_WIDTH, GAME_HEIGHT});
    const float left = std::max(seen.x, 0.0f), right = std::min(seen.x + seen.z, WORLD_WIDTH);
    const float top = std::max(seen.y, 0.0f), bottom = std::min(seen.y + seen.w, WORLD_HEIGHT);
    canvas_rect_outline({corner.x + (left + right) * 0.5f / TILE_PIXELS, corner.y + (top + bottom) * 0.5f / TILE_PIXELS},
                        {(right - left) / TILE_PIXELS + 2.0f, (bottom - top) / TILE_PIXELS + 2.0f}, 1.0f,
                        {1.0f, 1.0f, 1.0f, 0.6f});
    canvas_rect({corner.x + std::floor(hero_x(time) / TILE_PIXELS) + 0.5f, corner.y + std::floor(HERO_Y / TILE_PIXELS) + 0.5f},
                {1.0f, 1.0f}, colors::white);
    canvas_rounded_rect_outline(centre, size, 4.0f, 1.0f, color_bytes(200, 190, 160));
}

// A panel with three hearts, a coin and the score on it, a texel a game
// pixel; the panel ends where the score's measure says. Ten points for
// every coin the hero picks up, three coins a second, the time to the next
// one an arc round the coin: the text changes only with the score, so most
// frames draw it from the font's cache of shaped text.
void draw_hud(Texture panel, Texture heart, Texture coin, Font* font, double time)
{
    char score[32];
    snprintf(score, sizeof score, "%05d", 10 * static_cast<int>(time * 3.0));
    // Whole pixels: the glyphs land on the pixel grid, crisp.
    const vec2 score_pos = {57.0f, std::floor(10.0f - font->line_height * 0.5f)};
    const float right = score_pos.x + measure_text(font, score).x + 3.0f;
    canvas_nine_slice(panel, {0, 0, 1, 1}, {2, 2, 2, 2}, {(2.0f + right) * 0.5f, 10.0f}, {right - 2.0f, 16.0f}, WHITE);
    vec2 heart_size = texture_size(heart);
    for (int i = 0; i < 3; i++)
        canvas_sprite(heart, {0, 0, 1, 1}, {9.5f + 10.0f * static_cast<float>(i), 10.5f}, heart_size, WHITE);
    const float next_coin = static_cast<float>(std::fmod(time * 3.0, 1.0));
    canvas_arc({48.0f, 10.0f}, 5.5f, -PI / 2, -PI / 2 + 2 * PI * next_coin, 1.0f, {0.98f, 0.78f, 0.16f, 1.0f});
    canvas_sprite(coin, {0, 0, 1, 1}, {48.0f, 10.0f}, texture_size(coin), WHITE);
    canvas_text(font, score, score_pos, {1.0f, 0.95f, 0.8f, 1.0f});
}

// P toggles the pause; the game's clock is the frame module's, less the
// time spent paused.
struct Pause {
    bool paused;
    double since;   // when the pause began
    double missed;  // the time spent paused before it
};

void update_pause(Pause* pause)
{
    if (!key_pressed(GLFW_KEY_P)) return;
    if (pause->paused) pause->missed += elapsed_time() - pause->since;
    else pause->since = elapsed_time();
    pause->paused = !pause->paused;
}

double game_time(const Pause& pause)
{
    return (pause.paused ? pause.since : elapsed_time()) - pause.missed;
}

// The scene dimmed and the title over it: centred by the layout in a block
// as wide as the game, its outline keeping it readable on any tile.
void draw_pause_title(Font* font)
{
    const float width = static_cast<float>(GAME_WIDTH);
    const float height = static_cast<float>(GAME_HEIGHT);
    canvas_rect({width * 0.5f, height * 0.5f}, {width, height}, {0.0f, 0.0f, 0.05f, 0.45f});
    const TextLayout centred = {width, TEXT_ALIGN_CENTRE, 0.0f};
    const char* title = "Paused";
    const float top = std::floor((height - measure_text_layout(font, title, centred).y) * 0.5f);
    canvas_text_outlined(font, title, {0.0f, top}, centred, {1.0f, 0.95f, 0.8f, 1.0f}, {0.1f, 0.05f, 0.0f, 1.0f}, 1.0f);
}

}  // namespace

int main()
{
    Window window = create_window(WINDOW_WIDTH, WINDOW_HEIGHT, "vostrel");
    set_vsync(true);

    enable_debugging();
    setup_canvas();
    // The game is drawn here, in its own 320 x 180 pixels: the target
    // brings its matrices, and the camera its own, so the program writes
    // none.
    RenderTarget game = create_render_target(GAME_WIDTH, GAME_HEIGHT);

    Texture tileset = texture_from(generate_tileset());
    Texture hero = texture_from(generate_hero_sheet());
    Texture tree = texture_from(from_rows(TREE_ROWS, art_palette));
    Texture heart = texture_from(from_rows(HEART_ROWS, art_palette));
    Texture coin = texture_from(from_rows(COIN_ROWS, art_palette));
    Texture panel = texture_from(from_rows(PANEL_ROWS, art_palette));
    // Crisp pixel art. The tileset too: with linear filtering a tile's edge
    // would blend with its neighbour in the sheet.
    for (Texture pixel_art : {tileset, hero, tree, heart, coin, panel}) set_texture_filter(pixel_art, TEXTURE_FILTER_NEAREST);
    Font* font = load_font(HUD_FONT, 10.0f);
    Font* title_font = load_font(HUD_FONT, 24.0f);
    Pause pause = {};
    float zoom = 1.0f;
    Effect* hit_flash = required_effect("hit flash", HIT_FLASH);
    Effect* vignette = required_effect("vignette", VIGNETTE);
    set_effect_vec2(vignette, "game_size", {GAME_WIDTH, GAME_HEIGHT});
    set_effect_float(vignette, "strength", VIGNETTE_STRENGTH);
    double hit_at = -1.0;

    while (window_open(window)) {
        if (key_pressed(GLFW_KEY_ESCAPE)) close_window(window);
        update_pause(&pause);
        zoom = update_zoom(zoom);
        vec2 mouse = window_to_target(&game, mouse_position());

        begin_render_target(&game);
        clear_surface({0.0f, 0.0f, 0.0f, 1.0f});
        double time = game_time(pause);
        if (key_down(GLFW_KEY_H)) hit_at = time;
        // The world through the camera, in world pixels.
        const Camera2D camera = follow_hero(time, zoom);
        set_camera_2d(camera);
        draw_map(tileset, camera);
        draw_hovered_tile(mouse, camera);
        draw_windmill(time);
        draw_trees(tree);
        draw_coin(coin, time);
        draw_dust(time);
        draw_hero(hero, time, hit_flash, flash_at(time, hit_at));
        // The HUD in the target's own pixels.
        clear_camera_2d();
        draw_hud(panel, heart, coin, font, time);
        draw_minimap(time, camera);
        if (pause.paused) draw_pause_title(title_font);
        end_render_target();

        // Black bars around the game, 3 window pixels a game pixel in the
        // window as it opens; the vignette over the game, not the bars.
        set_effect(vignette);
        present_render_target(&game);
        set_effect(nullptr);
        end_frame(window);
    }

    destroy_effect(vignette);
    destroy_effect(hit_flash);
    destroy_font(title_font);
    destroy_font(font);
    destroy_render_target(&game);
    for (Texture texture : {tileset, hero, tree, heart, coin, panel}) destroy_texture(texture);
    destroy_window(window);
    return 0;
}
