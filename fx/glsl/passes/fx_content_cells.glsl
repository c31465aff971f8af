#version 410 core
// Content cells: for each cell of cellSize x cellSize texels (at most 8) of a source texture, 1
// when any of its texels holds something, else 0. A texel holds something when the sum of the
// magnitudes of the channels that count is above floorValue; a texel that is not a number counts as holding
// something, so that no tile that the main pass would draw NaN into (and then guard) is skipped.
// Only texels below `readable` are looked at: the ones a filtered read of the picture can reach.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D sourceTex;
uniform vec2 readable;  // whole numbers
uniform int cellSize;
uniform vec4 channels;
uniform float floorValue;
void main() {
  ivec2 first = ivec2(gl_FragCoord.xy) * cellSize;
  ivec2 last = min(first + cellSize, ivec2(readable + 0.5)) - 1;
  // A loop of fixed length that llvmpipe unrolls, a quarter quicker than one bounded by the cell;
  // a smaller cell or the picture's edge reads its last texel again, which changes nothing.
  bool any = false;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      float v = dot(abs(texelFetch(sourceTex, min(first + ivec2(x, y), last), 0)), channels);
      any = any || !(v <= floorValue);
    }
  fragColor = vec4(any ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
