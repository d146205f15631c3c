// A program with other libraries' names in the global namespace, which
// takes vostrel's from its namespace alone. This part has Xlib's (its
// Window and Font among them); other_library_part.cpp has another 2D
// library's Camera, Texture, Font and BLEND_ALPHA, which cannot share a
// file with Xlib's. One frame of a white rectangle, then the colour at its
// centre and the other names' values on a line.
#include <cstdio>
#include <cstdlib>

#include <X11/Xlib.h>

#define VOSTREL_NO_GLOBAL_NAMES
#include "vostrel.hpp"

#include "other_library_part.hpp"

int main()
{
    ::Window x_window = None;
    ::Font x_font = None;

    vostrel::Window window = vostrel::create_window(800, 600, "vostrel");
    vostrel::setup_canvas();
    vostrel::Camera* camera = vostrel::create_camera({0.0f, 0.0f});
    vostrel::UniformBuffer* buffer = vostrel::create_uniform_buffer(sizeof(vostrel::CameraMatrices));
    vostrel::update_camera(camera, window);
    vostrel::set_uniform_data(buffer, camera->m);
    glClear(GL_COLOR_BUFFER_BIT);
    const char* own = draw_with_own_names();
    vostrel::flush();
    unsigned char centre[4] = {};
    glReadPixels(400, 299, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
    printf("[probe] rect %d %d %d; %s; X window %lu, font %lu\n", centre[0], centre[1], centre[2], own,
           static_cast<unsigned long>(x_window), static_cast<unsigned long>(x_font));
    vostrel::release_renderer();
    glDeleteBuffers(1, &buffer->ubo);
    free(buffer);
    free(camera->m);
    free(camera);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
