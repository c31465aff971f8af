// ---- Studio 3D relief ----
// A glossy tube running along the subject's outline, made of the given colours. It follows an
// iso-line of the wide mask blur (0.5 on the outline, rising inwards); its cross-section is
// circular and a slowly drifting noise makes it irregular.
vec4 rimTube3(vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset,
              float lumpy) {
  if (width <= 0.001) return vec4(0.0);
  float hw = 0.05 + 0.14 * width;
  float cb = 0.5 + inset * 0.2;
  vec2 pp = uv * vec2(resolution.x / max(resolution.y, 1.0), 1.0);
  float nz = (fbm2(pp * 7.0 + vec2(0.0, time * 0.1)) - 0.5) * lumpy * 1.2;
  float b = field(uv).b;
  float w = 1.0 - abs(b - cb) / hw + nz;
  if (w <= 0.0) return vec4(0.0);
  vec2 e = fieldTexel * 1.5;
  float wx = abs(field(uv + vec2(e.x, 0.0)).b - cb) - abs(field(uv - vec2(e.x, 0.0)).b - cb);
  float wy = abs(field(uv + vec2(0.0, e.y)).b - cb) - abs(field(uv - vec2(0.0, e.y)).b - cb);
  float prof = sqrt(clamp(w, 0.0, 1.0));
  vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + vec2(nz) * 0.6, 1.0));
  vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
  float df = max(dot(N, Ld), 0.0);
  float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
  float fr = pow(1.0 - N.z, 2.0);
  vec3 col = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + c1 * fr * 0.35;
  float al = smoothstep(0.0, 0.15, w);
  // Highlights add up past white; a premultiplied colour must stay within its alpha.
  return vec4(clamp(col, 0.0, 1.0) * al, al);
}

// The mask field read through a cubic B-spline instead of the texture's bilinear filter, for the
// differences that bend make3DPM's surface. The field's grid is coarse next to the output (a
// texel is 2.7 pixels at 1280x720, 4 at 1920x1080), and a bilinear field changes its slope on
// every texel row and column: under the sharp clear-coat highlight those kinks show as rows of
// beads at the grid's pitch. The B-spline keeps its value and slope continuous and blurs only a
// third of a texel more. Four bilinear reads make one B-spline read: each pair of neighbouring
// weights becomes one read placed between the two texels in proportion to them.
vec4 fieldSmooth(vec2 uv) {
  vec2 size = 1.0 / max(fieldTexel, vec2(1e-8));
  vec2 p = clamp(uv, 0.0, 1.0) * size - 0.5;
  vec2 i = floor(p);
  vec2 f = p - i;
  vec2 f2 = f * f;
  vec2 f3 = f2 * f;
  vec2 w0 = (1.0 - 3.0 * f + 3.0 * f2 - f3) / 6.0;
  vec2 w1 = (4.0 - 6.0 * f2 + 3.0 * f3) / 6.0;
  vec2 w2 = (1.0 + 3.0 * f + 3.0 * f2 - 3.0 * f3) / 6.0;
  vec2 w3 = f3 / 6.0;
  vec2 g0 = w0 + w1;
  vec2 g1 = w2 + w3;
  vec2 t0 = (i - 0.5 + w1 / g0) * fieldTexel;
  vec2 t1 = (i + 1.5 + w3 / g1) * fieldTexel;
  vec4 lower = texture(maskField, t0) * g0.x + texture(maskField, vec2(t1.x, t0.y)) * g1.x;
  vec4 upper = texture(maskField, vec2(t0.x, t1.y)) * g0.x + texture(maskField, t1) * g1.x;
  return lower * g0.y + upper * g1.y;
}

