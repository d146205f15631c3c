#include "renderer.hpp"

#include <glad/gl.h>

#include "gl_loaded.hpp"

void renderer_draw(uint32_t vao, int count)
{
    assert_gl_loaded();
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, count);
    glBindVertexArray(0);
}
