#include "renderer.hpp"

#include <glad/gl.h>

void renderer_draw(uint32_t vao, int count)
{
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, count);
    glBindVertexArray(0);
}
