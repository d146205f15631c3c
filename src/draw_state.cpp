// One module for the surface, the blend mode and the scissor: the blend
// factors and the scissor's rows depend on whether a render target is drawn
// into, and begin/end save and restore the other two.
#include "draw_state.hpp"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glad/gl.h>

#include "batch_internal.hpp"
#include "camera.hpp"
#include "camera_2d_internal.hpp"
#include "canvas.hpp"
#include "draw_state_internal.hpp"
#include "events_internal.hpp"
#include "gl_loaded.hpp"
#include "init.hpp"
#include "log_internal.hpp"
#include "tallow.hpp"
#include "texture_objects_internal.hpp"

namespace vostrel {

namespace {

// A scissor rectangle as set (in the surface's units, y down) and as given
// to glScissor (in the framebuffer's pixels and rows).
struct Scissor {
    bool on;
    vec4 rect;
    GLint box[4];
};

// The matrices the library keeps for the window, for a program that binds
// no uniform buffer of its own at binding point 0: window units, y down,
// (0, 0) the top-left corner, as a target's are in its pixels.
struct WindowCamera {
    GLuint buffer;      // 0 until first needed
    int width, height;  // the window size they were built for
};

// A surface's 2D camera: while it is on, its matrices (its view, the
// surface's projection) are bound at binding point 0 in place of what was.
struct SurfaceCamera2D {
    bool on;
    Camera2D camera;
    GLuint buffer;            // 0 until first set
    CameraMatrices matrices;  // as uploaded
    int width, height;        // the surface size the projection was built for
};

struct DrawState {
    int blend_mode;  // BLEND_ALPHA, as create_window sets blending
    bool in_target;
    RenderTarget target;      // the one drawn into, while in_target
    GLint window_viewport[4];  // the window's, kept while a target is drawn into
    GLint window_matrices;     // the buffer at binding point 0 before begin
    WindowCamera window_camera;
    Scissor window_scissor;
    Scissor target_scissor;
    // Indexed by framebuffer name: the matrices buffer of each target alive,
    // 0 for a name that is none.
    tw_array<GLuint> live_targets;
    // The matrices present_render_target draws with: the window's
    // framebuffer pixels, whatever the program's camera holds. Made at the
    // first present.
    GLuint present_matrices;
    SurfaceCamera2D window_camera_2d;
    GLint matrices_under_camera_2d;    // the window's buffer at binding point 0 before its 2D camera
    SurfaceCamera2D target_camera_2d;  // every target's: each starts without
};

DrawState state = {};

// Blend factors of each mode: colour source and destination, then alpha
// source and destination.
struct BlendFactors {
    GLenum rgb_source, rgb_destination, alpha_source, alpha_destination;
};

// In the window the alpha channel is blended like the colour, as
// create_window's glBlendFunc has it: nothing shows it.
const BlendFactors WINDOW_BLEND[] = {
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    {GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE},
    {GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA},
    {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
};

// In a render target the alpha is coverage, as a compositor reads it: a
// target cleared transparent then holds premultiplied colour, and drawn
// under BLEND_PREMULTIPLIED it gives what drawing its quads directly gives.
// Light added and darkening multiplied cover nothing: the alpha stays.
const BlendFactors TARGET_BLEND[] = {
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
    {GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE},
    {GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE},
    {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
};

bool takes_premultiplied_colour(int mode)
{
    return mode == BLEND_MULTIPLY || mode == BLEND_PREMULTIPLIED;
}

void apply_blend_mode(int mode)
{
    const BlendFactors& f = state.in_target ? TARGET_BLEND[mode] : WINDOW_BLEND[mode];
    glBlendFuncSeparate(f.rgb_source, f.rgb_destination, f.alpha_source, f.alpha_destination);
    set_batch_colours_premultiplied(takes_premultiplied_colour(mode));
}

bool target_is_live(const RenderTarget* target)
{
    return target->framebuffer != 0 && target->framebuffer < state.live_targets.size &&
           state.live_targets.data[target->framebuffer] != 0;
}

// matrices 0: the framebuffer is no target's any more.
void set_target_live(GLuint framebuffer, GLuint matrices)
{
    while (state.live_targets.size <= framebuffer) tw_array_push(&state.live_targets, GLuint{0});
    state.live_targets.data[framebuffer] = matrices;
}

// The window's size in its units (the camera's) and in framebuffer pixels.
struct WindowSize {
    int width, height;
    int pixel_width, pixel_height;
    bool from_viewport;  // a context of the program's own: no window to ask
};

// The windowing library's answer when it made the current context, so
// that a program's own framebuffer-size callback, which may leave the
// viewport behind, changes nothing here; else (a context of the program's
// own) the pixels of the given viewport, or of the current one when none
// is given.
WindowSize window_size(const GLint* known_viewport)
{
    Window window = glfwGetCurrentContext();
    if (window != nullptr) {
        WindowSize size = {};
        glfwGetWindowSize(window, &size.width, &size.height);
        glfwGetFramebufferSize(window, &size.pixel_width, &size.pixel_height);
        return size;
    }
    GLint viewport[4] = {};
    if (known_viewport != nullptr) memcpy(viewport, known_viewport, sizeof viewport);
    else glGetIntegerv(GL_VIEWPORT, viewport);
    return {viewport[2], viewport[3], viewport[2], viewport[3], true};
}

// The window's size from inside or outside a target.
WindowSize window_size()
{
    return window_size(state.in_target ? state.window_viewport : nullptr);
}

// The nearest whole pixel, within a range that glScissor takes.
GLint to_pixel(double v)
{
    if (std::isnan(v)) return 0;
    return static_cast<GLint>(std::floor(std::clamp(v, -1e8, 1e8) + 0.5));
}

// The box of rect, y down in units of scale_x by scale_y pixels, on a
// surface pixel_height pixels high whose rows count from the top
// (a target's, through its turned-over matrices) or from the bottom (the
// window's). Edges are rounded, so that rectangles that meet clip to boxes
// that meet.
void scissor_box(Scissor* scissor, double scale_x, double scale_y, int pixel_height, bool rows_from_top)
{
    vec4 r = scissor->rect;
    GLint left = to_pixel(r.x * scale_x);
    GLint right = std::max(left, to_pixel((static_cast<double>(r.x) + r.z) * scale_x));
    GLint top = to_pixel(r.y * scale_y);
    GLint bottom = std::max(top, to_pixel((static_cast<double>(r.y) + r.w) * scale_y));
    GLint y = rows_from_top ? top : pixel_height - bottom;
    scissor->box[0] = left;
    scissor->box[1] = y;
    scissor->box[2] = right - left;
    scissor->box[3] = bottom - top;
}

void window_scissor_box(Scissor* scissor, WindowSize size)
{
    if (size.width <= 0 || size.height <= 0) {
        // A minimised window: nothing to clip to, and nothing shows.
        memset(scissor->box, 0, sizeof scissor->box);
        return;
    }
    scissor_box(scissor, static_cast<double>(size.pixel_width) / size.width,
                static_cast<double>(size.pixel_height) / size.height, size.pixel_height, false);
}

void apply_scissor_box(const Scissor& scissor)
{
    glScissor(scissor.box[0], scissor.box[1], scissor.box[2], scissor.box[3]);
}

Scissor* current_scissor()
{
    return state.in_target ? &state.target_scissor : &state.window_scissor;
}

// Where present_render_target puts a target in the window, in framebuffer
// pixels.
struct Presentation {
    double scale;  // window pixels per target pixel
    double left, top;
};

Presentation presentation(const RenderTarget* target, WindowSize size)
{
    double fit = std::min(static_cast<double>(size.pixel_width) / target->width,
                          static_cast<double>(size.pixel_height) / target->height);
    double scale = fit >= 1.0 ? std::floor(fit) : std::max(fit, 0.0);
    // Whole-pixel offsets, so that every target pixel covers whole pixels.
    double left = std::floor((size.pixel_width - target->width * scale) / 2.0);
    double top = std::floor((size.pixel_height - target->height * scale) / 2.0);
    return {scale, left, top};
}

// The camera's matrices for a surface of width x height: a target's, or
// the window's framebuffer pixels.
CameraMatrices surface_matrices(int width, int height, bool target)
{
    CameraMatrices m = {};
    Camera camera = {{0.0f, 0.0f, -3.0f}, CAMERA_ORTHOGRAPHIC, &m};
    if (target) update_camera_for_target(&camera, width, height);
    else update_camera_for_size(&camera, width, height);
    return m;
}

SurfaceCamera2D* current_camera_2d()
{
    return state.in_target ? &state.target_camera_2d : &state.window_camera_2d;
}

bool same_camera_2d(const Camera2D& a, const Camera2D& b)
{
    return a.target.x == b.target.x && a.target.y == b.target.y && a.offset.x == b.offset.x &&
           a.offset.y == b.offset.y && a.rotation == b.rotation && a.zoom == b.zoom && a.pixel_snap == b.pixel_snap;
}

// The 2D camera's matrices for a surface of width x height (the window's
// units, or a target's pixels), uploaded; the projection is kept when the
// size is none, as for a minimised window.
void upload_camera_2d(SurfaceCamera2D* surface, int width, int height)
{
    if (surface->buffer == 0) {
        glCreateBuffers(1, &surface->buffer);
        glNamedBufferStorage(surface->buffer, sizeof(CameraMatrices), nullptr, GL_DYNAMIC_STORAGE_BIT);
    }
    if ((width != surface->width || height != surface->height) && width > 0 && height > 0) {
        surface->matrices.projection = surface_matrices(width, height, surface == &state.target_camera_2d).projection;
        surface->width = width;
        surface->height = height;
    }
    surface->matrices.view = camera_2d_view_matrix(surface->camera);
    glNamedBufferSubData(surface->buffer, 0, sizeof surface->matrices, &surface->matrices);
}

// The library's matrices for the window, built again when the window's
// size has changed since.
void refresh_window_matrices()
{
    WindowCamera* camera = &state.window_camera;
    if (camera->buffer == 0) {
        glCreateBuffers(1, &camera->buffer);
        glNamedBufferStorage(camera->buffer, sizeof(CameraMatrices), nullptr, GL_DYNAMIC_STORAGE_BIT);
    }
    WindowSize size = window_size();
    // A minimised window shows nothing: its last matrices stay.
    bool changed = size.width != camera->width || size.height != camera->height;
    if (changed && size.width > 0 && size.height > 0) {
        CameraMatrices m = surface_matrices(size.width, size.height, false);
        glNamedBufferSubData(camera->buffer, 0, sizeof m, &m);
        camera->width = size.width;
        camera->height = size.height;
    }
}

// Which matrices the window is drawn through: its 2D camera's while it has
// one, for the window's size; else the program's, when it has bound a
// buffer of its own at binding point 0; else the library's.
void use_window_camera()
{
    SurfaceCamera2D* camera_2d = &state.window_camera_2d;
    if (camera_2d->on) {
        WindowSize size = window_size();
        if (size.width != camera_2d->width || size.height != camera_2d->height)
            upload_camera_2d(camera_2d, size.width, size.height);
        return;
    }
    GLint bound = 0;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &bound);
    WindowCamera* camera = &state.window_camera;
    if (bound != 0 && static_cast<GLuint>(bound) != camera->buffer) return;
    refresh_window_matrices();
    if (static_cast<GLuint>(bound) != camera->buffer) glBindBufferBase(GL_UNIFORM_BUFFER, 0, camera->buffer);
}

[[noreturn]] void render_target_failed(int width, int height, const char* reason)
{
    printf("[Render target %dx%d] Failed to create: %s\n", width, height, reason);
    exit(-1);
}

// The framebuffer-size callback's part: true when the window's viewport is
// to be set now; false while a render target is drawn into, the size kept
// for end_render_target.
bool window_viewport_follows(int width, int height)
{
    if (!state.in_target) return true;
    state.window_viewport[0] = 0;
    state.window_viewport[1] = 0;
    state.window_viewport[2] = width;
    state.window_viewport[3] = height;
    return false;
}

// After the window's viewport became width x height pixels: the window's
// scissor, if one is set, put back in its place in window units (its
// pixels when the window is not given).
void window_scissor_follows(Window window, int width, int height)
{
    if (!state.window_scissor.on) return;
    WindowSize size = {width, height, width, height, false};
    if (window != nullptr) glfwGetWindowSize(window, &size.width, &size.height);
    window_scissor_box(&state.window_scissor, size);
    apply_scissor_box(state.window_scissor);
}

// A resize changes what the two above keep only once a target is drawn
// into or a scissor is set: from then on the window events call them.
void follow_framebuffer_size()
{
    set_framebuffer_size_followers({window_viewport_follows, window_scissor_follows});
}

}  // namespace

#define assert_target_usable(target, function)                                                  \
    do {                                                                                        \
        assert((target) != NULL && function ": target is null");                                \
        assert(target_is_live(target) && function ": render target was destroyed or never made"); \
    } while (0)

void set_blend_mode(int mode)
{
    assert(mode >= BLEND_ALPHA && mode <= BLEND_PREMULTIPLIED &&
           "set_blend_mode: mode is not BLEND_ALPHA, BLEND_ADDITIVE, BLEND_MULTIPLY or BLEND_PREMULTIPLIED");
    assert_gl_loaded();
    if (mode == state.blend_mode) return;
    draw_pending_batches();
    state.blend_mode = mode;
    apply_blend_mode(mode);
}

int blend_mode()
{
    return state.blend_mode;
}

RenderTarget create_render_target(int width, int height)
{
    assert_gl_loaded();
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    if (width <= 0 || height <= 0) render_target_failed(width, height, "size is not positive");
    if (width > limit || height > limit) {
        char reason[64];
        snprintf(reason, sizeof reason, "larger than GL_MAX_TEXTURE_SIZE %d", limit);
        render_target_failed(width, height, reason);
    }

    RenderTarget target = {};
    target.width = width;
    target.height = height;
    target.texture = create_blank_texture(width, height);
    set_render_target_texture(target.texture, true);
    glCreateFramebuffers(1, &target.framebuffer);
    glNamedFramebufferTexture(target.framebuffer, GL_COLOR_ATTACHMENT0, target.texture, 0);

    // Fixed for the target's life: its size never changes.
    CameraMatrices m = surface_matrices(width, height, true);
    glCreateBuffers(1, &target.matrices);
    glNamedBufferStorage(target.matrices, sizeof m, &m, 0);

    set_target_live(target.framebuffer, target.matrices);
    log_success("[Render target %d] Created successfully (%dx%d, texture %d)\n", target.framebuffer, width,
                height, target.texture);
    return target;
}

void begin_render_target(RenderTarget* target)
{
    assert_target_usable(target, "begin_render_target");
    assert(!state.in_target &&
           "begin_render_target: a render target is drawn into already, end_render_target() first (no nesting)");
    draw_pending_batches();
    follow_framebuffer_size();

    glGetIntegerv(GL_VIEWPORT, state.window_viewport);
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &state.window_matrices);
    state.in_target = true;
    state.target = *target;

    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    glViewport(0, 0, target->width, target->height);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, target->matrices);
    apply_blend_mode(state.blend_mode);
    if (state.window_scissor.on) glDisable(GL_SCISSOR_TEST);
    state.target_scissor = {};
    state.target_camera_2d.on = false;
}

