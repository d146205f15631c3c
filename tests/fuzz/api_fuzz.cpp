// Sequences of calls of the drawing API on recorded GL, decoded from the
// input's bytes: canvas shapes and sprites with raw floats (NaN, infinities,
// huge and tiny values among them), text, render targets, blend modes,
// scissor rectangles and the camera. Each byte names a call (bytes past the
// table are skipped); the call reads its arguments from the bytes after it,
// zeros once they run out.
//
// Nothing may crash or draw what it should not: every vertex a batch writes
// must have finite float attributes, read through the batch's own vertex
// layout, so a call given input that is not finite must draw nothing.
// Calls that would fail an assertion by design (a second begin before an
// end, a target used after destroy) are not made: the decoder keeps track
// of the state and skips them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glad/gl.h>

#include "batch.hpp"
#include "camera.hpp"
#include "canvas.hpp"
#include "draw_state.hpp"
#include "fuzz_targets.hpp"
#include "log.hpp"
#include "recorded_gl.hpp"
#include "text.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"

namespace {

[[noreturn]] void fault(const char* call, const char* what)
{
    fprintf(stderr, "api fuzz target: %s: %s\n", call, what);
    abort();
}

// The input's bytes, read from the front.
struct ApiInput {
    const uint8_t* at;
    const uint8_t* end;
};

uint8_t next_byte(ApiInput* in)
{
    return in->at < in->end ? *in->at++ : 0;
}

// Four bytes as they lie: any float, NaN and infinities included.
float next_float(ApiInput* in)
{
    uint8_t bytes[4] = {next_byte(in), next_byte(in), next_byte(in), next_byte(in)};
    float value;
    memcpy(&value, bytes, sizeof value);
    return value;
}

vec2 next_vec2(ApiInput* in)
{
    float x = next_float(in);
    return {x, next_float(in)};
}

vec4 next_vec4(ApiInput* in)
{
    float x = next_float(in);
    float y = next_float(in);
    float z = next_float(in);
    return {x, y, z, next_float(in)};
}

int16_t next_int16(ApiInput* in)
{
    uint8_t low = next_byte(in);
    return static_cast<int16_t>(static_cast<uint16_t>(low | (next_byte(in) << 8)));
}

// What the calls draw with and into, made once for the whole run, and the
// render targets an input makes, destroyed at its end.
constexpr int TARGETS = 3;
struct ApiWorld {
    Font* font;
    uint32_t default_page_budget;
    Texture textures[2];
    Camera* camera;
    UniformBuffer* matrices;
    RenderTarget targets[TARGETS];
    bool made[TARGETS];
    int drawn_into;  // the target between begin and end, -1 for the window
};

ApiWorld world = {};

// A texture to draw: one of the run's, or a live target's.
Texture next_texture(ApiInput* in)
{
    const int pick = next_byte(in) % (2 + TARGETS);
    if (pick >= 2 && world.made[pick - 2]) return world.targets[pick - 2].texture;
    return world.textures[pick % 2];
}

// A target slot; made says whether it holds a live target.
int next_target(ApiInput* in)
{
    return next_byte(in) % TARGETS;
}

// A zero-terminated text of up to 63 of the input's bytes, alone in a block
// of its size, so that a read past its end is a sanitizer report.
char* next_text(ApiInput* in)
{
    const size_t length = next_byte(in) % 64;
    auto* text = static_cast<char*>(malloc(length + 1));
    for (size_t i = 0; i < length; i++) text[i] = static_cast<char>(next_byte(in));
    text[length] = '\0';
    return text;
}

// ---- The calls. New drawing modules (effects, geometry, layout) add
// theirs at the end of API_CALLS, so that every kept input keeps its
// meaning; a call that needs state of its own keeps it in ApiWorld and
// undoes it in end_input.

void call_rect(ApiInput* in)
{
    vec2 pos = next_vec2(in);
    vec2 size = next_vec2(in);
    canvas_rect(pos, size, next_vec4(in));
}

void call_rect_rotated(ApiInput* in)
{
    vec2 pos = next_vec2(in);
    vec2 size = next_vec2(in);
    float radians = next_float(in);
    canvas_rect_rotated(pos, size, radians, next_vec4(in));
}

void call_sprite(ApiInput* in)
{
    Texture texture = next_texture(in);
    vec4 region = next_vec4(in);
    vec2 pos = next_vec2(in);
    vec2 size = next_vec2(in);
    canvas_sprite(texture, region, pos, size, next_vec4(in));
}

void call_sprite_rotated(ApiInput* in)
{
    Texture texture = next_texture(in);
    vec4 region = next_vec4(in);
    vec2 pos = next_vec2(in);
    vec2 size = next_vec2(in);
    float radians = next_float(in);
    canvas_sprite_rotated(texture, region, pos, size, radians, next_vec4(in));
}

void call_sprite_of_texels(ApiInput* in)
{
    Texture texture = next_texture(in);
    vec4 texels = next_vec4(in);
    vec4 region = texture_region(texture, texels.x, texels.y, texels.z, texels.w);
    vec2 pos = next_vec2(in);
    canvas_sprite(texture, region, pos, next_vec2(in), {1, 1, 1, 1});
}

void call_line(ApiInput* in)
{
    vec2 a = next_vec2(in);
    vec2 b = next_vec2(in);
    float thickness = next_float(in);
    canvas_line(a, b, thickness, next_vec4(in));
}

void call_triangle(ApiInput* in)
{
    vec2 a = next_vec2(in);
    vec2 b = next_vec2(in);
    vec2 c = next_vec2(in);
    canvas_triangle(a, b, c, next_vec4(in));
}

void call_circle(ApiInput* in)
{
    vec2 centre = next_vec2(in);
    float radius = next_float(in);
    canvas_circle(centre, radius, next_vec4(in));
}

void call_circle_outline(ApiInput* in)
{
    vec2 centre = next_vec2(in);
    float radius = next_float(in);
    float thickness = next_float(in);
    canvas_circle_outline(centre, radius, thickness, next_vec4(in));
}

void call_text(ApiInput* in)
{
    char* text = next_text(in);
    vec2 pos = next_vec2(in);
    vec2 drawn = canvas_text(world.font, text, pos, next_vec4(in));
    vec2 measured = measure_text(world.font, text);
    if (drawn.x != measured.x || drawn.y != measured.y) fault("canvas_text", "a size other than measure_text's");
    if (!std::isfinite(drawn.x) || !std::isfinite(drawn.y)) fault("canvas_text", "a size that is not finite");
    free(text);
}

void call_measure_text(ApiInput* in)
{
    char* text = next_text(in);
    vec2 size = measure_text(world.font, text);
    if (!(size.x >= 0.0f) || !(size.y >= world.font->line_height) || !std::isfinite(size.x) || !std::isfinite(size.y))
        fault("measure_text", "a size that is negative, not finite or less than a line");
    free(text);
}

void call_page_budget(ApiInput* in)
{
    set_font_page_budget(world.font, 1 + next_byte(in) % 3);
}

void call_create_target(ApiInput* in)
{
    const int k = next_target(in);
    const int width = 1 + next_byte(in);
    const int height = 1 + next_byte(in);
    if (world.made[k]) return;
    world.targets[k] = create_render_target(width, height);
    world.made[k] = true;
}

void call_begin_target(ApiInput* in)
{
    const int k = next_target(in);
    if (!world.made[k] || world.drawn_into >= 0) return;
    begin_render_target(&world.targets[k]);
    world.drawn_into = k;
}

void call_end_target(ApiInput*)
{
    if (world.drawn_into < 0) return;
    end_render_target();
    world.drawn_into = -1;
}

void call_destroy_target(ApiInput* in)
{
    const int k = next_target(in);
    if (!world.made[k] || world.drawn_into == k) return;
    destroy_render_target(&world.targets[k]);
    world.made[k] = false;
}

void call_present_target(ApiInput* in)
{
    const int k = next_target(in);
    if (!world.made[k] || world.drawn_into >= 0) return;
    present_render_target(&world.targets[k]);
}

void call_window_to_target(ApiInput* in)
{
    const int k = next_target(in);
    const vec2 window_pos = next_vec2(in);
    if (!world.made[k]) return;
    vec2 at = window_to_target(&world.targets[k], window_pos);
    if (std::isfinite(window_pos.x) && std::isfinite(window_pos.y) && (!std::isfinite(at.x) || !std::isfinite(at.y)))
        fault("window_to_target", "a finite position that maps to one that is not");
}

void call_blend_mode(ApiInput* in)
{
    set_blend_mode(next_byte(in) % 4);
    if (blend_mode() < BLEND_ALPHA || blend_mode() > BLEND_PREMULTIPLIED) fault("set_blend_mode", "a mode not set");
}

void call_scissor(ApiInput* in)
{
    set_scissor(next_vec4(in));
}

void call_clear_scissor(ApiInput*)
{
    clear_scissor();
}

// The camera moved anywhere, with either projection (or an unknown one),
// for a surface of any size, and its matrices sent as a program sends them.
void call_camera(ApiInput* in)
{
    const vec2 pos = next_vec2(in);
    world.camera->position = {pos.x, pos.y, -3.0f};
    world.camera->projection = next_byte(in) % 3;
    const bool for_target = (next_byte(in) & 1) != 0;
    const int width = next_int16(in);
    const int height = next_int16(in);
    if (for_target) update_camera_for_target(world.camera, width, height);
    else update_camera_for_size(world.camera, width, height);
    set_uniform_data(world.matrices, world.camera->m);
}

void call_flush(ApiInput*)
{
    flush();
}

struct ApiCall {
    const char* name;
    void (*run)(ApiInput* in);
};

const ApiCall API_CALLS[] = {
    {"canvas_rect", call_rect},
    {"canvas_rect_rotated", call_rect_rotated},
    {"canvas_sprite", call_sprite},
    {"canvas_sprite_rotated", call_sprite_rotated},
    {"texture_region", call_sprite_of_texels},
    {"canvas_line", call_line},
    {"canvas_triangle", call_triangle},
    {"canvas_circle", call_circle},
    {"canvas_circle_outline", call_circle_outline},
    {"canvas_text", call_text},
    {"measure_text", call_measure_text},
    {"set_font_page_budget", call_page_budget},
    {"create_render_target", call_create_target},
    {"begin_render_target", call_begin_target},
    {"end_render_target", call_end_target},
    {"destroy_render_target", call_destroy_target},
    {"present_render_target", call_present_target},
    {"window_to_target", call_window_to_target},
    {"set_blend_mode", call_blend_mode},
    {"set_scissor", call_scissor},
    {"clear_scissor", call_clear_scissor},
    {"camera", call_camera},
    {"flush", call_flush},
};
constexpr size_t API_CALL_COUNT = sizeof API_CALLS / sizeof API_CALLS[0];

// ---- The checks.

// A half float whose exponent bits are all set is an infinity or NaN.
bool half_is_finite(uint16_t half)
{
    return (half & 0x7C00) != 0x7C00;
}

// Every float attribute of count vertices from bytes, read through the
// batch's layout, finite.
void check_vertices(const RenderBatch* batch, const char* bytes, size_t count, const char* call)
{
    for (size_t v = 0; v < count; v++) {
        const char* vertex = bytes + v * batch->vertex_size;
        size_t offset = 0;
        for (uint64_t a = 0; a < batch->layout.size; a++) {
            const VertexAttrib& attrib = batch->layout.data[a];
            for (int c = 0; c < attrib.count; c++) {
                const char* component = vertex + offset + static_cast<size_t>(c) * attrib.size;
                if (attrib.type == GL_FLOAT) {
                    float value;
                    memcpy(&value, component, sizeof value);
                    if (!std::isfinite(value)) fault(call, "a vertex written with a float that is not finite");
                } else if (attrib.type == GL_HALF_FLOAT) {
                    uint16_t value;
                    memcpy(&value, component, sizeof value);
                    if (!half_is_finite(value)) fault(call, "a vertex written with a half float that is not finite");
                }
            }
            offset += attrib.size * static_cast<size_t>(attrib.count);
        }
        if (offset > batch->vertex_size) fault(call, "a vertex layout larger than the vertex");
    }
}

const char* current_call = "set-up";

// Every upload of a batch's vertices, from any call, checked as it is made.
void check_upload(const GlCall& call)
{
    if (call.name != "glNamedBufferSubData") return;
    for (uint64_t i = 0; i < batches.size; i++) {
        const RenderBatch* batch = batches.data[i];
        if (batch->vbo != static_cast<uint32_t>(call.args[0])) continue;
        if (call.args[1] != 0 || call.bytes.size() % batch->vertex_size != 0)
            fault(current_call, "an upload of part of a vertex");
        check_vertices(batch, call.bytes.data(), call.bytes.size() / batch->vertex_size, current_call);
    }
}

// What a call left in the canvas for the next draw.
void check_pending(uint32_t count_before, uint32_t draws_before)
{
    const RenderBatch* batch = canvas_batch;
    if (batch->vertex_count > batch->max_vertices) fault(current_call, "more vertices than the canvas holds");
    const bool drawn = batch->stats.draw_calls != draws_before || batch->vertex_count < count_before;
    const uint32_t from = drawn ? 0 : count_before;
    const char* bytes = static_cast<const char*>(batch->vertices);
    check_vertices(batch, bytes + from * batch->vertex_size, batch->vertex_count - from, current_call);
}

void make_world()
{
    // Loaded afresh, the stubs would hand out again the buffer names that
    // the batches of another target of the same program hold.
    if (glad_glCreateBuffers == nullptr && recgl_load() == 0) fault("set-up", "the recorded GL did not load");
    set_log_quiet(true);
    if (canvas_batch == nullptr) setup_canvas();
    world.font = load_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 17.0f);
    world.default_page_budget = font_page_budget(world.font);
    const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0};
    world.textures[0] = create_texture(2, 2, texels);
    world.textures[1] = create_texture(1, 1, texels + 12);
    world.camera = create_camera({0, 0});
    world.matrices = create_uniform_buffer(sizeof(CameraMatrices));
    world.drawn_into = -1;
}