// Turns a flat premultiplied effect colour into a lit, curved object: the mask becomes a dome
// that follows the body, the picture's luma adds fine relief on shapes wide enough for the
// field's grid, a key light swings against the body's motion, a tube of the effect's own colours
// runs along the outline and the figure casts a drop shadow and a contact shadow. relief, edge
// and shadow scale the three parts.
vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow) {
  vec2 e = fieldTexel * 2.0;
  vec4 F = field(uv);
  vec4 Fx1 = fieldSmooth(uv + vec2(e.x, 0.0));
  vec4 Fx0 = fieldSmooth(uv - vec2(e.x, 0.0));
  vec4 Fy1 = fieldSmooth(uv + vec2(0.0, e.y));
  vec4 Fy0 = fieldSmooth(uv - vec2(0.0, e.y));
  vec2 gB = vec2(Fx1.b * 0.65 + Fx1.g * 0.35 - Fx0.b * 0.65 - Fx0.g * 0.35,
                 Fy1.b * 0.65 + Fy1.g * 0.35 - Fy0.b * 0.65 - Fy0.g * 0.35);
  // The picture's luma adds fine relief only where the field resolves the shape. The field's
  // luma lies on a grid 480 texels wide and is read without a blur: a letter stroke two or three
  // texels wide (6-8 pixels at 1280x720) falls on it at a different phase on every texel, and
  // its differences would bend the surface into stripes and beads at the grid's pitch. The small
  // blur (sigma 2 texels) tells the two apart: near a line of w texels it peaks at erf(w / 5.66),
  // below 0.5 for w < 2.7 texels, above 0.8 for w > 5.1, and 1 near any larger shape. Thin
  // strokes keep the smooth dome of the two blurs. The cut at the outline is soft as well: a
  // hard one follows the grid's steps along slanted edges.
  float gMax = max(F.g, max(max(Fx1.g, Fx0.g), max(Fy1.g, Fy0.g)));
  vec2 gL = vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) * smoothstep(0.1, 0.3, F.r) *
            smoothstep(0.5, 0.8, gMax);
  vec3 N = normalize(vec3(-(gB * 7.5 + gL * 2.2) * relief, 1.0));

  vec3 c = fx.a > 1e-4 ? fx.rgb / fx.a : vec3(0.0);
  float cm = max(c.r, max(c.g, c.b));
  vec3 hueC = cm > 1e-3 ? c / cm : vec3(1.0);

  // The key light swings against the body's motion, so highlights slide as on a turning object.
  vec2 bv = bodyVel(uv) * 1.6;
  vec3 V = vec3(0.0, 0.0, 1.0);
  vec3 Lk = normalize(vec3(-0.45 - bv.x * 0.5, 0.62 - bv.y * 0.5, 0.62));
  vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));
  vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));

  float dk = max(dot(N, Lk), 0.0);
  float df = max(dot(N, Lf), 0.0);
  float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
  float fres = pow(1.0 - max(N.z, 0.0), 2.5);
  vec3 H = normalize(Lk + V);
  float nh = max(dot(N, H), 0.0);
  float coat = pow(nh, 110.0);
  float broad = pow(nh, 14.0);
  float ao = mix(0.55, 1.0, smoothstep(0.45, 0.92, F.b));

  vec3 lit = c * (vec3(1.0, 0.96, 0.9) * dk + vec3(0.75, 0.85, 1.0) * df * 0.28 + 0.4) * ao +
             vec3(1.0, 0.97, 0.92) * (coat * 0.95 + broad * 0.18) +
             mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR * 0.9;
  // Tone map without clipped colours, then 18 % more saturation to keep them vivid. The
  // saturation extrapolates away from the grey, which takes a channel far from the luma below 0
  // or above 1: clamped back, or the result would not be a valid premultiplied colour.
  lit = 1.0 - exp(-lit * 1.7);
  float y = dot(lit, vec3(0.299, 0.587, 0.114));
  lit = clamp(mix(vec3(y), lit, 1.18), 0.0, 1.0);
  vec4 r = vec4(mix(c, lit, clamp(relief * 1.1, 0.0, 1.0)) * fx.a, fx.a);

  // Outline tube of the effect's own material (or the picture's colour just inside the outline).
  vec2 g = fieldGrad(uv, 2);
  vec2 inw = length(g) > 1e-3 ? normalize(g) * 0.015 : vec2(0.0);
  vec4 s4 = srcPM(uv + inw);
  vec3 tint = fx.a > 0.25 ? c : (s4.a > 1e-3 ? s4.rgb / s4.a : vec3(0.6));
  vec4 rim = rimTube3(uv, edge, tint * 0.3, tint * 1.15 + 0.05, vec3(1.0), 0.9, 0.35, 0.55);
  vec4 res = over(rim, r);

  // A soft drop shadow (0.02 right, 0.032 down) and a tight contact shadow. They fall on the
  // background only, where the mask is not: when the mask covers the whole frame (Scope "Full
  // Frame") there is no background in the picture, and a shadow would lay a dark veil over
  // everything the host draws under a transparent input.
  float sh = smoothstep(0.05, 0.55, field(uv - vec2(0.02, -0.032)).b) * 0.55 +
             smoothstep(0.3, 0.6, field(uv - vec2(0.004, -0.006)).b) * 0.35;
  float ground = 1.0 - clamp(F.r, 0.0, 1.0);
  return over(res, vec4(0.0, 0.0, 0.0, clamp(sh * shadow, 0.0, 0.9) * ground * (1.0 - res.a)));
}