void end_render_target()
{
    assert(state.in_target && "end_render_target: no render target is drawn into, was begin_render_target() called?");
    draw_pending_batches();

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const GLint* v = state.window_viewport;
    glViewport(v[0], v[1], v[2], v[3]);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, static_cast<GLuint>(state.window_matrices));
    state.in_target = false;
    apply_blend_mode(state.blend_mode);
    if (state.window_scissor.on) {
        // The window may have been resized meanwhile.
        window_scissor_box(&state.window_scissor, window_size(state.window_viewport));
        if (!state.target_scissor.on) glEnable(GL_SCISSOR_TEST);
        apply_scissor_box(state.window_scissor);
    } else if (state.target_scissor.on) {
        glDisable(GL_SCISSOR_TEST);
    }
    state.target_scissor = {};
}

void destroy_render_target(RenderTarget* target)
{
    assert_target_usable(target, "destroy_render_target");
    assert(!(state.in_target && state.target.framebuffer == target->framebuffer) &&
           "destroy_render_target: the target is drawn into, end_render_target() first");
    // Quads not yet drawn may sample its texture.
    draw_pending_batches();
    glDeleteFramebuffers(1, &target->framebuffer);
    glDeleteBuffers(1, &target->matrices);
    set_render_target_texture(target->texture, false);
    destroy_texture(target->texture);
    set_target_live(target->framebuffer, 0);
    *target = {};
}

