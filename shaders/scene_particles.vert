#version 450
// vs_particles: camera-space-aligned quads around each particle's centre.
#extension GL_GOOGLE_include_directive : require
#include "scene_uniform.glsl"

layout(location = 0) in vec4 centre_size;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec2 out_uv;
layout(location = 1) out vec4 out_colour;

void main() {
  vec2 q = quad_corner(gl_VertexIndex);
  vec3 p = centre_size.xyz + vec3(q.x * centre_size.w, q.y * centre_size.w, 0);
  gl_Position = scene.view_proj * vec4(p, 1);
  gl_Position.y = -gl_Position.y;
  out_uv = q * 0.5 + 0.5;
  out_colour = colour;
}
