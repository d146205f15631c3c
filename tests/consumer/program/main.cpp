// A user's program, built against the library the ways users take it and
// started where no shaders lie: one textured quad over the whole window,
// whose corner pixels it prints, then a coloured quad over its centre.
#include <cstdio>

#include <vostrel/vostrel.hpp>

static constexpr int SIZE = 64;

// x and y count from the window's top-left corner.
static void print_pixel(const char* corner, int x, int y)
{
    unsigned char rgba[4] = {};
    // OpenGL counts rows from the bottom.
    glReadPixels(x, SIZE - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    printf("[consumer] %s %d %d %d %d\n", corner, rgba[0], rgba[1], rgba[2], rgba[3]);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    Window window = create_window(SIZE, SIZE, "vostrel consumer");
    set_assets_dir(package_assets_dir());
    setup_quads();
    setup_textures();
    Camera* camera = create_camera({0.0f, 0.0f});
    UniformBuffer* camera_buffer = create_uniform_buffer(sizeof(CameraMatrices));
    Texture image = load_texture(argv[1]);

    update_camera(camera, window);
    set_uniform_data(camera_buffer, camera->m);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_texture(image, {SIZE / 2.0f, SIZE / 2.0f}, {SIZE, SIZE}, {1.0f, 1.0f, 1.0f, 1.0f});
    flush();

    // The frame is read from the back buffer, before any swap.
    print_pixel("top-left", 0, 0);
    print_pixel("top-right", SIZE - 1, 0);
    print_pixel("bottom-left", 0, SIZE - 1);
    print_pixel("bottom-right", SIZE - 1, SIZE - 1);

    draw_quad({SIZE / 2.0f, SIZE / 2.0f}, {SIZE / 4.0f, SIZE / 4.0f}, {1.0f, 0.0f, 1.0f, 1.0f});
    flush();
    print_pixel("centre", SIZE / 2, SIZE / 2);

    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
