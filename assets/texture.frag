#version 460 core
// Where the driver has it, the unit's sampler is chosen in a loop over the
// units present among the invocations running together (see below).
#extension GL_ARB_shader_ballot : enable

in vec4 v_tint;
in vec2 v_texcoord;
flat in uint v_unit;

out vec4 frag_color;

// A sampler array may only be indexed by a value that is the same for every
// invocation that evaluates the index; the unit can differ between fragments
// shaded together (quads of a batch meet along their edges), so it never
// indexes the array as it comes. The textures have a single level, so
// sampling level 0 explicitly gives the same colour as texture() and needs
// no derivatives inside the branches.
#if defined(VOSTREL_ONE_UNIT)

// The form the library draws with when every unit a draw takes holds one
// texture: unit 0 holds it too, so every fragment samples unit 0 and the
// colour is the one the choice below would give.
layout(binding = 0) uniform sampler2D u_texture0;

vec4 sample_unit(uint unit, vec2 uv)
{
    return textureLod(u_texture0, uv, 0.0);
}

#elif defined(GL_ARB_shader_ballot) && !defined(VOSTREL_UNIT_SWITCH)

// Sampler n is bound to texture unit n.
layout(binding = 0) uniform sampler2D u_textures[32];

// Each turn takes the unit of the first invocation still looking: the same
// value for all of them, so it may index the array. All of them sample with
// it, and those whose unit it is keep the colour and leave. Fragments of one
// quad share their unit, so this is one turn in the common case. On drivers
// that run branches masked (llvmpipe) every sample in the text is paid for,
// taken or not: a test of whether all units agree, with the loop as its
// fallback, costs two samples there, and a switch over the unit one sample
// of every case.
vec4 sample_unit(uint unit, vec2 uv)
{
    vec4 colour;
    uint first;
    do {
        first = readFirstInvocationARB(unit);
        vec4 sampled = textureLod(u_textures[min(first, 31u)], uv, 0.0);
        if (first == unit) colour = sampled;
    } while (first != unit);
    return unit < 32u ? colour : vec4(1.0, 0.0, 1.0, 1.0);
}

#else

// Without ballots: one sampler per unit, bound in the text, chosen by a
// switch.
layout(binding = 0) uniform sampler2D u_texture0;
layout(binding = 1) uniform sampler2D u_texture1;
layout(binding = 2) uniform sampler2D u_texture2;
layout(binding = 3) uniform sampler2D u_texture3;
layout(binding = 4) uniform sampler2D u_texture4;
layout(binding = 5) uniform sampler2D u_texture5;
layout(binding = 6) uniform sampler2D u_texture6;
layout(binding = 7) uniform sampler2D u_texture7;
layout(binding = 8) uniform sampler2D u_texture8;
layout(binding = 9) uniform sampler2D u_texture9;
layout(binding = 10) uniform sampler2D u_texture10;
layout(binding = 11) uniform sampler2D u_texture11;
layout(binding = 12) uniform sampler2D u_texture12;
layout(binding = 13) uniform sampler2D u_texture13;
layout(binding = 14) uniform sampler2D u_texture14;
layout(binding = 15) uniform sampler2D u_texture15;
layout(binding = 16) uniform sampler2D u_texture16;
layout(binding = 17) uniform sampler2D u_texture17;
layout(binding = 18) uniform sampler2D u_texture18;
layout(binding = 19) uniform sampler2D u_texture19;
layout(binding = 20) uniform sampler2D u_texture20;
layout(binding = 21) uniform sampler2D u_texture21;
layout(binding = 22) uniform sampler2D u_texture22;
layout(binding = 23) uniform sampler2D u_texture23;
layout(binding = 24) uniform sampler2D u_texture24;
layout(binding = 25) uniform sampler2D u_texture25;
layout(binding = 26) uniform sampler2D u_texture26;
layout(binding = 27) uniform sampler2D u_texture27;
layout(binding = 28) uniform sampler2D u_texture28;
layout(binding = 29) uniform sampler2D u_texture29;
layout(binding = 30) uniform sampler2D u_texture30;
layout(binding = 31) uniform sampler2D u_texture31;


vec4 sample_unit(uint unit, vec2 uv)
{
    switch (unit) {
    case 0u: return textureLod(u_texture0, uv, 0.0);
    case 1u: return textureLod(u_texture1, uv, 0.0);
    case 2u: return textureLod(u_texture2, uv, 0.0);
    case 3u: return textureLod(u_texture3, uv, 0.0);
    case 4u: return textureLod(u_texture4, uv, 0.0);
    case 5u: return textureLod(u_texture5, uv, 0.0);
    case 6u: return textureLod(u_texture6, uv, 0.0);
    case 7u: return textureLod(u_texture7, uv, 0.0);
    case 8u: return textureLod(u_texture8, uv, 0.0);
    case 9u: return textureLod(u_texture9, uv, 0.0);
    case 10u: return textureLod(u_texture10, uv, 0.0);
    case 11u: return textureLod(u_texture11, uv, 0.0);
    case 12u: return textureLod(u_texture12, uv, 0.0);
    case 13u: return textureLod(u_texture13, uv, 0.0);
    case 14u: return textureLod(u_texture14, uv, 0.0);
    case 15u: return textureLod(u_texture15, uv, 0.0);
    case 16u: return textureLod(u_texture16, uv, 0.0);
    case 17u: return textureLod(u_texture17, uv, 0.0);
    case 18u: return textureLod(u_texture18, uv, 0.0);
    case 19u: return textureLod(u_texture19, uv, 0.0);
    case 20u: return textureLod(u_texture20, uv, 0.0);
    case 21u: return textureLod(u_texture21, uv, 0.0);
    case 22u: return textureLod(u_texture22, uv, 0.0);
    case 23u: return textureLod(u_texture23, uv, 0.0);
    case 24u: return textureLod(u_texture24, uv, 0.0);
    case 25u: return textureLod(u_texture25, uv, 0.0);
    case 26u: return textureLod(u_texture26, uv, 0.0);
    case 27u: return textureLod(u_texture27, uv, 0.0);
    case 28u: return textureLod(u_texture28, uv, 0.0);
    case 29u: return textureLod(u_texture29, uv, 0.0);
    case 30u: return textureLod(u_texture30, uv, 0.0);
    case 31u: return textureLod(u_texture31, uv, 0.0);
    default: return vec4(1.0, 0.0, 1.0, 1.0);
    }
}

#endif

void main()
{
    frag_color = sample_unit(v_unit, v_texcoord) * v_tint;
}
