#version 450
// vs_cube: instanced cubes spinning about their own y axis.
#extension GL_GOOGLE_include_directive : require
#include "scene_uniform.glsl"

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 model_c0;
layout(location = 3) in vec4 model_c1;
layout(location = 4) in vec4 model_c2;
layout(location = 5) in vec4 model_c3;
layout(location = 6) in vec4 colour;

layout(location = 0) out vec3 out_normal;
layout(location = 1) out vec3 out_world;
layout(location = 2) out vec4 out_colour;

void main() {
  mat4 model = mat4(model_c0, model_c1, model_c2, model_c3);
  float angle = scene.time * (0.35 + float(gl_InstanceIndex % 9) * 0.03);
  float c = cos(angle);
  float s = sin(angle);
  mat4 spin = mat4(vec4(c, 0, -s, 0), vec4(0, 1, 0, 0), vec4(s, 0, c, 0), vec4(0, 0, 0, 1));
  vec3 world = (model * spin * vec4(position, 1)).xyz;
  gl_Position = scene.view_proj * vec4(world, 1);
  // Vulkan's framebuffer y runs down; the world's up must end at the top.
  gl_Position.y = -gl_Position.y;
  out_normal = (spin * vec4(normal, 0)).xyz;
  out_world = world;
  out_colour = colour;
}
