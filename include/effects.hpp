// Effects: a fragment function of the program's own that shades what the
// canvas draws, sprites, shapes, text and whole presented frames alike.
//
// The program writes GLSL that defines
//
//     vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos)
//
// (the texel the canvas sampled, the quad's tint, the texture coordinate
// and the fragment's position in the surface's pixels, y down, (0, 0) the
// top-left corner), together with any uniforms and samplers of its own,
// and returns the colour to blend (plain, not premultiplied, as tints are).
// The library wraps it in the canvas's fragment shader in each of its forms,
// so a draw through an effect takes any number of textures as the canvas's
// own draws do. Two uniforms are always declared for it:
//
//     uniform vec2 vostrel_surface_size;  // the surface drawn into, in pixels
//     uniform float vostrel_time;         // elapsed_time() when the draw was made, in seconds
//
// Names beginning with vostrel_ or u_texture are the library's.
//
// Nothing here ends the process: a failure is returned, its reason written
// into the caller's buffer (a compiler's log names lines of the program's
// own text, its first line 1), and printed as one line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tallow.hpp"
#include "textures.hpp"
#include "vmath.hpp"

namespace vostrel {

// A uniform as the program set it, by name: its location in each form of
// the effect's program (-1 where a form does not use it), its GL type (0
// for a name the program does not have) and the last value set.
struct EffectUniform {
    tw_string name;
    uint32_t type;
    int32_t location[3];
    bool has_value;
    bool reported;  // a misuse of the name was printed already
    float value[16];
};

// A sampler of the program's own, on its texture unit above those of the
// batches, and the texture set for it (0: none).
struct EffectSampler {
    tw_string name;
    uint32_t type;
    uint32_t unit;
    Texture texture;
};

// An effect. Read its fields; change it only through the functions below.
struct Effect {
    int id;          // from 1 in creation order: the N of its log lines
    tw_string name;  // as given, or the path it was loaded from
    // The canvas's three forms wrapped around effect(): a unit chosen per
    // fragment, the first unit only, and no texture at all.
    uint32_t program;
    uint32_t one_unit_program;
    uint32_t colour_program;
    uint32_t max_units;  // units a draw may take: the canvas's, less the samplers'
    int32_t builtin_location[3][3];
    tw_array<EffectUniform> uniforms;
    tw_array<EffectSampler> samplers;  // on consecutive units, in this order
};

// Builds an effect named name (used only in its log lines) from glsl, with
// the log line "[Effect N, name] Compiled successfully". On failure returns
// null, writes the compiler's or linker's log into error (error_size bytes
// with the terminating zero, cut if longer; error may be null when
// error_size is 0) and prints "[Effect N, name] Failed to compile: log".
// Needs setup_canvas.
Effect* create_effect(const char* name, const char* glsl, char* error, size_t error_size);

// create_effect from the file at path (named by its path), read as
// compile_shader reads one, at most SHADER_SOURCE_LIMIT bytes; a file that
// cannot be read, is longer, or holds a zero byte fails with that reason
// and "[Effect N, path] Failed to load: reason".
Effect* load_effect(const char* path, char* error, size_t error_size);

// Builds the effect again from glsl: true, with the "Compiled successfully"
// line, when the new text builds; the quads waiting to be drawn with the
// old program are drawn first, and the values and textures set by name
// carry over to the uniforms and samplers the new text still declares.
// False when it does not build: the old program stays, the reason goes
// into error and "[Effect N, name] Failed to compile, kept the previous
// program: log" is printed. For hot reloading while the program runs.
bool reload_effect(Effect* e, const char* glsl, char* error, size_t error_size);

// reload_effect from the file at path, read as load_effect reads it; a file
// that cannot be read keeps the old program too, with "[Effect N, name]
// Failed to load, kept the previous program: reason".
bool reload_effect_file(Effect* e, const char* path, char* error, size_t error_size);

// Deletes the effect, with no log line, as destroy_texture does.
// Quads waiting to be drawn with it are drawn first; if it is the current
// effect, the canvas's own shading is current again. Null does nothing.
void destroy_effect(Effect* e);

// Shades the canvas's draws from now on with e; null: the canvas's own
// shading (sample * tint). A state change like the blend mode: what the
// batches hold is drawn first, under the effect it was submitted under.
// present_render_target under an effect shades the presented frame with
// it, uv over the target and surface_pos in the window's pixels. Effects
// shade the canvas only; draw_texture and the quad batch keep their own
// programs.
void set_effect(Effect* e);

// The effect set last; null for the canvas's own shading.
Effect* current_effect();

// Set the uniform called name to a value, for the quads submitted from now
// on: while e is current and quads are waiting, they are drawn first, with
// the value they were submitted under. Setting the value a uniform holds
// does nothing. A name the effect does not use, or one of another type,
// changes nothing and is reported once per effect and name:
// "[Effect N, name] No uniform "u" (not declared, or not used)" or
// "[Effect N, name] Uniform "u" is a vec2, not a float". An int sets an int
// or a bool; a mat4 arrives as vmath builds it (m12 its x translation).
void set_effect_float(Effect* e, const char* name, float value);
void set_effect_vec2(Effect* e, const char* name, vec2 value);
void set_effect_vec4(Effect* e, const char* name, vec4 value);
void set_effect_int(Effect* e, const char* name, int value);
void set_effect_mat4(Effect* e, const char* name, mat4 value);

// Sets the texture the effect's sampler2D called name reads (0: none, which
// reads (0, 0, 0, 1)), under the same rule. Bound at every draw with
// the effect on units that neither batch uses, so the draw's own textures
// stay as they were. A texture destroyed since reads as none.
void set_effect_texture(Effect* e, const char* name, Texture texture);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
