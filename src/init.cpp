#include "init.hpp"

#include <cstdio>
#include <cstdlib>

#include <glad/gl.h>

#include "events.hpp"
#include "log_internal.hpp"

namespace vostrel {

bool gl_initialized = false;

void init_gl(int major, int minor)
{
    if (!glfwInit()) {
        puts("[GLFW] Failed to initialize");
        exit(-1);
    }
    log_success("[GLFW] Initialized successfully\n");

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    // The requested version; the context's own is never queried.
    log_success("[OPENGL] Using OpenGL %d.%d\n", major, minor);

    gl_initialized = true;
}

Window create_window(int width, int height, const char* title)
{
    // An application that called init_gl itself keeps its version hints.
    if (!gl_initialized) init_gl(4, 6);

    Window window = glfwCreateWindow(width, height, title, nullptr, nullptr);
    if (window == nullptr) {
        puts("[GLFW] Failed to create window");
        glfwTerminate();
        exit(-1);
    }
    log_success("[GLFW] Window created successfully\n");

    glfwMakeContextCurrent(window);
    // Only called while events are polled, so the entry points are loaded by then.
    glfwSetFramebufferSizeCallback(window, framebuffer_size_callback);

    if (!gladLoadGL(glfwGetProcAddress)) {
        puts("[GLAD] Failed to initialize");
        exit(-1);
    }
    log_success("[GLAD] Initialized successfully\n");

    glViewport(0, 0, width, height);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    return window;
}

}  // namespace vostrel
