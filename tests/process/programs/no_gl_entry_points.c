/* Preloaded into a program, this lookup of OpenGL entry points stands in for
 * the windowing library's and finds none, as with a driver that offers no
 * OpenGL: the program's loader then fails after the window exists. */
#include <stddef.h>

typedef void (*GLFWglproc)(void);

GLFWglproc glfwGetProcAddress(const char* name)
{
    (void)name;
    return NULL;
}
