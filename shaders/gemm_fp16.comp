#version 450
// FP16 GEMM with FP32 accumulation, C (M x N floats) = A (M x K halves) *
// B (K x N halves), all row-major, 16 x 16 tiles of halves in workgroup
// memory. M, N and K must be multiples of 16; there are no bounds checks.
//
// A and B are read as 32-bit words holding two halves each (the same bytes as
// arrays of halves): 16-bit storage-buffer access is a separate device feature,
// and arithmetic on halves needs only shaderFloat16.
#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0) readonly buffer A { uint a_words[]; };
layout(set = 0, binding = 1) readonly buffer B { uint b_words[]; };
layout(set = 0, binding = 2) buffer C { float c[]; };
layout(set = 0, binding = 3) uniform Params { uvec4 words; } params;  // M, N, K, 0

shared float16_t tileA[256];
shared float16_t tileB[256];

float16_t half_at_a(uint index) {
  f16vec2 pair = unpackFloat2x16(a_words[index >> 1u]);
  return (index & 1u) == 0u ? pair.x : pair.y;
}

float16_t half_at_b(uint index) {
  f16vec2 pair = unpackFloat2x16(b_words[index >> 1u]);
  return (index & 1u) == 0u ? pair.x : pair.y;
}

void main() {
  uint N = params.words.y;
  uint K = params.words.z;
  uvec2 l = gl_LocalInvocationID.xy;
  uvec2 wg = gl_WorkGroupID.xy;
  uint row = wg.y * 16u + l.y;
  uint col = wg.x * 16u + l.x;
  float acc = 0.0;
  for (uint t = 0u; t < K / 16u; ++t) {
    tileA[l.y * 16u + l.x] = half_at_a(row * K + t * 16u + l.x);
    tileB[l.y * 16u + l.x] = half_at_b((t * 16u + l.y) * N + col);
    barrier();
    for (uint k = 0u; k < 16u; ++k) acc += float(tileA[l.y * 16u + k]) * float(tileB[k * 16u + l.x]);
    barrier();
  }
  c[row * N + col] = acc;
}
