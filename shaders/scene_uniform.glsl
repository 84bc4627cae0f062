// The per-frame block of the rasterised scenes (std140, 80 bytes).
layout(set = 0, binding = 0, std140) uniform SceneUniform {
  mat4 view_proj;
  float time;
  float unused0;
  float unused1;
  float unused2;
} scene;

// Hermite step that also runs downhill when edge0 > edge1 (the built-in
// smoothstep leaves that case undefined, and the scenes rely on it).
float ramp(float edge0, float edge1, float x) {
  float t = clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// The six corners of a quad as two triangles, by vertex index.
vec2 quad_corner(int index) {
  const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(-1, 1), vec2(1, -1), vec2(1, 1));
  return corners[index];
}
