// Shared by the debris simulation and render programs (placed right behind their version line).
// The pieces' hash: one value in 0..1 per vec2. It is chaotic by design, so a change in the last
// bit of any step gives another value: `precise` keeps the compiler from fusing multiply-adds or
// folding a caller's constant factor into the first product, so that every driver that rounds in
// IEEE single precision gives the same pieces.
float h21(vec2 p) {
  precise vec2 q = fract(p * vec2(123.34, 456.21));
  precise float d = dot(q, q + 45.32);
  q += d;
  precise float h = fract(q.x * q.y);
  return h;
}
