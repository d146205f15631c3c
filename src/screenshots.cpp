/*
 * Reads pixels back from a render target's texture or the window's back buffer and saves them as
 * PNG files. Both paths draw the pending batches first, then bring the bytes to what save_png
 * takes: straight RGBA, top row first. Target colours are unpremultiplied and their rows kept in
 * texture order; window rows are flipped and made opaque. save_png touches the file at path only
 * once a complete temporary exists, and a failed save is printed and returned as false.
 */
#include "screenshots.hpp"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <png.h>

#include "batch_internal.hpp"
#include "gl_loaded.hpp"
#include "log_internal.hpp"
#include "tallow.hpp"

namespace vostrel {

// Premultiplied colour back to straight: c x 255 / a, rounded; a texel of
// no alpha is transparent black.
static void unpremultiply(unsigned char* rgba, size_t texels)
{
    // With alpha 128, a stored 64 becomes (16320 + 64) / 128 = 128. A colour above its alpha would
    // pass 255, such as 200 at alpha 100 giving 510, so it is clamped before the narrowing cast.
    for (size_t i = 0; i < texels; i++) {
        unsigned char* t = rgba + 4 * i;
        unsigned a = t[3];
        for (int c = 0; c < 3; c++) {
            unsigned straight = a == 0 ? 0 : (t[c] * 255u + a / 2) / a;
            t[c] = static_cast<unsigned char>(straight > 255 ? 255 : straight);
        }
    }
}

bool read_render_target(RenderTarget* target, unsigned char* rgba)
{
    assert_gl_loaded();
    assert(target != nullptr && target->framebuffer != 0 && "read_render_target: target is null or destroyed");
    if (rgba == nullptr) return false;
    // Quads still waiting in a batch are not in the texture yet, so they are drawn before it is
    // read.
    draw_pending_batches();
    const size_t bytes = static_cast<size_t>(target->width) * static_cast<size_t>(target->height) * 4;
    glGetTextureImage(target->texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(bytes), rgba);
    unpremultiply(rgba, bytes / 4);
    return true;
}

static bool save_failed(const char* path, const char* reason)
{
    printf("[PNG %s] Failed to save: %s\n", path, reason);
    return false;
}

// rgba (rows top first) to path through a temporary file beside it.
static bool save_png(const char* path, int width, int height, const unsigned char* rgba)
{
    assert(path != nullptr && "save_png: path is null");
    // Named by the process, so two programs saving to one path do not
    // share it; made as any new file is (the umask applies).
    const size_t size = strlen(path) + 32;
    // The suffix needs at most 26 bytes: a dot, 20 for the number, .tmp and the zero.
    auto* temporary = static_cast<char*>(tw_calloc(size, 1));
    snprintf(temporary, size, "%s.%ld.tmp", path, static_cast<long>(getpid()));
    int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        char reason[256];
        snprintf(reason, sizeof reason, "can't create a file beside it (%s)", strerror(errno));
        free(temporary);
        return save_failed(path, reason);
    }
    FILE* file = fdopen(fd, "wb");
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    bool written = file != nullptr && png_image_write_to_stdio(&image, file, 0, rgba, width * 4, nullptr) != 0;
    char reason[256] = "";
    if (!written) snprintf(reason, sizeof reason, "%s", file == nullptr ? strerror(errno) : image.message);
    // A write error may first show up on closing, so the result is checked before the rename. When
    // fdopen failed, the descriptor is still open and is closed directly.
    int closed = file != nullptr ? fclose(file) : close(fd);
    if (written && closed != 0) {
        snprintf(reason, sizeof reason, "can't write the file (%s)", strerror(errno));
        written = false;
    }
    // Both names share a directory, so the rename replaces path in one step; until then an earlier
    // file there is untouched.
    if (written && rename(temporary, path) != 0) {
        snprintf(reason, sizeof reason, "can't rename the file into place (%s)", strerror(errno));
        written = false;
    }
    if (!written) unlink(temporary);
    free(temporary);
    if (!written) return save_failed(path, reason);
    log_success("[PNG %s] Saved successfully (%dx%d)\n", path, width, height);
    return true;
}

bool save_render_target_png(RenderTarget* target, const char* path)
{
    assert(target != nullptr && target->framebuffer != 0 && "save_render_target_png: target is null or destroyed");
    const size_t texels = static_cast<size_t>(target->width) * static_cast<size_t>(target->height);
    auto* rgba = static_cast<unsigned char*>(tw_calloc(texels, 4));
    read_render_target(target, rgba);
    bool saved = save_png(path, target->width, target->height, rgba);
    free(rgba);
    return saved;
}

// Call it after drawing and before the buffers are swapped, since a back buffer's contents are
// undefined after a swap.
bool save_screenshot(Window w, const char* path)
{
    assert_gl_loaded();
    assert(w != nullptr && "save_screenshot: window is null");
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(w, &width, &height);
    if (width <= 0 || height <= 0) return save_failed(path, "the window has no pixels");
    draw_pending_batches();
    const size_t row = static_cast<size_t>(width) * 4;
    auto* rgba = static_cast<unsigned char*>(tw_calloc(row * static_cast<size_t>(height), 1));
    // The window's framebuffer, whatever a render target has bound.
    GLint bound = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glNamedFramebufferReadBuffer(0, GL_BACK);
    // Rows must come without padding, as row assumes: an alignment of 8 would stretch the 12-byte
    // rows of a 3-pixel width to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadnPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(row * height), rgba);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(bound));
    // GL's rows come bottom first.
    auto* swap = static_cast<unsigned char*>(tw_calloc(row, 1));
    // For height 5 this swaps rows 0 and 4, then 1 and 3; the middle row stays.
    for (int y = 0; y < height / 2; y++) {
        unsigned char* top = rgba + static_cast<size_t>(y) * row;
        unsigned char* bottom = rgba + static_cast<size_t>(height - 1 - y) * row;
        memcpy(swap, top, row);
        memcpy(top, bottom, row);
        memcpy(bottom, swap, row);
    }
    free(swap);
    // Whatever blending left in the window's alpha would show as transparency in the PNG.
    for (size_t i = 3; i < row * static_cast<size_t>(height); i += 4) rgba[i] = 255;
    bool saved = save_png(path, width, height, rgba);
    free(rgba);
    return saved;
}

}  // namespace vostrel
