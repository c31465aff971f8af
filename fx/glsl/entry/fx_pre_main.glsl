// ---- pre-pass entry point ----
// Kept within +-65000, the half-float range of the pre buffer; NaN is written as 0 (clamp leaves
// NaN undefined).
vec4 fxPreFinite(vec4 v) {
  uvec4 bits = floatBitsToUint(v) & uvec4(0x7FFFFFFFu);
  return mix(v, vec4(0.0), greaterThan(bits, uvec4(0x7F800000u)));
}
void main() {
  fxUV = i_uv;
  fxUV0 = i_uv;
  fragColor = clamp(fxPreFinite(fxPre(i_uv / maxUV)), -65000.0, 65000.0);
}
