#version 460 core

layout(location = 0) in vec3 Position;
layout(location = 1) in vec4 Color;

layout(std140, binding = 0) uniform CameraBlock {
    mat4 view;
    mat4 projection;
};

out vec4 v_color;

void main()
{
    v_color = Color;
    gl_Position = projection * view * vec4(Position, 1.0);
}
