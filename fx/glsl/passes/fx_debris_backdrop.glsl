#version 410 core
// Debris render, backdrop: what the render gives where no piece reaches and no floor shadow
// falls - the effect's output resampled to the output, made valid premultiplied colour. It covers
// the whole output first; the pieces program then draws over the tiles that have pieces.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;  // the effect's output at render size

void main() {
  vec4 o = texture(fxTex, uv);
  o.a = clamp(o.a, 0.0, 1.0);
  fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
}
