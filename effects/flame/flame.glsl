// Emberlattix: the bright, opaque shapes of the input set on fire.
// A heat field lives in the framework's memory buffer (fxState): the input's bright opaque parts
// inject fuel cell by cell, a rising turbulent flow carries the heat upwards, and it fades with
// time. main turns the heat into flame tongues with a cellular texture, colours them through a
// fire ramp around Flame_Hue, adds a glow and keeps the input on top with white-hot edges.
// The flame moves with its own flow, so the framework's generic inertia stays off for it.

// ---- Vell helpers ----
// Opens a main: uv, P (aspect space), tx (one pixel in uv), the input s4 with its alpha a,
// straight colour s and luma L.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = a > 1e-4 ? s4.rgb / a : vec3(0.0); float L = luma(s);

vec3 S(vec2 uv) { return srcRGB(uv); }
float LU(vec2 uv) { return luma(srcRGB(uv)); }
float tick(float r) { return floor(time * r); }
// Per-pixel film grain that changes every frame.
float grain(float amount) {
  return (hash21(gl_FragCoord.xy + fract(time * 13.7) * 97.0) - 0.5) * amount;
}

// Branchless RGB to HSV and back.
vec3 rgb2hsv(vec3 c) {
  vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
  vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
  vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
  float d = q.x - min(q.w, q.y);
  return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}
vec3 hsv2rgb(vec3 c) {
  vec3 p = abs(fract(c.xxx + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
  return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}
vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }
float contrastF(float v, float c) { return clamp((v - 0.5) * (1.0 + 2.0 * c) + 0.5, 0.0, 1.0); }

// Sobel gradient magnitude of the input's luma, taps r pixels apart.
float edgeMag(vec2 uv, float r) {
  vec2 o = r / resolution;
  float tl = LU(uv + vec2(-o.x, o.y));
  float tc = LU(uv + vec2(0.0, o.y));
  float tr = LU(uv + vec2(o.x, o.y));
  float ml = LU(uv + vec2(-o.x, 0.0));
  float mr = LU(uv + vec2(o.x, 0.0));
  float bl = LU(uv + vec2(-o.x, -o.y));
  float bc = LU(uv + vec2(0.0, -o.y));
  float br = LU(uv + vec2(o.x, -o.y));
  float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
  float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
  return length(vec2(gx, gy));
}

// Blur of the straight input over the centre and two rings of eight taps (r and r/2 pixels).
vec3 blurR(vec2 uv, float r) {
  vec3 sum = 2.0 * S(uv);
  for (int i = 0; i < 8; ++i) {
    float ang = float(i) * 0.785398 + 0.39;
    vec2 d = vec2(cos(ang), sin(ang)) / resolution;
    sum += S(uv + d * r) + 1.5 * S(uv + d * (r * 0.5));
  }
  return sum / 22.0;
}

// Cellular distances: nearest (x) and second nearest (y) feature point, one per integer cell.
vec2 vor(vec2 q) {
  vec2 cell = floor(q);
  float d1 = 9.0;
  float d2 = 9.0;
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      vec2 id = cell + vec2(float(i), float(j));
      float d = length(q - (id + hash22(id)));
      if (d < d1) {
        d2 = d1;
        d1 = d;
      } else if (d < d2) {
        d2 = d;
      }
    }
  }
  return vec2(d1, d2);
}

