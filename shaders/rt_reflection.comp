#version 460
// rt_reflection: one primary ray per pixel against the scene's top-level
// structure, then either a mirror ray (mode 0) or a shadow ray towards a
// circling light (mode 1).
#extension GL_EXT_ray_query : require

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba8) uniform writeonly image2D target;
layout(set = 0, binding = 1, std140) uniform RtUniform {
  vec4 eye;
  vec4 right;
  vec4 up;
  vec4 forward;
  vec4 light_center;
  vec4 params;  // time, mode, 0, 0
} rt;
layout(set = 0, binding = 2) uniform accelerationStructureEXT scene_tlas;
layout(set = 0, binding = 3, std430) readonly buffer Vertices { vec4 vertices[]; };
layout(set = 0, binding = 4, std430) readonly buffer Indices { uint indices[]; };

const vec3 SUN = vec3(0.4466625, 0.8436959, 0.2977750);

struct Hit {
  bool hit;
  uint primitive;
  float t;
};

bool finite3(vec3 v) { return !any(isnan(v)) && !any(isinf(v)); }

Hit trace(vec3 origin, vec3 dir, float tmin, float tmax) {
  Hit h = Hit(false, 0u, 0.0);
  if (!finite3(origin) || !finite3(dir) || tmin < 0.0 || tmin > tmax) return h;
  rayQueryEXT q;
  rayQueryInitializeEXT(q, scene_tlas, 0u, 0xFFu, origin, tmin, dir, tmax);
  int steps = 0;
  while (steps < 1024 && rayQueryProceedEXT(q)) ++steps;
  if (rayQueryGetIntersectionTypeEXT(q, true) == gl_RayQueryCommittedIntersectionTriangleEXT) {
    h.hit = true;
    h.primitive = uint(rayQueryGetIntersectionPrimitiveIndexEXT(q, true));
    h.t = rayQueryGetIntersectionTEXT(q, true);
  }
  return h;
}

// The geometric normal of a triangle, facing against the ray.
vec3 facing_normal(uint p, vec3 dir) {
  vec3 v0 = vertices[indices[3u * p]].xyz;
  vec3 v1 = vertices[indices[3u * p + 1u]].xyz;
  vec3 v2 = vertices[indices[3u * p + 2u]].xyz;
  vec3 n = normalize(cross(v1 - v0, v2 - v0));
  return dot(n, dir) > 0.0 ? -n : n;
}

vec3 sky(vec3 d) { return mix(vec3(0.012, 0.02, 0.05), vec3(0.2, 0.34, 0.58), clamp(d.y * 0.5 + 0.5, 0.0, 1.0)); }

vec3 albedo(uint p, vec3 pos) {
  if (p < 2u) {
    // A checkerboard whose remainder keeps the sign of the dividend, so the
    // negative quadrants step to -1 and extrapolate past the dark tile.
    float sum = floor(pos.x * 0.7) + floor(pos.z * 0.7);
    float s = sum - 2.0 * trunc(sum / 2.0);
    return mix(vec3(0.055, 0.065, 0.085), vec3(0.12, 0.14, 0.18), s);
  }
  const vec3 palette[5] = vec3[5](vec3(0.95, 0.34, 0.22), vec3(0.24, 0.78, 0.52), vec3(0.25, 0.55, 0.98),
                                  vec3(0.95, 0.70, 0.20), vec3(0.76, 0.40, 0.94));
  return palette[p % 5u];
}

vec3 tonemap(vec3 c) { return pow(c / (c + 1.0), vec3(1.0 / 2.2)); }

void main() {
  ivec2 id = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(target);
  if (id.x >= size.x || id.y >= size.y) return;

  vec2 uv = ((vec2(id) + 0.5) / vec2(size)) * 2.0 - 1.0;
  uv.x *= float(size.x) / float(size.y);
  // Row 0 is the top of the picture when it is shown, so it looks up.
  uv.y = -uv.y;
  vec3 origin = rt.eye.xyz;
  vec3 dir = normalize(rt.forward.xyz + rt.right.xyz * uv.x + rt.up.xyz * uv.y);
  Hit primary = trace(origin, dir, 0.001, 100.0);
  if (!primary.hit) {
    imageStore(target, id, vec4(tonemap(sky(dir)), 1.0));
    return;
  }

  vec3 n = facing_normal(primary.primitive, dir);
  vec3 pos = origin + dir * primary.t;
  vec3 base = albedo(primary.primitive, pos);
  vec3 colour;
  if (rt.params.y <= 0.5) {
    colour = base * (0.055 + 0.55 * max(dot(n, SUN), 0.0));
    vec3 r = normalize(reflect(dir, n));
    vec3 start = pos + n * 0.002;
    Hit mirror = trace(start, r, 0.001, 100.0);
    vec3 reflected;
    if (!mirror.hit) {
      reflected = sky(r);
    } else {
      vec3 n2 = facing_normal(mirror.primitive, r);
      vec3 pos2 = start + r * mirror.t;
      reflected = albedo(mirror.primitive, pos2) * (0.07 + 0.65 * max(dot(n2, SUN), 0.0));
    }
    colour += reflected * (0.18 + 0.58 * pow(1.0 - max(dot(n, -dir), 0.0), 3.0));
    vec3 h = normalize(SUN + normalize(rt.eye.xyz - pos));
    colour += vec3(0.45 * pow(max(dot(n, h), 0.0), 48.0));
  } else {
    colour = vec3(0.035, 0.045, 0.065);
    float time = rt.params.x;
    vec3 light = rt.light_center.xyz + vec3(1.8 * sin(0.7 * time), 0.0, 1.8 * cos(0.7 * time));
    vec3 to_target = light + vec3(-0.3, 0.0, -0.3) - pos;
    float d = length(to_target);
    if (d > 0.008) {
      vec3 l = to_target / d;
      Hit blocker = trace(pos + n * 0.002, l, 0.002, d - 0.006);
      if (!blocker.hit) colour += base * max(dot(n, l), 0.0) * 1.35 / (1.0 + 0.028 * d * d);
    }
    vec3 to_light = normalize(light - pos);
    colour += base * max(dot(n, to_light), 0.0) * 0.12;
    vec3 h = normalize(to_light + normalize(rt.eye.xyz - pos));
    colour += vec3(0.18 * pow(max(dot(n, h), 0.0), 32.0));
  }
  imageStore(target, id, vec4(tonemap(colour), 1.0));
}
