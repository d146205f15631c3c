// The canvas's GLSL, compiled into the library so that a program drawing
// only through the canvas reads no asset file. Internal to the library; the
// tests build the switch form of the fragment shader from it too.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdio>

namespace vostrel {

// The names its log lines give the two shaders.
inline constexpr const char* CANVAS_FRAGMENT_NAME = "canvas.frag";
inline constexpr const char* CANVAS_VERTEX_NAME = "canvas.vert";

// The canvas's vertex (CanvasGpuVertex): the colour arrives normalized from
// its bytes, the unit as an integer that reaches the fragment stage flat,
// uninterpolated.
inline constexpr const char CANVAS_VERTEX_TEXT[] = R"(#version 460 core

layout(location = 0) in vec2 Position;
layout(location = 1) in vec4 Tint;
layout(location = 2) in vec2 TexCoord;
layout(location = 3) in uint Unit;

layout(std140, binding = 0) uniform CameraBlock {
    mat4 view;
    mat4 projection;
};

out vec4 v_tint;
out vec2 v_texcoord;
flat out uint v_unit;

void main()
{
    v_tint = Tint;
    v_texcoord = TexCoord;
    v_unit = Unit;
    gl_Position = projection * view * vec4(Position, 0.0, 1.0);
}
)";

// The fragment shader up to the choice of sampler. A sampler array may only
// be indexed by a value that is the same for every invocation evaluating
// it, and the unit differs between fragments shaded together where quads
// meet: with ballots each turn of the loop takes the unit of the first
// invocation still looking, which all of them share; without, a switch
// over one sampler per unit. The textures have one level, so textureLod
// needs no derivatives inside the branches. The %s holds lines of defines;
// the first two %u are the first unit, the others the units' count, the
// last unit's index and the count again.
inline constexpr const char CANVAS_FRAGMENT_HEAD[] = R"(#version 460 core
#extension GL_ARB_shader_ballot : enable
%s
in vec4 v_tint;
in vec2 v_texcoord;
flat in uint v_unit;

out vec4 frag_color;

#if defined(VOSTREL_COLOUR_ONLY)

// The form drawing a draw whose one texture is the white one: what it
// would sample is 1 everywhere, so it samples nothing.
vec4 sample_unit(uint unit, vec2 uv)
{
    return vec4(1.0);
}

#elif defined(VOSTREL_ONE_UNIT)

// The form drawing a draw that took one unit: every fragment samples it.
layout(binding = %u) uniform sampler2D u_texture0;

vec4 sample_unit(uint unit, vec2 uv)
{
    return textureLod(u_texture0, uv, 0.0);
}

#elif defined(GL_ARB_shader_ballot) && !defined(VOSTREL_UNIT_SWITCH)

layout(binding = %u) uniform sampler2D u_textures[%u];

vec4 sample_unit(uint unit, vec2 uv)
{
    vec4 colour;
    uint first;
    do {
        first = readFirstInvocationARB(unit);
        vec4 sampled = textureLod(u_textures[min(first, %uu)], uv, 0.0);
        if (first == unit) colour = sampled;
    } while (first != unit);
    return unit < %uu ? colour : vec4(1.0, 0.0, 1.0, 1.0);
}

#else

)";

inline constexpr const char CANVAS_FRAGMENT_TAIL[] = R"(    default: return vec4(1.0, 0.0, 1.0, 1.0);
    }
}

#endif

#if defined(VOSTREL_EFFECT)

// What an effect has beside its arguments: the surface drawn into in
// pixels, the clock in seconds, and how gl_FragCoord turns into the
// surface's pixels, y down (its rows count up in the window, down in a
// render target).
uniform vec2 vostrel_surface_size;
uniform float vostrel_time;
uniform vec4 vostrel_surface_rows;

vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos);

void main()
{
    vec2 surface_pos = vec2(gl_FragCoord.x + vostrel_surface_rows.z,
                            gl_FragCoord.y * vostrel_surface_rows.x + vostrel_surface_rows.y);
    frag_color = effect(sample_unit(v_unit, v_texcoord), v_tint, v_texcoord, surface_pos);
}

#else

void main()
{
    frag_color = sample_unit(v_unit, v_texcoord) * v_tint;
}

#endif
)";

// Room for the whole fragment text: the head and tail, and a declaration
// and a case of about 60 characters for each of the 32 units.
inline constexpr size_t CANVAS_FRAGMENT_TEXT_SIZE = 8192;

// Writes the fragment shader into out with defines (lines of #define)
// after its #version line, and units samplers (1 to 32) on
// the texture units first_unit and up.
inline void canvas_fragment_text_with(char (&out)[CANVAS_FRAGMENT_TEXT_SIZE], const char* defines, unsigned first_unit,
                                      unsigned units)
{
    assert(units >= 1 && units <= 32 && "canvas.frag: 1 to 32 units");
    size_t used = 0;
    auto append = [&](int written) {
        assert(written >= 0 && static_cast<size_t>(written) < sizeof out - used && "canvas.frag: text too long");
        used += static_cast<size_t>(written);
    };
    append(snprintf(out, sizeof out, CANVAS_FRAGMENT_HEAD, defines, first_unit, first_unit, units, units - 1, units));
    for (unsigned unit = 0; unit < units; unit++)
        append(snprintf(out + used, sizeof out - used, "layout(binding = %u) uniform sampler2D u_texture%u;\n",
                        first_unit + unit, unit));
    append(snprintf(out + used, sizeof out - used, "\nvec4 sample_unit(uint unit, vec2 uv)\n{\n    switch (unit) {\n"));
    for (unsigned unit = 0; unit < units; unit++)
        append(snprintf(out + used, sizeof out - used, "    case %uu: return textureLod(u_texture%u, uv, 0.0);\n",
                        unit, unit));
    append(snprintf(out + used, sizeof out - used, "%s", CANVAS_FRAGMENT_TAIL));
}

// The canvas's own fragment shader, its switch form alone when unit_switch
// (what drivers without ballots compile), with units samplers on the units
// first_unit and up: the canvas's CANVAS_MAX_UNITS from CANVAS_FIRST_UNIT.
inline void canvas_fragment_text(char (&out)[CANVAS_FRAGMENT_TEXT_SIZE], bool unit_switch, unsigned first_unit,
                                 unsigned units)
{
    canvas_fragment_text_with(out, unit_switch ? "#define VOSTREL_UNIT_SWITCH\n" : "", first_unit, units);
}

// The text an effect's form starts with: the canvas's, main() calling
// effect(), for a form chosen by define ("VOSTREL_ONE_UNIT",
// "VOSTREL_COLOUR_ONLY", or "" for the general one) with units samplers
// on the units first_unit and up.
inline void canvas_effect_fragment_text(char (&out)[CANVAS_FRAGMENT_TEXT_SIZE], const char* define,
                                        unsigned first_unit, unsigned units)
{
    char defines[96];
    snprintf(defines, sizeof defines, "#define VOSTREL_EFFECT\n%s%s%s", *define != '\0' ? "#define " : "", define,
             *define != '\0' ? "\n" : "");
    canvas_fragment_text_with(out, defines, first_unit, units);
}

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
