// An effect text written the way an effect author would, touching most of the library, with a
// state and a pre function. It mentions neither of the two words that switch generic inertia
// off, so its main body takes the generic-inertia path of the framework's entry point.
#pragma once

namespace qor::testing {

inline const char* LibraryTourEffectSource() {
  return R"GLSL(
float my_i_uv_scale = 1.0;

vec4 fxPre(vec2 uv) {
  return vec4(fbm3(vec3(uv * 4.0, time)), vnoise(uv * 8.0), snoise(vec3(uv, 1.0)), fbm2(uv));
}

vec4 fxState(vec2 uv) {
  vec4 prev = stateAt(uv) + stateCell(uv) * 0.1 + preAt(uv) * float(stateIter) * stateDt;
  return max(prev * 0.9, vec4(maskAt(uv)));
}

void main() {
  vec2 uv = i_uv * my_i_uv_scale / maxUV;
  vec4 c = srcPM(uv);
  vec3 s = srcRGB(uv);
  float m = maskAt(uv);
  vec4 f = field(uv);
  vec3 col = grad4(luma(s), hex(0x101020), hex(0xff3300), hex(0xffcc00), vec3(1.0));
  col += vec3(hash11(time), hash21(uv), hash22(uv).x) * 0.01 + hash32(uv) * 0.01;
  col = vol3D(col, uv, 0.5);
  vec4 e = echoAt(1, uv) * float(echoCount) * echoAge.x;
  vec4 pr = preAt(uv) + preCell(uv) * preTexel.x;
  vec2 g = fieldGrad(uv, 1);
  vec4 mo = motionAt(uv);
  float ang = atan(g.y, g.x) + atan(0.5) + log2(1.0 + mo.r) + log(2.0 + f.a) +
              pow(abs(pr.x), 2.2) + sqrt(beatClock) + inversesqrt(2.0 + stateTexel.x);
  vec3 n = normalize(vec3(g, 1.0));
  vec2 P = toP(uv);
  P = rot2(ang * PI / TAU) * P;
  vec4 res = outPM(col * n.z, m * smoothstep(0.0, 0.2, f.g));
  res = over(res, c * 0.5);
  res = vol3DPM(res, toUV(P), 0.2);
  vec3 hc = res.rgb;
  float ha = res.a;
  hudOver(hc, ha, e * 0.0);
  fragColor = safePM(vec4(hc, ha) + vec4(PX() * ASPECT() * 0.0));
}
)GLSL";
}

}  // namespace qor::testing