void set_scissor(vec4 rect)
{
    assert_gl_loaded();
    Scissor next = {true, rect, {}};
    if (state.in_target) scissor_box(&next, 1.0, 1.0, state.target.height, true);
    else window_scissor_box(&next, window_size());

    Scissor* scissor = current_scissor();
    if (scissor->on && memcmp(scissor->box, next.box, sizeof next.box) == 0) {
        scissor->rect = rect;
        return;
    }
    draw_pending_batches();
    follow_framebuffer_size();
    if (!scissor->on) glEnable(GL_SCISSOR_TEST);
    *scissor = next;
    apply_scissor_box(next);
}

void clear_scissor()
{
    assert_gl_loaded();
    Scissor* scissor = current_scissor();
    if (!scissor->on) return;
    draw_pending_batches();
    glDisable(GL_SCISSOR_TEST);
    *scissor = {};
}

void set_camera_2d(Camera2D camera)
{
    assert(camera.zoom > 0.0f && "set_camera_2d: camera zoom is not positive (NaN, 0 or less)");
    assert_gl_loaded();
    SurfaceCamera2D* surface = current_camera_2d();
    if (surface->on && same_camera_2d(surface->camera, camera)) return;
    // The size before anything is drawn: the window's may be asked of GL.
    int width = state.target.width, height = state.target.height;
    if (!state.in_target) {
        WindowSize size = window_size();
        width = size.width;
        height = size.height;
    }
    draw_pending_batches();
    bool was_on = surface->on;
    if (!was_on && !state.in_target) glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &state.matrices_under_camera_2d);
    surface->on = true;
    surface->camera = camera;
    upload_camera_2d(surface, width, height);
    if (!was_on) glBindBufferBase(GL_UNIFORM_BUFFER, 0, surface->buffer);
}

