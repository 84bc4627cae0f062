#version 450
// Device read bandwidth: one vec4 load per invocation and no store. The
// comparison keeps the loads alive; the sink is never read back.
layout(local_size_x = 256) in;

layout(set = 0, binding = 0) readonly buffer Src { vec4 src[]; };
layout(set = 0, binding = 1) buffer Sink { uint sink[]; };

void main() {
  uint i = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * 256u;
  if (i < uint(src.length())) {
    vec4 v = src[i];
    uint bits = floatBitsToUint(v.x) ^ floatBitsToUint(v.y) ^ floatBitsToUint(v.z) ^ floatBitsToUint(v.w);
    if (bits == 0xDEADBEEFu) atomicOr(sink[0], 1u);
  }
}
