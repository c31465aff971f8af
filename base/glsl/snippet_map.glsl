// Range mapping. Equal input edges act as a step at the edge (instead of dividing by zero), and
// a reversed output range (newLow > newHigh) maps and clamps in that reversed direction.

// Where t lies between a and b, clamped to 0..1.
float map(float t, float a, float b) {
  float d = b - a;
  return clamp(abs(d) < 1e-20 ? step(a, t) : (t - a) / d, 0.0, 1.0);
}
vec2 map(vec2 t, vec2 a, vec2 b) { return vec2(map(t.x, a.x, b.x), map(t.y, a.y, b.y)); }

// value moved from low..high to newLow..newHigh, clamped to the new range.
float map(float value, float low, float high, float newLow, float newHigh) {
  float d = high - low;
  float f = abs(d) < 1e-20 ? step(low, value) : (value - low) / d;
  return clamp(newLow + f * (newHigh - newLow), min(newLow, newHigh), max(newLow, newHigh));
}
vec2 map(vec2 value, vec2 low, vec2 high, vec2 newLow, vec2 newHigh) {
  return vec2(map(value.x, low.x, high.x, newLow.x, newHigh.x),
              map(value.y, low.y, high.y, newLow.y, newHigh.y));
}
