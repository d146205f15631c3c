// A game's start-up with the log quiet: window, debug output, both quad
// batches and an image, then one frame; each case then does what must still
// be reported, or nothing.
//     vostrel-quiet-start CASE IMAGE [ASSETS_DIR]
// CASE is quiet (the frame, then "[game] frame drawn"), loud (the same with
// the log made quiet and then loud again), missing-image, bad-shader,
// gl-error or draw-before-setup.
#include <cstdio>
#include <cstring>

#include <vostrel/vostrel.hpp>

// Kept for the whole process, as the library's objects are.
static Camera* camera;
static UniformBuffer* camera_buffer;

static void draw_frame(Texture image)
{
    glClear(GL_COLOR_BUFFER_BIT);
    draw_quad({32.0f, 32.0f}, {16.0f, 16.0f}, {1.0f, 0.0f, 1.0f, 1.0f});
    draw_texture(image, {32.0f, 32.0f}, {8.0f, 8.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
    flush();
    glFinish();
    puts("[game] frame drawn");
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s CASE IMAGE [ASSETS_DIR]\n", argv[0]);
        return 2;
    }
    const char* which = argv[1];
    set_log_quiet(true);
    if (strcmp(which, "loud") == 0) set_log_quiet(false);
    if (argc > 3) set_assets_dir(argv[3]);

    if (strcmp(which, "draw-before-setup") == 0) draw_quad({1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f});

    Window window = create_window(64, 64, "vostrel");
    enable_debugging();
    setup_quads();
    setup_textures();
    camera = create_camera({0.0f, 0.0f});
    camera_buffer = create_uniform_buffer(sizeof(CameraMatrices));
    Texture image = load_texture(argv[2]);
    update_camera(camera, window);
    set_uniform_data(camera_buffer, camera->m);

    if (strcmp(which, "missing-image") == 0) load_texture("no-such-image.png");
    if (strcmp(which, "bad-shader") == 0)
        compile_shader_text("broken.frag", "#version 460\nnot glsl", GL_FRAGMENT_SHADER);
    if (strcmp(which, "gl-error") == 0) {
        glEnable(0xFFFF);
        glFinish();
    }
    draw_frame(image);

    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
