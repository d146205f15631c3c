#version 460 core

layout(location = 0) in vec3 Position;
layout(location = 1) in vec4 Tint;
layout(location = 2) in vec2 TexCoord;
layout(location = 3) in float TexID;

layout(std140, binding = 0) uniform CameraBlock {
    mat4 view;
    mat4 projection;
};

out vec4 v_tint;
out vec2 v_texcoord;
// flat: the unit number must reach the fragment stage uninterpolated.
flat out uint v_unit;

void main()
{
    v_tint = Tint;
    v_texcoord = TexCoord;
    v_unit = uint(TexID + 0.5);
    gl_Position = projection * view * vec4(Position, 1.0);
}
