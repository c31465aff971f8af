// Shared by the debris simulation and render programs (placed right behind their version line).
// The pieces' hash: one value in 0..1 per vec2, the same on every driver that rounds in IEEE
// single precision.
float h21(vec2 p) {
  p = fract(p * vec2(123.34, 456.21));
  p += dot(p, p + 45.32);
  return fract(p.x * p.y);
}
