#include "scene.hpp"

#include <cstdlib>

#include <glad/gl.h>

#include "batch.hpp"
#include "debugging.hpp"
#include "events.hpp"

// Kept for the whole process, like every object the renderer creates; in
// static storage they stay reachable after main returns, so a leak checker
// at exit does not count them as lost.
static Camera* camera = nullptr;
static UniformBuffer* camera_buffer = nullptr;

DemoScene create_demo_scene()
{
    // Debug output first, so the messages of the set-up itself are printed.
    enable_debugging();
    setup_textures();
    camera = create_camera({0.0f, 0.0f});
    camera_buffer = create_uniform_buffer(sizeof(CameraMatrices));
    Texture cat = load_texture("assets/cat.png");
    return {camera, camera_buffer, cat, 32};
}

void run_demo_frame(Window window, const DemoScene& scene)
{
    process_input(window);

    if (scene.camera != nullptr) {
        update_camera(scene.camera, window);
        set_uniform_data(scene.camera_buffer, scene.camera->m);
    }

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    for (int i = 0; i < scene.copies; i++) {
        // Two separate statements: x takes the first value of the pair.
        float x = static_cast<float>(rand() % 600);
        float y = static_cast<float>(rand() % 600);
        draw_texture(scene.cat, {x, y}, {500.0f, 500.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
    }

    flush();
    glfwSwapBuffers(window);
    glfwPollEvents();
}

long run_demo_loop(Window window, const DemoScene& scene, long max_frames)
{
    long frames = 0;
    while ((max_frames < 0 || frames < max_frames) && !glfwWindowShouldClose(window)) {
        run_demo_frame(window, scene);
        frames++;
    }
    return frames;
}
