// The vostrel demo: 32 copies of a cat at new random positions every frame,
// through the orthographic camera, until Escape or the window is closed.
#include "scene.hpp"

int main()
{
    Window window = create_window(800, 600, "vostrel");
    glfwSwapInterval(0);

    DemoScene scene = create_demo_scene();
    run_demo_loop(window, scene, -1);

    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
