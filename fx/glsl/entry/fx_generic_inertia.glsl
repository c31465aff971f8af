#if FX_GENERIC_INERTIA
  if (Inertia > 0.0) {
    vec2 Dm;
    if (fxInertiaPre > 0.5) {
      // Big outputs: the pipeline low-passed the field once for this frame.
      Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
    } else {
      // Nine taps on a golden-angle spiral over a disc 0.04 picture heights wide, centre weighted
      // twice; the offsets stay circular on screen.
      float aspYX = resolution.y / max(resolution.x, 1.0);
      vec2 sum = 2.0 * inertiaD(uv0);
      for (int k = 1; k < 9; ++k) {
        float ang = 2.39996 * float(k);
        float rad = 0.04 * sqrt(float(k) / 8.0);
        sum += inertiaD(uv0 + vec2(cos(ang) * rad * aspYX, sin(ang) * rad));
      }
      Dm = sum / 10.0;
    }
    float dl = length(Dm);
    if (dl > 0.02) Dm *= 0.02 / dl;
    // No displacement at rest and no micro-jitter: the dead zone is judged before the limit.
    Dm *= smoothstep(0.0015, 0.005, dl);
    fxUV = i_uv - Dm * Inertia * maxUV;
  }
#endif
