#include "events.hpp"

#include <glad/gl.h>

#include "draw_state_internal.hpp"

void framebuffer_size_callback(Window window, int width, int height)
{
    if (!window_viewport_follows(width, height)) return;
    glViewport(0, 0, width, height);
    window_scissor_follows(window, width, height);
}

void process_input(Window window)
{
    if (glfwGetKey(window, GLFW_KEY_ESCAPE) == GLFW_PRESS) glfwSetWindowShouldClose(window, GLFW_TRUE);
}
