#version 450
// fs_particles: a bright core in a wider halo, blended additively.
#extension GL_GOOGLE_include_directive : require
#include "scene_uniform.glsl"

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 frag;

void main() {
  float d = distance(uv, vec2(0.5));
  float core = ramp(0.5, 0.03, d);
  float halo = ramp(0.5, 0.16, d);
  float a = core * 0.78 + halo * 0.22;
  frag = vec4(colour.rgb * a * (0.82 + core * 0.35), a * 0.32);
}
