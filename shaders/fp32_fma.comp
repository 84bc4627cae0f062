#version 450
// FP32 multiply-add rate: four independent chains per invocation hide the
// multiply-add latency; memory is touched once, at the end.
layout(local_size_x = 256) in;

layout(set = 0, binding = 0) buffer Out { float data[]; } out_buf;
layout(set = 0, binding = 1) uniform Params { uvec4 words; } params;  // x: iterations

void main() {
  uint g = gl_GlobalInvocationID.x;
  float m = uintBitsToFloat(0x3F800008u) + float(g & 7u);
  float c = uintBitsToFloat(0x3F7FFFEFu);
  float x = 0.5 + float(g & 3u);
  float y = 0.75;
  float z = 1.25;
  float w = 1.5;
  uint iterations = params.words.x;
  for (uint i = 0u; i < iterations; ++i) {
    x = x * m + c; y = y * m + c; z = z * m + c; w = w * m + c;
    x = x * m + c; y = y * m + c; z = z * m + c; w = w * m + c;
    x = x * m + c; y = y * m + c; z = z * m + c; w = w * m + c;
    x = x * m + c; y = y * m + c; z = z * m + c; w = w * m + c;
  }
  out_buf.data[g] = x + y + z + w;
}
