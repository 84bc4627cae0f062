#version 450
// FP16 multiply-add rate: the FP32 kernel's shape in 16-bit floats. Needs the
// shaderFloat16 feature; storage stays 32-bit.
#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require
layout(local_size_x = 256) in;

layout(set = 0, binding = 0) buffer Out { float data[]; } out_buf;
layout(set = 0, binding = 1) uniform Params { uvec4 words; } params;  // x: iterations

void main() {
  uint g = gl_GlobalInvocationID.x;
  float16_t m = float16_t(1.0) + float16_t(g & 7u);
  float16_t c = 0.0002000331878662109375hf;  // half bits 0x0A8E
  float16_t x = float16_t(0.5) + float16_t(g & 3u);
  float16_t y = float16_t(0.75);
  float16_t z = float16_t(1.25);
  float16_t w = float16_t(1.5);
  uint iterations = params.words.x;
  for (uint i = 0u; i < iterations; ++i) {
    x = x * m + c; y = y * m + c; z = z * m + c; w = w * m + c;
    x = x * m + c; y = y * m + c; z = z * m + c; w = w * m + c;
    x = x * m + c; y = y * m + c; z = z * m + c; w = w * m + c;
    x = x * m + c; y = y * m + c; z = z * m + c; w = w * m + c;
  }
  out_buf.data[g] = float(x + y + z + w);
}
