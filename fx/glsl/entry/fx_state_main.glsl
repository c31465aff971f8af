// ---- memory pass entry point ----
// State values are never negative, and 65000 keeps them inside the half-float range of the
// memory buffers. NaN is written as 0: clamp leaves NaN undefined, and a NaN kept in memory would
// spread into every later frame.
vec4 fxStateFinite(vec4 v) {
  uvec4 bits = floatBitsToUint(v) & uvec4(0x7FFFFFFFu);
  return mix(v, vec4(0.0), greaterThan(bits, uvec4(0x7F800000u)));
}
void main() {
  fxUV = i_uv;
  fxUV0 = i_uv;
  fragColor = clamp(fxStateFinite(fxState(i_uv / maxUV)), 0.0, 65000.0);
}
