// Helpers of the pass programs that read pictures; placed right behind a pass's #version line.

float lum(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// A float input may hold NaN, infinities or values beyond the half-float range of the field
// targets. A texel with a channel that is not finite counts as transparent black, alpha is kept
// in 0..1 and colour in 0..65000, so nothing a host sends can poison the field memory, which
// every later frame reads back.
vec4 finiteInput(vec4 c) {
  uvec4 bits = floatBitsToUint(c) & uvec4(0x7FFFFFFFu);
  if (any(greaterThanEqual(bits, uvec4(0x7F800000u)))) return vec4(0.0);
  return vec4(clamp(c.rgb, 0.0, 65000.0), clamp(c.a, 0.0, 1.0));
}
