#version 460 core

// The floor's fragment shader: texture.frag with one sampler and no switch.

in vec4 v_tint;
in vec2 v_texcoord;
flat in uint v_unit;

out vec4 frag_color;

layout(binding = 0) uniform sampler2D u_texture;

void main()
{
    frag_color = textureLod(u_texture, v_texcoord, 0.0) * v_tint;
}
