// load_texture_probe <image>: opens a window, loads the image as a texture
// and exits 0; every failure ends the process inside the library with its
// own line and status.
// load_texture_probe --max-texture-size: prints the context's
// GL_MAX_TEXTURE_SIZE as the last line instead.
#include <cstdio>
#include <cstring>

#include <glad/gl.h>

#include "init.hpp"
#include "textures.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: load_texture_probe <image>\n");
        return 2;
    }
    Window window = create_window(64, 64, "vostrel probe");
    if (strcmp(argv[1], "--max-texture-size") == 0) {
        GLint limit = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
        printf("%d\n", limit);
    } else {
        load_texture(argv[1]);
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
