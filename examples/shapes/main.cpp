// The canvas's shapes on one sheet, as docs/shapes.png shows them: a
// gradient, outlines, rounded rectangles, paths with each join, filled
// polygons, arcs and sectors, a nine-slice panel at two sizes and a mesh of
// the program's own vertices. Escape ends it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <vostrel/vostrel.hpp>

namespace {

// A 12 x 12 frame: a border of 4 texels, light with a dark rim and cut
// corners, around a dark centre.
Texture make_panel_texture()
{
    const uint32_t rim = 0x8a6a3aff, edge = 0xd8c8a0ff, centre = 0x20243aff;
    std::vector<unsigned char> texels;
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            const int from_edge = std::min(std::min(x, 11 - x), std::min(y, 11 - y));
            const int from_corner = std::min(x, 11 - x) + std::min(y, 11 - y);
            const uint32_t c = from_corner < 2 ? 0 : from_edge == 0 || from_corner == 2 ? rim : from_edge < 4 ? edge : centre;
            for (int shift : {24, 16, 8, 0}) texels.push_back(static_cast<unsigned char>(c >> shift));
        }
    Texture t = create_texture(12, 12, texels.data());
    set_texture_filter(t, TEXTURE_FILTER_NEAREST);
    return t;
}

void draw_sheet(Texture panel, double time)
{
    // Rectangles: a gradient, a translucent outline, rounded ones.
    canvas_rect_gradient({90, 70}, {140, 80}, colors::red, colors::yellow, colors::blue, colors::magenta);
    canvas_rect_outline({250, 70}, {120, 80}, 8, color_hex(0xffffff80));
    canvas_rounded_rect({400, 70}, {120, 80}, 20, color_bytes(60, 160, 90));
    canvas_rounded_rect_outline({550, 70}, {120, 80}, 30, 6, colors::orange);
    canvas_nine_slice(panel, {0, 0, 1, 1}, {4, 4, 4, 4}, {710, 70}, {120, 80}, colors::white);

    // Paths: each join at the same zigzag, translucent, then a closed one.
    const int joins[3] = {LINE_JOIN_MITER, LINE_JOIN_BEVEL, LINE_JOIN_ROUND};
    for (int i = 0; i < 3; i++) {
        const float x = 40.0f + 150.0f * static_cast<float>(i);
        const vec2 zigzag[4] = {{x, 230}, {x + 40, 160}, {x + 80, 230}, {x + 120, 170}};
        canvas_polyline(zigzag, 4, 14, color_hex(0x80c0ffc0), joins[i], false);
    }
    const vec2 diamond[4] = {{560, 160}, {610, 195}, {560, 230}, {510, 195}};
    canvas_polyline(diamond, 4, 6, colors::cyan, LINE_JOIN_ROUND, true);
    canvas_nine_slice(panel, {0, 0, 1, 1}, {4, 4, 4, 4}, {710, 195}, {60, 60}, colors::white);

    // Polygons: a star and an L, concave both.
    std::vector<vec2> star;
    for (int i = 0; i < 10; i++) {
        const float a = static_cast<float>(i) * PI / 5.0f - PI / 2.0f, r = i % 2 ? 22.0f : 55.0f;
        star.push_back({90 + r * std::cos(a), 330 + r * std::sin(a)});
    }
    canvas_polygon(star.data(), 10, colors::yellow);
    const vec2 ell[6] = {{170, 280}, {200, 280}, {200, 350}, {260, 350}, {260, 380}, {170, 380}};
    canvas_polygon(ell, 6, color_bytes(200, 90, 200));

    // Arcs and sectors: a cooldown sweeping round, a pie across +x.
    const float done = static_cast<float>(std::fmod(time * 0.5, 1.0)) * 0.75f + 0.25f;
    canvas_circle_outline({340, 330}, 40, 10, color_hex(0xffffff30));
    canvas_arc({340, 330}, 40, -PI / 2, -PI / 2 + 2 * PI * done, 10, colors::green);
    canvas_sector({460, 330}, 50, -0.6f, 0.6f, colors::orange);
    canvas_sector({460, 330}, 50, 0.8f, 2.0f, color_hex(0xff404080));

    // The program's own vertices: a fan of colours.
    std::vector<CanvasVertex> fan;
    for (int i = 0; i < 12; i++) {
        const float a0 = static_cast<float>(i) * PI / 6.0f, a1 = a0 + PI / 6.0f;
        const vec4 c = {0.5f + 0.5f * std::cos(a0), 0.5f + 0.5f * std::sin(a0), 0.8f, 1};
        fan.push_back({{620, 330}, colors::white, {0, 0}});
        fan.push_back({{620 + 55 * std::cos(a0), 330 + 55 * std::sin(a0)}, c, {0, 0}});
        fan.push_back({{620 + 55 * std::cos(a1), 330 + 55 * std::sin(a1)}, c, {0, 0}});
    }
    canvas_triangles(canvas_white_texture(), fan.data(), static_cast<int>(fan.size()));
}

}  // namespace

int main()
{
    Window window = create_window(800, 420, "vostrel");
    set_vsync(true);
    setup_canvas();
    Texture panel = make_panel_texture();

    while (window_open(window)) {
        if (key_pressed(GLFW_KEY_ESCAPE)) close_window(window);
        clear_surface({0.1f, 0.1f, 0.12f, 1.0f});
        draw_sheet(panel, elapsed_time());
        end_frame(window);
    }

    destroy_window(window);
    return 0;
}
