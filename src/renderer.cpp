/*
 * Draws a vertex array as triangles, leaving it bound for the draws that follow or, in
 * renderer_draw, unbinding it.
 */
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

void renderer_draw_indexed_keeping_bound(uint32_t vao, int index_count, uint32_t index_type)
{
    glBindVertexArray(vao);
    // With an element buffer bound, the null pointer means byte offset 0.
    glDrawElements(GL_TRIANGLES, index_count, index_type, nullptr);
}

void renderer_draw(uint32_t vao, int count)
{
    assert_gl_loaded();
    renderer_draw_keeping_bound(vao, count);
    glBindVertexArray(0);
}

}  // namespace vostrel
