#version 450
// fs_lit: 32 point lights with distance attenuation.
#extension GL_GOOGLE_include_directive : require
#include "scene_uniform.glsl"

layout(location = 0) in vec3 normal;
layout(location = 1) in vec3 world;
layout(location = 2) in vec4 colour;
layout(location = 0) out vec4 frag;

void main() {
  vec3 n = normalize(normal);
  vec3 c = colour.rgb * 0.025;
  for (int i = 0; i < 32; ++i) {
    float f = float(i);
    vec3 p = vec3(sin(f * 1.7 + scene.time * 0.2) * 4.0, cos(f * 2.3) * 3.0,
                  sin(f * 0.9 + scene.time * 0.3) * 4.0 - 2.0);
    vec3 to_light = p - world;
    float att = 1.0 / max(dot(to_light, to_light), 0.25);
    vec3 l = normalize(to_light);
    float d = max(dot(n, l), 0.0);
    vec3 h = normalize(l + vec3(0, 0, 1));
    float s = pow(max(dot(n, h), 0.0), 20.0) * 0.08;
    c += colour.rgb * d * att * 0.82 + s * att;
  }
  frag = vec4(c, 1);
}
