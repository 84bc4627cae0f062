#version 450
// Tiled FP32 matrix multiply C = A * B, n x n row-major, 16 x 16 tiles through
// workgroup memory. n must be a multiple of 16; there are no bounds checks.
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0) readonly buffer A { float a[]; };
layout(set = 0, binding = 1) readonly buffer B { float b[]; };
layout(set = 0, binding = 2) buffer C { float c[]; };
layout(set = 0, binding = 3) uniform Params { uvec4 words; } params;  // x: n

shared float tileA[256];
shared float tileB[256];

void main() {
  uint n = params.words.x;
  uvec2 l = gl_LocalInvocationID.xy;
  uvec2 wg = gl_WorkGroupID.xy;
  uint row = wg.y * 16u + l.y;
  uint col = wg.x * 16u + l.x;
  float acc = 0.0;
  for (uint t = 0u; t < n / 16u; ++t) {
    tileA[l.y * 16u + l.x] = a[row * n + t * 16u + l.x];
    tileB[l.y * 16u + l.x] = b[(t * 16u + l.y) * n + col];
    barrier();
    for (uint k = 0u; k < 16u; ++k) acc += tileA[l.y * 16u + k] * tileB[k * 16u + l.x];
    barrier();
  }
  c[row * n + col] = acc;
}
