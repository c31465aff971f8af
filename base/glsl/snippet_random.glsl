// Integer-hash random numbers (unsigned arithmetic wraps modulo 2^32). random() needs the
// standard uniforms resolution and frame.
const uint random_k = 1103515245u;  // a well-known linear congruential multiplier

// 0..1 from an unsigned 2-vector; the same vector gives the same value on every frame.
float random(uvec2 x) {
  uvec2 q = random_k * ((x >> 1u) ^ x.yx);
  uint n = random_k * (q.x ^ (q.y >> 3u));
  return float(n) * (1.0 / float(0xffffffffu));
}

// Three values in 0..1 from an unsigned 3-vector.
vec3 random3(uvec3 x) {
  x = ((x >> 8u) ^ x.yzx) * random_k;
  x = ((x >> 8u) ^ x.yzx) * random_k;
  x = ((x >> 8u) ^ x.yzx) * random_k;
  return vec3(x) * (1.0 / float(0xffffffffu));
}

// Different for every pixel and every frame.
float random() {
  uvec2 p = uvec2(gl_FragCoord.xy) + uint(resolution.x) * uint(resolution.y) * uint(frame);
  return random(p);
}
