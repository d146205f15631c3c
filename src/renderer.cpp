#include "renderer.hpp"

#include <glad/gl.h>

#include "gl_loaded.hpp"
#include "renderer_internal.hpp"

namespace vostrel {

void renderer_draw_keeping_bound(uint32_t vao, int count)
{
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, count);
}

void renderer_draw(uint32_t vao, int count)
{
    assert_gl_loaded();
    renderer_draw_keeping_bound(vao, count);
    glBindVertexArray(0);
}

}  // namespace vostrel
