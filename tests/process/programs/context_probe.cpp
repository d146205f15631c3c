// Asks for an OpenGL 3.3 core context before the window exists, then prints
// the version and profile of the context it really got, on a line of its own.
#include <cstdio>

#include <glad/gl.h>

#include "init.hpp"

int main()
{
    init_gl(3, 3);
    Window window = create_window(800, 600, "vostrel");

    int major = 0;
    int minor = 0;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version == nullptr || sscanf(version, "%d.%d", &major, &minor) != 2) {
        puts("context unknown");
        return 2;
    }
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    printf("context %d.%d %s\n", major, minor, (profile & GL_CONTEXT_CORE_PROFILE_BIT) ? "core" : "compatibility");

    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
