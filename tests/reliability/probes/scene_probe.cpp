// scene_probe <frames> [<width> <height>]: the demo's scene and frame loop,
// run for exactly the given number of frames (unless Escape or a close ends
// it sooner), then torn down like the demo. The window is the demo's
// 800 x 600 unless another size is given. Prints the resident size after frame 100 and
// after the last frame, and the number of frames run, so a test can tell
// that every frame ran and that memory stayed flat.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glad/gl.h>

#include "batch.hpp"
#include "camera.hpp"
#include "debugging.hpp"
#include "events.hpp"
#include "init.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"

static Camera* camera = nullptr;
static UniformBuffer* camera_buffer = nullptr;

static long resident_kib()
{
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, status) != nullptr)
        if (strncmp(line, "VmRSS:", 6) == 0) kib = strtol(line + 6, nullptr, 10);
    fclose(status);
    return kib;
}

int main(int argc, char** argv)
{
    long frames = argc == 2 || argc == 4 ? strtol(argv[1], nullptr, 10) : 0;
    int width = argc == 4 ? atoi(argv[2]) : 800;
    int height = argc == 4 ? atoi(argv[3]) : 600;
    if (frames <= 0 || width <= 0 || height <= 0) {
        fprintf(stderr, "usage: scene_probe <frames> [<width> <height>]\n");
        return 2;
    }

    Window window = create_window(width, height, "vostrel");
    glfwSwapInterval(0);
    enable_debugging();
    setup_textures();
    camera = create_camera({0.0f, 0.0f});
    camera_buffer = create_uniform_buffer(sizeof(CameraMatrices));
    Texture cat = load_texture("assets/cat.png");

    long frame = 0;
    while (frame < frames && !glfwWindowShouldClose(window)) {
        process_input(window);

        update_camera(camera, window);
        set_uniform_data(camera_buffer, camera->m);

        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);

        for (int i = 0; i < 32; i++) {
            float x = static_cast<float>(rand() % 600);
            float y = static_cast<float>(rand() % 600);
            draw_texture(cat, {x, y}, {500.0f, 500.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
        }

        flush();
        glfwSwapBuffers(window);
        glfwPollEvents();
        frame++;
        if (frame == 100) printf("[probe] VmRSS after frame 100: %ld kB\n", resident_kib());
    }
    // Everything queued has run before the last size is taken.
    glFinish();
    printf("[probe] VmRSS after frame %ld: %ld kB\n", frame, resident_kib());
    printf("[probe] frames run: %ld\n", frame);

    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
