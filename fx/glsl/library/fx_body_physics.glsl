// ---- physics in P units ----
// Body velocity in P units per second.
vec2 bodyVelP(vec2 uv) {
  vec2 v = bodyVel(uv) * 1.6;
  return vec2(v.x * ASPECT(), v.y);
}
// Spring lag and overshoot in P units, scaled by the Inertia parameter.
vec2 inertiaP(vec2 uv) {
  vec2 d = inertiaD(uv);
  return vec2(d.x * ASPECT(), d.y) * Inertia;
}

