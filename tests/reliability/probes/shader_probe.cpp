// shader_probe <fragment> <vertex>: opens a window and builds one program
// from the two files the way the quad batches do (fragment first), then
// exits 0; every failure ends the process inside the library.
#include <cstdio>

#include <glad/gl.h>

#include "init.hpp"
#include "shaders.hpp"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: shader_probe <fragment> <vertex>\n");
        return 2;
    }
    Window window = create_window(64, 64, "vostrel probe");
    uint32_t fragment = compile_shader(argv[1], GL_FRAGMENT_SHADER);
    uint32_t vertex = compile_shader(argv[2], GL_VERTEX_SHADER);
    load_shader_program(vertex, fragment, 0u);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