void clear_camera_2d()
{
    assert_gl_loaded();
    SurfaceCamera2D* surface = current_camera_2d();
    if (!surface->on) return;
    draw_pending_batches();
    surface->on = false;
    if (state.in_target) {
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, state.target.matrices);
        return;
    }
    GLuint under = static_cast<GLuint>(state.matrices_under_camera_2d);
    // The library's own matrices may be for a size the window has left.
    if (under != 0 && under == state.window_camera.buffer) refresh_window_matrices();
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, under);
}

void present_render_target(RenderTarget* target)
{
    assert_target_usable(target, "present_render_target");
    assert(!state.in_target && "present_render_target: a render target is drawn into, end_render_target() first");
    assert((canvas_batch != NULL || texture_quad_batch != NULL) &&
           "present_render_target: no batch draws textures, was setup_canvas() or setup_textures() called?");
    draw_pending_batches();

    WindowSize size = window_size();
    Presentation p = presentation(target, size);
    // The whole framebuffer, even when the viewport has not followed it (a
    // resize not yet polled, or a size callback of the program's own).
    GLint viewport[4] = {};
    bool own_viewport = false;
    if (!size.from_viewport) {
        glGetIntegerv(GL_VIEWPORT, viewport);
        own_viewport = viewport[0] != 0 || viewport[1] != 0 || viewport[2] != size.pixel_width ||
                       viewport[3] != size.pixel_height;
        if (own_viewport) glViewport(0, 0, size.pixel_width, size.pixel_height);
    }
    CameraMatrices m = surface_matrices(size.pixel_width, size.pixel_height, false);
    if (state.present_matrices == 0) {
        glCreateBuffers(1, &state.present_matrices);
        glNamedBufferStorage(state.present_matrices, sizeof m, nullptr, GL_DYNAMIC_STORAGE_BIT);
    }
    glNamedBufferSubData(state.present_matrices, 0, sizeof m, &m);
    GLint program_matrices = 0;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &program_matrices);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, state.present_matrices);

    GLfloat clear_colour[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_colour);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clear_colour[0], clear_colour[1], clear_colour[2], clear_colour[3]);

    // The target's texture holds premultiplied colour.
    if (state.blend_mode != BLEND_PREMULTIPLIED) apply_blend_mode(BLEND_PREMULTIPLIED);
    vec2 quad = {static_cast<float>(target->width * p.scale), static_cast<float>(target->height * p.scale)};
    vec2 centre = {static_cast<float>(p.left) + quad.x / 2.0f, static_cast<float>(p.top) + quad.y / 2.0f};
    // Through the canvas when there is one: it needs no asset file.
    const vec4 white = {1.0f, 1.0f, 1.0f, 1.0f};
    if (canvas_batch != NULL) canvas_sprite(target->texture, {0.0f, 0.0f, 1.0f, 1.0f}, centre, quad, white);
    else draw_texture(target->texture, centre, quad, white);
    flush_batch_in_frame(canvas_batch != NULL ? canvas_batch : texture_quad_batch);
    if (state.blend_mode != BLEND_PREMULTIPLIED) apply_blend_mode(state.blend_mode);

    glBindBufferBase(GL_UNIFORM_BUFFER, 0, static_cast<GLuint>(program_matrices));
    if (own_viewport) glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

