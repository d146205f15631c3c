/*
 * Fits the GL viewport to a resized framebuffer and then calls after_viewport, unless the
 * viewport_follows hook returns false, which skips both; polled separately, a pressed Escape key
 * asks the window to close.
 */
#include "events.hpp"

#include <glad/gl.h>

#include "events_internal.hpp"

namespace vostrel {

static FramebufferSizeFollowers followers = {};

void set_framebuffer_size_followers(FramebufferSizeFollowers next)
{
    followers = next;
}

void framebuffer_size_callback(Window window, int width, int height)
{
    if (followers.viewport_follows != nullptr && !followers.viewport_follows(width, height)) return;
    glViewport(0, 0, width, height);
    if (followers.after_viewport != nullptr) followers.after_viewport(window, width, height);
}

void process_input(Window window)
{
    if (glfwGetKey(window, GLFW_KEY_ESCAPE) == GLFW_PRESS) glfwSetWindowShouldClose(window, GLFW_TRUE);
}

}  // namespace vostrel
