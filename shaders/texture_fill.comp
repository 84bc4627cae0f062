#version 450
// Texture fill: one RGBA32F texel per invocation on a 2-D grid.
layout(local_size_x = 256) in;

layout(set = 0, binding = 0) buffer Texels { vec4 texels[]; };

void main() {
  uint i = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * 256u;
  if (i >= uint(texels.length())) return;
  texels[i] = vec4(float(i & 255u) / 255.0, 0.5, 0.25, 1.0);
}
