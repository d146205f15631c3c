// The demo's frame loop with an empty scene: every frame only clears to
// opaque black. Arguments, before the loop is reached:
//   closed       sets the close flag
//   white-first  presents one white frame, so a loop that did not clear
//                would leave it on screen
// Prints how many frames the loop ran once it has ended.
#include <cstdio>
#include <cstring>

#include <glad/gl.h>

#include "scene.hpp"

int main(int argc, char** argv)
{
    Window window = create_window(800, 600, "vostrel");
    glfwSwapInterval(0);
    const char* option = argc > 1 ? argv[1] : "";
    if (strcmp(option, "closed") == 0) glfwSetWindowShouldClose(window, GLFW_TRUE);
    if (strcmp(option, "white-first") == 0) {
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(window);
    }

    long frames = run_demo_loop(window, DemoScene{}, -1);
    printf("frames %ld\n", frames);

    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
