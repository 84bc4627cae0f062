#version 450
// fs_overdraw: interference bands and a soft central glow, 10 % opaque.
#extension GL_GOOGLE_include_directive : require
#include "scene_uniform.glsl"

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 frag;

void main() {
  float a = 0.0;
  for (int i = 0; i < 4; ++i) {
    float f = float(i);
    a += 0.25 * (0.5 + 0.5 * sin(uv.x * (24.0 + f * 11.0) + scene.time * (0.7 + f * 0.2)) *
                           cos(uv.y * (20.0 + f * 13.0) - scene.time * (0.4 + f * 0.15)));
  }
  float v = ramp(0.48, 0.18, distance(uv, vec2(0.5)));
  frag = vec4(colour.rgb * (0.48 + 0.52 * a) + v * 0.06, colour.a);
}
