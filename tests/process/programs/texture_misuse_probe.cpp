// Textures misused on a real context, one misuse a process, named by the
// argument: "destroyed-<call>" draws a destroyed texture with that call,
// after a red texture was drawn on every unit, so that a bind left undone
// would show red; "destroy_texture-of-a-target" destroys a render target's
// texture with destroy_texture.
#include <cstdio>
#include <string>

#include <glad/gl.h>

#include "camera.hpp"
#include "canvas.hpp"
#include "draw_state.hpp"
#include "init.hpp"
#include "renderer.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"

namespace {

constexpr vec4 WHITE = {1, 1, 1, 1};
constexpr vec4 WHOLE = {0, 0, 1, 1};

Texture one_texel(unsigned char r, unsigned char g, unsigned char b)
{
    const unsigned char rgba[4] = {r, g, b, 255};
    return create_texture(1, 1, rgba);
}

// The window's camera, the textured batch and the canvas, and a red texture
// drawn once on every unit the textured batch binds.
void set_up(Window window)
{
    setup_textures();
    setup_canvas();
    Camera* camera = create_camera({0.0f, 0.0f});
    UniformBuffer* buffer = create_uniform_buffer(sizeof(CameraMatrices));
    update_camera(camera, window);
    set_uniform_data(buffer, camera->m);
    Texture red = one_texel(255, 0, 0);
    for (int unit = 0; unit < 32; unit++) draw_texture(red, {0, 0}, {800, 600}, WHITE);
    flush();
}

void draw_with(const std::string& call, Texture texture)
{
    const mat4 whole_window = mat4Multiply(mat4Scale(800, 600, 1), mat4Translate(0, 0, 0));
    if (call == "draw_texture") draw_texture(texture, {0, 0}, {800, 600}, WHITE);
    if (call == "draw_texture_trans") draw_texture_trans(texture, whole_window, WHITE);
    if (call == "batch_draw_texture") batch_draw_texture(texture_quad_batch, texture, whole_window, WHITE);
    if (call == "draw_texture_region") draw_texture_region(texture, WHOLE, {0, 0}, {800, 600}, WHITE);
    if (call == "draw_texture_region_trans") draw_texture_region_trans(texture, WHOLE, whole_window, WHITE);
    if (call == "batch_draw_texture_region")
        batch_draw_texture_region(texture_quad_batch, texture, WHOLE, whole_window, WHITE);
    if (call == "canvas_sprite") canvas_sprite(texture, WHOLE, {0, 0}, {800, 600}, WHITE);
    if (call == "canvas_sprite_rotated") canvas_sprite_rotated(texture, WHOLE, {400, 300}, {800, 600}, 0, WHITE);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    Window window = create_window(800, 600, "vostrel");
    set_up(window);
    const std::string destroyed = "destroyed-";
    if (what.rfind(destroyed, 0) == 0) {
        Texture green = one_texel(0, 255, 0);
        destroy_texture(green);
        draw_with(what.substr(destroyed.size()), green);
        flush();
    } else if (what == "destroy_texture-of-a-target") {
        RenderTarget target = create_render_target(4, 4);
        destroy_texture(target.texture);
    } else {
        fprintf(stderr, "usage: %s destroyed-<call> | destroy_texture-of-a-target\n", argv[0]);
        return 2;
    }
    puts("[probe] the misuse went unnoticed");
    return 0;
}
