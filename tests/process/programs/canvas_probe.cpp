// The canvas in a process of its own. "frame": a window, the canvas alone
// and one frame of a white rectangle over a red sprite, then the colour of
// the window's centre on a line; it reads no file. Any other argument names
// a misuse to commit: "before-window-<call>" with nothing loaded,
// "before-setup-<call>" with OpenGL loaded (through the recorded-GL stubs)
// but no canvas.
#include <cstdio>
#include <cstring>
#include <string>

#include <glad/gl.h>

#include "camera.hpp"
#include "canvas.hpp"
#include "init.hpp"
#include "recorded_gl.hpp"
#include "uniform_buffer.hpp"

namespace {

constexpr vec4 WHITE = {1, 1, 1, 1};

// Kept for the whole process, like the demo's.
Camera* camera = nullptr;
UniformBuffer* buffer = nullptr;

int draw_one_frame()
{
    Window window = create_window(800, 600, "vostrel");
    setup_canvas();
    camera = create_camera({0.0f, 0.0f});
    buffer = create_uniform_buffer(sizeof(CameraMatrices));
    update_camera(camera, window);
    set_uniform_data(buffer, camera->m);
    const unsigned char red[4] = {255, 0, 0, 255};
    Texture texture = create_texture(1, 1, red);
    glClear(GL_COLOR_BUFFER_BIT);
    canvas_sprite(texture, {0, 0, 1, 1}, {400, 300}, {200, 200}, WHITE);
    canvas_rect({450, 300}, {100, 100}, WHITE);
    flush();
    unsigned char left[4] = {}, centre[4] = {};
    glReadPixels(350, 299, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
    glReadPixels(450, 299, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
    printf("[probe] sprite %d %d %d, rect %d %d %d\n", left[0], left[1], left[2], centre[0], centre[1], centre[2]);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

void misuse(const std::string& call)
{
    if (call == "setup_canvas") setup_canvas();
    if (call == "canvas_rect") canvas_rect({1, 1}, {1, 1}, WHITE);
    if (call == "canvas_rect_rotated") canvas_rect_rotated({1, 1}, {1, 1}, 1, WHITE);
    if (call == "canvas_sprite") canvas_sprite(1, {0, 0, 1, 1}, {1, 1}, {1, 1}, WHITE);
    if (call == "canvas_sprite_rotated") canvas_sprite_rotated(1, {0, 0, 1, 1}, {1, 1}, {1, 1}, 1, WHITE);
    if (call == "canvas_line") canvas_line({1, 1}, {2, 2}, 1, WHITE);
    if (call == "canvas_triangle") canvas_triangle({1, 1}, {2, 2}, {1, 2}, WHITE);
    if (call == "canvas_circle") canvas_circle({1, 1}, 1, WHITE);
    if (call == "canvas_circle_outline") canvas_circle_outline({1, 1}, 1, 1, WHITE);
    if (call == "texture_region") texture_region(1, 0, 0, 1, 1);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "frame") return draw_one_frame();
    const std::string before_window = "before-window-", before_setup = "before-setup-";
    if (what.rfind(before_window, 0) == 0) {
        misuse(what.substr(before_window.size()));
    } else if (what.rfind(before_setup, 0) == 0) {
        recgl_load();
        misuse(what.substr(before_setup.size()));
    } else {
        fprintf(stderr, "usage: %s frame | before-window-<call> | before-setup-<call>\n", argv[0]);
        return 2;
    }
    puts("[probe] the misuse went unnoticed");
    return 0;
}
