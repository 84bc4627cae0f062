#version 450
// fs_cube: three moving directional lights, a specular term, grain and rim.
#extension GL_GOOGLE_include_directive : require
#include "scene_uniform.glsl"

layout(location = 0) in vec3 normal;
layout(location = 1) in vec3 world;
layout(location = 2) in vec4 colour;
layout(location = 0) out vec4 frag;

void main() {
  vec3 n = normalize(normal);
  vec3 c = colour.rgb * 0.025;
  for (int i = 0; i < 3; ++i) {
    float f = float(i);
    vec3 l = normalize(vec3(0.35 + 0.55 * sin(f * 2.1 + scene.time * 0.17), 0.9,
                            0.6 + 0.45 * cos(f * 1.3 + scene.time * 0.11)));
    float d = max(dot(n, l), 0.0);
    vec3 h = normalize(l + vec3(0, 0, 1));
    float s = pow(max(dot(n, h), 0.0), 24.0) * 0.16;
    c += colour.rgb * d * (0.44 - f * 0.08) + s;
  }
  float noise = fract(sin(dot(world.xz, vec2(12.9898, 78.233))) * 43758.546875);
  float rim = pow(1.0 - max(dot(n, vec3(0, 0, 1)), 0.0), 2.0);
  c += colour.rgb * noise * 0.045 + rim * 0.13;
  frag = vec4(c, 1);
}