vec2 window_to_target(RenderTarget* target, vec2 window_pos)
{
    assert_target_usable(target, "window_to_target");
    WindowSize size = window_size();
    Presentation p = presentation(target, size);
    if (size.width <= 0 || size.height <= 0 || p.scale <= 0.0) return {-1.0f, -1.0f};
    double pixel_x = static_cast<double>(window_pos.x) * size.pixel_width / size.width;
    double pixel_y = static_cast<double>(window_pos.y) * size.pixel_height / size.height;
    return {static_cast<float>((pixel_x - p.left) / p.scale), static_cast<float>((pixel_y - p.top) / p.scale)};
}

void clear_surface(vec4 colour)
{
    assert_gl_loaded();
    draw_pending_batches();
    // A target holds premultiplied colour; the window shows its colour as it is.
    if (state.in_target) colour = {colour.x * colour.w, colour.y * colour.w, colour.z * colour.w, colour.w};
    bool clipped = current_scissor()->on;
    if (clipped) glDisable(GL_SCISSOR_TEST);
    glClearColor(colour.x, colour.y, colour.z, colour.w);
    glClear(GL_COLOR_BUFFER_BIT);
    if (clipped) glEnable(GL_SCISSOR_TEST);
}

void window_matrices_follow()
{
    assert_gl_loaded();
    if (!state.in_target) use_window_camera();
}

void release_draw_state(bool delete_gl_objects)
{
    if (delete_gl_objects) {
        if (state.in_target) glBindFramebuffer(GL_FRAMEBUFFER, 0);
        for (GLuint framebuffer = 0; framebuffer < state.live_targets.size; framebuffer++) {
            GLuint matrices = state.live_targets.data[framebuffer];
            if (matrices == 0) continue;
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteBuffers(1, &matrices);
        }
        if (state.present_matrices != 0) glDeleteBuffers(1, &state.present_matrices);
        if (state.window_camera.buffer != 0) glDeleteBuffers(1, &state.window_camera.buffer);
        for (SurfaceCamera2D* camera_2d : {&state.window_camera_2d, &state.target_camera_2d})
            if (camera_2d->buffer != 0) glDeleteBuffers(1, &camera_2d->buffer);
    }
    tw_array_free(&state.live_targets);
    state = {};
    set_batch_colours_premultiplied(false);
    set_framebuffer_size_followers({});
}

}  // namespace vostrel
