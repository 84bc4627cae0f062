#version 450
// Device memory copy, 16 bytes per invocation. Launched on a 2-D grid; the
// linear index past the end of the bound range does nothing.
layout(local_size_x = 256) in;

layout(set = 0, binding = 0) readonly buffer Src { vec4 src[]; };
layout(set = 0, binding = 1) buffer Dst { vec4 dst[]; };

void main() {
  uint i = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * 256u;
  if (i >= uint(dst.length())) return;
  dst[i] = src[i];
}
