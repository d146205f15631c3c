#version 460 core

// For comparison only, never used by the library: the sampler array indexed
// by the unit as it arrives. Undefined behaviour wherever fragments of two
// quads are shaded together; on llvmpipe, where they never are, it shows
// what a per-fragment sampler choice costs at its cheapest.

in vec4 v_tint;
in vec2 v_texcoord;
flat in uint v_unit;

out vec4 frag_color;

layout(binding = 0) uniform sampler2D u_textures[32];

void main()
{
    frag_color = textureLod(u_textures[v_unit], v_texcoord, 0.0) * v_tint;
}
