// The demo's frame loop with nothing in it: every frame only clears to
// opaque black. With the argument "closed" the close flag is set before the
// loop is reached. Prints how many frames ran once the loop has ended.
#include <cstdio>
#include <cstring>

#include <glad/gl.h>

#include "batch.hpp"
#include "events.hpp"
#include "init.hpp"

int main(int argc, char** argv)
{
    Window window = create_window(800, 600, "vostrel");
    glfwSwapInterval(0);
    if (argc > 1 && strcmp(argv[1], "closed") == 0) glfwSetWindowShouldClose(window, GLFW_TRUE);

    long frames = 0;
    while (!glfwWindowShouldClose(window)) {
        process_input(window);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        flush();
        glfwSwapBuffers(window);
        glfwPollEvents();
        frames++;
    }
    printf("frames %ld\n", frames);

    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
