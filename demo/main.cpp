// The vostrel demo: 32 copies of a cat at new random positions every frame,
// through the orthographic camera, until Escape or the window is closed.
#include <cstdlib>

#include <glad/gl.h>

#include "batch.hpp"
#include "camera.hpp"
#include "debugging.hpp"
#include "events.hpp"
#include "init.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"

// Kept for the whole process, like every object the renderer creates; in
// static storage they stay reachable after main returns, so a leak checker
// at exit does not count them as lost.
static Camera* camera = nullptr;
static UniformBuffer* camera_buffer = nullptr;

int main()
{
    Window window = create_window(800, 600, "vostrel");
    glfwSwapInterval(0);

    // Debug output first, so the messages of the set-up itself are printed.
    enable_debugging();
    setup_textures();
    camera = create_camera({0.0f, 0.0f});
    camera_buffer = create_uniform_buffer(sizeof(CameraMatrices));
    Texture cat = load_texture("assets/cat.png");

    while (!glfwWindowShouldClose(window)) {
        process_input(window);

        update_camera(camera, window);
        set_uniform_data(camera_buffer, camera->m);

        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);

        for (int i = 0; i < 32; i++) {
            // Two separate statements: x takes the first value of the pair.
            float x = static_cast<float>(rand() % 600);
            float y = static_cast<float>(rand() % 600);
            draw_texture(cat, {x, y}, {500.0f, 500.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
        }

        flush();
        glfwSwapBuffers(window);
        glfwPollEvents();
    }

    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
