#version 450
// vs_overdraw: one full-screen quad per instance, each layer its own colour.
#extension GL_GOOGLE_include_directive : require
#include "scene_uniform.glsl"

layout(location = 0) out vec2 out_uv;
layout(location = 1) out vec4 out_colour;

void main() {
  vec2 q = quad_corner(gl_VertexIndex);
  float layer = float(gl_InstanceIndex);
  gl_Position = vec4(q, 0, 1);
  gl_Position.y = -gl_Position.y;
  out_uv = q * 0.5 + 0.5;
  out_colour = vec4(0.5 + 0.5 * sin(layer * 1.3 + scene.time), 0.5 + 0.5 * sin(layer * 2.1 + 1.0),
                    0.5 + 0.5 * sin(layer * 0.7 + 2.0), 0.1);
}
