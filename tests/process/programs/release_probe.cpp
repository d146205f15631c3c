// Two windows one after the other, each with everything the library makes
// (both quad batches, the canvas, a texture, a font, a render target) and
// one frame, each ended with release_renderer; then the colours the second
// frame drew on a line. With "recorded", the same twice over the
// recorded-GL stubs instead of a window, each load of them a fresh
// context, and no colours: fast enough for valgrind. Run from the source
// directory: the quad batches read their shaders from assets/.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <glad/gl.h>

#include "recorded_gl.hpp"
#include "vostrel.hpp"

namespace {

const char* const FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Pixel {
    int r, g, b;
};

Pixel read_pixel(int x, int y)
{
    unsigned char rgba[4] = {};
    glReadPixels(x, 599 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
}

// One window's life, or with recorded a context of stubs: returns the
// colours of the quad, the sprite, the target's picture and the text's
// glyph.
void one_window(Pixel out[4], bool recorded)
{
    Window window = nullptr;
    if (recorded)
        recgl_load();
    else
        window = create_window(800, 600, "vostrel");
    setup_quads();
    setup_textures();
    setup_canvas();
    Camera* camera = create_camera({0.0f, 0.0f});
    UniformBuffer* buffer = create_uniform_buffer(sizeof(CameraMatrices));
    update_camera_for_size(camera, 800, 600);
    set_uniform_data(buffer, camera->m);
    const unsigned char green[4] = {0, 255, 0, 255};
    Texture texture = create_texture(1, 1, green);
    Font* font = load_font(FONT, 40);
    RenderTarget target = create_render_target(50, 50);

    begin_render_target(&target);
    canvas_rect({25, 25}, {50, 50}, {0, 0, 1, 1});
    end_render_target();
    glClear(GL_COLOR_BUFFER_BIT);
    draw_quad({100, 100}, {50, 50}, {1, 0, 0, 1});
    draw_texture(texture, {200, 100}, {50, 50}, {1, 1, 1, 1});
    canvas_sprite(target.texture, {0, 0, 1, 1}, {300, 100}, {50, 50}, {1, 1, 1, 1});
    canvas_text(font, "I", {400, 100}, {1, 1, 0, 1});
    flush();
    if (recorded) {
        release_renderer();
        glDeleteBuffers(1, &buffer->ubo);
        free(buffer);
        free(camera->m);
        free(camera);
        return;
    }
    out[0] = read_pixel(100, 100);
    out[1] = read_pixel(200, 100);
    out[2] = read_pixel(300, 100);
    const vec2 size = measure_text(font, "I");
    out[3] = read_pixel(400 + static_cast<int>(size.x / 2), 100 + static_cast<int>(size.y / 2));

    release_renderer();
    glDeleteBuffers(1, &buffer->ubo);
    free(buffer);
    free(camera->m);
    free(camera);
    glfwDestroyWindow(window);
    glfwTerminate();
}

}  // namespace

int main(int argc, char** argv)
{
    const bool recorded = argc > 1 && std::string(argv[1]) == "recorded";
    Pixel first[4] = {}, second[4] = {};
    one_window(first, recorded);
    one_window(second, recorded);
    if (recorded) return 0;
    for (int i = 0; i < 4; i++)
        if (first[i].r != second[i].r || first[i].g != second[i].g || first[i].b != second[i].b)
            printf("[probe] the second window drew %d %d %d where the first drew %d %d %d\n", second[i].r,
                   second[i].g, second[i].b, first[i].r, first[i].g, first[i].b);
    printf("[probe] quad %d %d %d, sprite %d %d %d, target %d %d %d, text %d %d %d\n", second[0].r, second[0].g,
           second[0].b, second[1].r, second[1].g, second[1].b, second[2].r, second[2].g, second[2].b, second[3].r,
           second[3].g, second[3].b);
    return 0;
}
