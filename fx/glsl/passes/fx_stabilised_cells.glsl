#version 410 core
// Content cells of the stabilised picture (fx_content_cells.glsl gives the rule), worked out from
// what the frame knows already, on the cells of the host's input and of the last stabilised
// picture (the same grid: the picture has the input's size). The stabiliser gives transparent
// black where the input and its last picture are both transparent black, so a cell that held
// nothing in either holds nothing now; a cell where the input holds something is marked without
// a look (it may show the input). Only the cells where the picture fades out after the input left
// them are looked at texel by texel: on a still picture none, on moving content its trail.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D sourceTex;   // the stabilised picture
uniform sampler2D inputCells;  // cells of the host's input
uniform sampler2D lastCells;   // cells of the last stabilised picture
uniform vec2 readable;         // whole numbers
uniform int cellSize;
void main() {
  ivec2 cell = ivec2(gl_FragCoord.xy);
  bool inputHeld = texelFetch(inputCells, cell, 0).r > 0.5;
  bool lastHeld = texelFetch(lastCells, cell, 0).r > 0.5;
  ivec2 first = cell * cellSize;
  ivec2 end = min(first + cellSize, ivec2(readable + 0.5));
  // No texel to look at unless the cell is fading: llvmpipe then skips the loop for the block.
  if (inputHeld || !lastHeld) end = first;
  bool any = inputHeld;
  for (int y = first.y; y < end.y; ++y)
    for (int x = first.x; x < end.x; ++x) {
      vec4 t = abs(texelFetch(sourceTex, ivec2(x, y), 0));
      any = any || !(t.r + t.g + t.b + t.a <= 0.0);
    }
  fragColor = vec4(any ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
