// ---- framework entry point ----
// The effect's own main runs as fxMainQor and reads fxUV wherever its author wrote i_uv. Around
// it the framework lets the picture ride the body with lag and overshoot (generic inertia), turns
// it into a lit relief (Studio 3D) and reveals it only where the picture moves (motion reveal).
void main() {
  vec2 uv0 = i_uv / maxUV;
  fxUV = i_uv;
  fxUV0 = i_uv;  // stays undisplaced, for overlays fixed to the screen
#include "fx_generic_inertia.glsl"
  fxMainQor();
#if FX_MAKE_3D
  if (Studio_3D > 0.001) {
    fragColor = make3DPM(fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7);
  }
#endif
#if FX_MOTION_REVEAL
  // fxRevealOn is 0 on frames whose reveal trail does not exist (its targets could not be made):
  // revealField is then not bound, and the picture is left as the effect drew it.
  if (fxRevealOn > 0.5 && Motion_Mode > 0.5 && Motion > 0.001) {
    // The reveal field covers the whole input texture, so it is read in texture space.
    float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
    fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion));
  }
#endif
}