// Final output: optional volume shading, the Mix with the input, and the last guard.
// Mix cross-fades premultiplied colours: mixing straight colours would blend the effect with the
// black that a transparent input has for a colour and then scale it by the mixed alpha once more,
// so half-way the fire would show at a quarter of its brightness. Written as two products so
// that Mix 0 gives the input and Mix 1 the effect exactly.
vec4 finish(vec3 colour, float alpha, vec2 uv) {
  vec4 o = srcPM(uv);
  float al = clamp(alpha, 0.0, 1.0);
  vec4 fx = vec4(clamp(vol3D(clamp(colour, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0) * al, al);
  return safePM(o * (1.0 - Mix) + fx * Mix);
}
// ---- end Vell helpers ----

// Rising flow in P units per second, leaning with Angle and stirred by three noise layers.
vec2 flowAt(vec2 P, float t) {
  vec2 v = vec2(Angle * 0.6, 0.35 + Speed * 1.6);
  float coarse = vnoise(P * 4.0 + vec2(0.0, -1.5 * t)) - 0.5;
  float mid = vnoise(P * (9.0 + Complexity * 20.0) + vec2(0.7 * t, -3.0 * t)) - 0.5;
  float fine = vnoise(P * 38.0 + vec2(0.0, -6.0 * t)) - 0.5;
  v.x += (1.4 * coarse + 0.9 * mid * 2.0 * Complexity + 0.5 * fine * Small_Detail) * Turbulance *
         1.6;
  v.y += (0.6 * mid + 0.3 * fine * Small_Detail) * Turbulance;
  return v;
}

// The heat buffer: r heat, g this frame's cells, b injected fuel.
vec4 fxState(vec2 uv) {
  vec2 P = toP(uv);
  float dt = stateDt;
  vec2 v = flowAt(P, time);
  // Semi-Lagrangian advection: the heat found here is what flowed in since the last frame.
  vec2 back = P - v * dt * (0.25 + Size * 0.35);
  float prevHeat = stateAt(toUV(back)).r;
  float fade = exp(-dt * (0.4 + Decay * 14.0) / max(0.25 + Size, 0.1));
  // Bright, opaque input burns; dark or transparent input does not.
  vec4 s4 = srcPM(uv);
  vec3 straight = s4.a > 1e-3 ? s4.rgb / s4.a : vec3(0.0);
  float src = max(s4.a * smoothstep(0.2, 0.7, luma(straight) + 0.3), 0.0);
  // The fuel flickers cell by cell, so the flames are full of dark holes.
  vec2 cv = vor(P * vec2(22.0 + Small_Detail * 18.0, 7.0) + vec2(0.0, -time * (2.0 + Speed * 6.0)));
  float cells = smoothstep(0.0, 0.45 + Smoothness * 0.4, cv.y - cv.x);
  float inject = src * (0.55 + 0.45 * cells) * (0.8 + 0.4 * vnoise(P * 12.0 + 3.0 * time));
  float heat = max(prevHeat * fade * (0.86 + 0.14 * cells), inject);
  return vec4(heat, cells, src, 1.0);
}

// Fire colours for heat h: black, the chosen hue, orange, yellow, white.
vec3 fireRamp(float h) {
  vec3 base = hueRGB(Flame_Hue, 1.0);
  vec3 c = mix(vec3(0.0), base * 0.7, smoothstep(0.0, 0.25, h));
  c = mix(c, mix(base, vec3(1.0, 0.65, 0.08), 0.85), smoothstep(0.12, 0.32, h));
  c = mix(c, vec3(1.0, 0.86, 0.25), smoothstep(0.28, 0.5, h));
  c = mix(c, vec3(1.0, 0.98, 0.85), smoothstep(0.75, 1.0, h));
  return c;
}

void main() {
  SETUP
  float h = stateAt(uv).r;
  // Narrow, tall cells rising through the heat, crisp dark seams between them.
  vec2 cv = vor(P * vec2(30.0 + Small_Detail * 24.0, 5.0 + Small_Detail * 3.0) +
                vec2(Angle * time, -time * (1.2 + Speed * 3.5)));
  float ridge = smoothstep(0.0, 0.3 + Smoothness * 0.4, cv.y - cv.x);
  float tongues =
      vnoise(vec2(P.x * 26.0 + Angle * P.y * 10.0, P.y * 3.0 - time * (2.0 + Speed * 6.0)));
  float net = smoothstep(0.0, 0.12, cv.y - cv.x);
  float hv = h * mix(1.0, 0.45 + 0.75 * ridge, 0.6) * (0.55 + 0.75 * tongues) * mix(0.45, 1.0, net);
  hv = clamp((hv - 0.5) * (1.0 + Contrast * 2.5) + 0.5 - Contrast * 0.1, 0.0, 1.2);

  vec3 fc = fireRamp(hv);
  fc = mix(vec3(luma(fc)), fc, Saturations);

  // Glow: the heat six heat texels around.
  float g = 0.0;
  for (int i = 0; i < 8; ++i) {
    float ang = 0.785 * float(i);
    g += stateAt(uv + vec2(cos(ang), sin(ang)) * stateTexel * 6.0).r;
  }
  g /= 8.0;

  vec3 col = fc * smoothstep(0.02, 0.3, hv) + vec3(1.0, 0.55, 0.1) * g * Glow * 0.15;
  float al = clamp(max(smoothstep(0.03, 0.35, hv), g * Glow * 0.15), 0.0, 1.0);

  // The input stays clean on top of its own fire, with white-hot edges.
  vec4 so = srcPM(uv);
  vec3 sc = so.a > 1e-3 ? so.rgb / so.a : vec3(0.0);
  float edge = clamp(edgeMag(uv, 2.0) * 1.5, 0.0, 1.0);
  sc = mix(sc, vec3(1.0, 0.85, 0.45), edge * 0.5);
  // With Mask_Source "Luma Key" the subject is what is bright, not what is opaque: the picture on
  // top is keyed by that same mask, or opaque footage would cover its own fire everywhere.
  float key = (Scope > 0.5 && int(floor(Mask_Source + 0.5)) == 1) ? maskAt(uv) : 1.0;
  vec4 res = outPM(clamp(col / max(al, 1e-3), 0.0, 1.0), al);
  res = over(outPM(sc, so.a * key * Source), res);

  vec3 rs = res.a > 1e-4 ? clamp(res.rgb / res.a, 0.0, 1.0) : vec3(0.0);
  fragColor = finish(rs, res.a, uv);
}
