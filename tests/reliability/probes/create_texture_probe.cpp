// create_texture_probe <width> <height> [null]: opens a window and makes a
// texture of width x height grey texels with create_texture (or passes null
// pixels), then exits 0; every failure ends the process inside the library
// with its own line and status. "limit" as a size is GL_MAX_TEXTURE_SIZE,
// "limit+1" one more.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <glad/gl.h>

#include "init.hpp"
#include "textures.hpp"

static int size_argument(const char* text, GLint limit)
{
    if (strcmp(text, "limit") == 0) return limit;
    if (strcmp(text, "limit+1") == 0) return limit + 1;
    return atoi(text);
}

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && strcmp(argv[3], "null") == 0)) {
        fprintf(stderr, "usage: create_texture_probe <width> <height> [null]\n");
        return 2;
    }
    Window window = create_window(64, 64, "vostrel probe");
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    int width = size_argument(argv[1], limit);
    int height = size_argument(argv[2], limit);
    std::vector<unsigned char> pixels;
    // Only sizes that fit one row or column of the limit get pixels.
    if (width > 0 && height > 0 && (width == 1 || height == 1 || (width <= 4096 && height <= 4096)))
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0x80);
    create_texture(width, height, argc == 4 || pixels.empty() ? nullptr : pixels.data());
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