// The state an input changed put back, its targets destroyed and the
// canvas drawn, so that the next input starts from the same place.
void end_input()
{
    current_call = "the end of the input";
    if (world.drawn_into >= 0) end_render_target();
    world.drawn_into = -1;
    for (int k = 0; k < TARGETS; k++)
        if (world.made[k]) destroy_render_target(&world.targets[k]);
    memset(world.made, 0, sizeof world.made);
    clear_scissor();
    set_blend_mode(BLEND_ALPHA);
    set_font_page_budget(world.font, world.default_page_budget);
    flush();
    recgl.calls.clear();
}

}  // namespace

int fuzz_api_input(const uint8_t* data, size_t size)
{
    static const bool made = (make_world(), true);
    (void)made;
    // Another target of the same program may have set other limits.
    recgl.max_texture_size = 4096;
    recgl.calls.clear();
    recgl.on_call = check_upload;
    ApiInput in = {data, data + size};
    while (in.at < in.end) {
        const uint8_t which = next_byte(&in);
        if (which >= API_CALL_COUNT) continue;
        current_call = API_CALLS[which].name;
        const uint32_t before = canvas_batch->vertex_count;
        const uint32_t draws = canvas_batch->stats.draw_calls;
        API_CALLS[which].run(&in);
        check_pending(before, draws);
        // The calls' record is only looked at as it is made.
        recgl.calls.clear();
    }
    end_input();
    recgl.on_call = nullptr;
    return 0;
}

#ifdef VOSTREL_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_api_input(data, size);
}
#endif
