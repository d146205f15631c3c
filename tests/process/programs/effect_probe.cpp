// Effects that fail, in a process of their own on a real context, one case
// an argument; each goes on drawing afterwards and prints what the window
// shows, so that a test sees the process live on:
//   compile-error     create_effect with an error on line 3 of its text
//   reload-broken     a reload with broken text, and one from no file, between draws
//   unknown-uniforms  names the effect lacks, and a name of another type
//   load FILE...      load_effect of each file in turn
// Lines of its own begin with "[probe]".
#include <cstdio>
#include <cstring>
#include <string>

#include <glad/gl.h>

#include "canvas.hpp"
#include "effects.hpp"
#include "frame.hpp"
#include "init.hpp"
#include "log.hpp"
#include "release.hpp"

namespace {

const char* const GREEN_EFFECT = R"(
uniform float amount;
vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos) { return vec4(0.0, 1.0, amount, 1.0); }
)";

// A rectangle over the window's top-left corner through e, and the colour
// it shows.
void draw_and_show(Effect* e, const char* what)
{
    glClear(GL_COLOR_BUFFER_BIT);
    set_effect(e);
    canvas_rect({50, 50}, {100, 100}, {1, 0, 0, 1});
    set_effect(nullptr);
    flush();
    unsigned char rgba[4] = {};
    glReadPixels(50, 600 - 50, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    printf("[probe] %s: %d %d %d\n", what, rgba[0], rgba[1], rgba[2]);
}

// The error on one line: its line ends as \n.
void show_error(const char* what, bool failed, const char* error)
{
    printf("[probe] %s %s, error \"", what, failed ? "failed" : "succeeded");
    for (const char* c = error; *c != '\0'; c++) {
        if (*c == '\n') fputs("\\n", stdout);
        else putchar(*c);
    }
    puts("\"");
}

int compile_error()
{
    char error[512];
    memset(error, 'x', sizeof error);
    Effect* broken = create_effect("broken", "\nvec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos)\n{ return nope; }\n",
                                   error, sizeof error);
    show_error("create_effect", broken == nullptr, error);
    // A buffer too small for the log: cut, with its zero.
    char small[8];
    Effect* again = create_effect("small", "vec4 effect(", small, sizeof small);
    show_error("create_effect into 8 bytes", again == nullptr, small);
    Effect* none = create_effect("no-buffer", "not glsl", nullptr, 0);
    printf("[probe] without a buffer: %s\n", none == nullptr ? "null" : "an effect");
    Effect* missing = create_effect("missing", "vec4 other() { return vec4(1.0); }\n", error, sizeof error);
    show_error("create_effect without effect()", missing == nullptr, error);
    Effect* good = create_effect("good", GREEN_EFFECT, error, sizeof error);
    show_error("create_effect", good == nullptr, error);
    draw_and_show(good, "after the failures");
    return 0;
}

int reload_broken()
{
    char error[512] = {};
    Effect* e = create_effect("hot", GREEN_EFFECT, error, sizeof error);
    set_effect_float(e, "amount", 1.0f);
    draw_and_show(e, "before the reload");
    bool reloaded = reload_effect(e, "vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos)\n{\n  return 1;\n}\n",
                                  error, sizeof error);
    show_error("reload_effect", !reloaded, error);
    draw_and_show(e, "after the broken reload");
    reloaded = reload_effect_file(e, "/nonexistent/effect.glsl", error, sizeof error);
    show_error("reload_effect_file", !reloaded, error);
    draw_and_show(e, "after a reload from no file");
    reloaded = reload_effect(e, GREEN_EFFECT, error, sizeof error);
    show_error("reload_effect", !reloaded, error);
    draw_and_show(e, "after a good reload");
    destroy_effect(e);
    return 0;
}

int unknown_uniforms()
{
    char error[512] = {};
    Effect* e = create_effect("names", R"(
uniform float amount;
uniform sampler2D lookup;
uniform float unused;
vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos)
{
    return vec4(texture(lookup, uv).r, 1.0, amount, 1.0);
}
)",
                              error, sizeof error);
    for (int i = 0; i < 2; i++) {
        set_effect_float(e, "nope", 1.0f);
        set_effect_float(e, "unused", 1.0f);
        set_effect_vec2(e, "amount", {1.0f, 1.0f});
        set_effect_texture(e, "amount", 0);
        set_effect_float(e, "lookup", 1.0f);
        set_effect_texture(e, "u_texture0", 0);
        set_effect_int(e, "vostrel_time", 1);
    }
    set_effect_float(e, "amount", 1.0f);
    draw_and_show(e, "after the names");
    destroy_effect(e);
    return 0;
}

int load(int count, char** paths)
{
    char error[512] = {};
    Effect* last = nullptr;
    for (int i = 0; i < count; i++) {
        Effect* e = load_effect(paths[i], error, sizeof error);
        show_error(paths[i], e == nullptr, error);
        if (e != nullptr) last = e;
    }
    draw_and_show(last, "after the loads");
    return 0;
}

int run(const std::string& what, int argc, char** argv)
{
    if (what == "compile-error") return compile_error();
    if (what == "reload-broken") return reload_broken();
    if (what == "unknown-uniforms") return unknown_uniforms();
    if (what == "load") return load(argc - 2, argv + 2);
    fprintf(stderr, "usage: %s compile-error | reload-broken | unknown-uniforms | load FILE...\n", argv[0]);
    return 2;
}

}  // namespace

// The effects left are released with the rest.
int main(int argc, char** argv)
{
    Window window = create_window(800, 600, "vostrel");
    set_log_quiet(true);
    setup_canvas();
    set_log_quiet(false);
    window_open(window);  // the library's matrices for the window
    const int status = run(argc > 1 ? argv[1] : "", argc, argv);
    release_renderer();
    destroy_window(window);
    return status;
}
