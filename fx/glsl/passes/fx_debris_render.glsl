#version 410 core
// Debris render, pieces: the effect's output and the pieces that reach this pixel, into the
// host's output.
//
// Each piece is a small flat object in 3D in front of or behind the subject, seen in perspective
// from a camera two frame heights away, shaped and lit by its material (mShape), squeezed by its
// own motion over one frame of shutter, melting into a soft blob at the end of its life, with a
// soft contact shadow on the floor. Pieces nearer than the subject (z < -0.05) go over the
// effect, the others under it; emissive shapes add their light through two glow layers.
//
// This program is drawn only over the tiles of the output that some live piece reaches (or, near
// the floor, that a shadow may fall on); the backdrop program covers the rest. Its vertex stage
// hands every pixel the lists of its tile, built by the tiles pass: the pieces whose reach touches
// the tile and the pieces that may cast a floor shadow, 24 pieces per word. A pixel visits only
// those, in index order, and still applies each piece's reach test, so the picture is the one a
// loop over all 96 pieces gives. The loops stop only when every pixel drawn together is done and
// a software rasteriser runs both sides of every branch, so the work per pixel is the number of
// pieces listed for its tile, not 96.
in vec2 uv;
flat in uvec4 pieces;   // bit b of word w: piece 24 w + b reaches this tile
flat in uvec4 shadows;  // the same for the pieces that may cast a floor shadow here
out vec4 fragColor;

// The piece state, the frame step, the aspect and the material's motion look are declared with
// the shared view of a piece.
uniform sampler2D fxTex;     // the effect's output at render size
uniform sampler2D atlasTex;  // the pieces' pictures, 12 x 8 tiles

uniform float ptime;
uniform float mLife;
uniform float mTwinkle;
uniform float mAdditive;

// The shape of the pieces is fixed when the program is built: there is one program per shape, so
// a pixel runs the code of one shape only (a software rasteriser runs both sides of every branch,
// and a uniform shape would make every piece pay for all nine). The build puts its own definition
// in front of this default.
#ifndef PIECE_SHAPE
#define PIECE_SHAPE 0
#endif
const int mShape = PIECE_SHAPE;

// The key light, close to the resting light of the relief; it enters the lighting unnormalised.
const vec3 kKeyLight = vec3(-0.4472, 0.6202, 0.6202);

// Premultiplied to straight colour, with a fallback for transparent texels.
vec3 unpm(vec4 c, vec3 dflt) { return c.a > 1e-3 ? c.rgb / c.a : dflt; }
// atan defined everywhere, the same result on every driver.
float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }
// The atlas at tile coordinate t (0..1) of a piece's tile.
vec4 AtlasAt(vec2 tile, vec2 t) { return texture(atlasTex, (tile + t) / vec2(12.0, 8.0)); }

void main() {
  vec4 f = texture(fxTex, uv);
  vec2 P = vec2(uv.x * aspect, uv.y);
  vec4 front = vec4(0.0);
  vec4 back = vec4(0.0);
  float floorShadow = 0.0;
  vec3 glowF = vec3(0.0);
  vec3 glowB = vec3(0.0);
  bool shiny = mShape == 1 || mShape == 3 || mShape == 8;

  // Bounce light from the effect around the pixel and from the floor below it: the same for
  // every piece.
  vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) +
              texture(fxTex, uv - vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv + vec2(0.0, 0.05)) +
              texture(fxTex, uv - vec2(0.0, 0.05));
  vec3 env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
  vec3 floorColour = unpm(texture(fxTex, vec2(uv.x, 0.04)), env);

  // Contact shadows on the floor, from live pieces just above it. The shadow is the strongest of
  // the pieces', so the order does not matter.
  for (uvec4 left = shadows; left != uvec4(0u);) {
    int slot = NextPiece(left);
    vec4 S0 = texelFetch(s0Tex, ivec2(slot, 0), 0);
    vec4 S2 = texelFetch(s2Tex, ivec2(slot, 0), 0);
    vec4 S3 = texelFetch(s3Tex, ivec2(slot, 0), 0);
    PieceView v = ViewPiece(S0, S2, S3, aspect, lastDt, mStretch, mExpand, mFlutA);
    vec2 cp = v.centre;
    float sz0 = v.size0;
    float hgt = S0.y - 0.03;
    if (hgt < 0.2 && uv.y < 0.08) {
      vec2 sp = vec2(P.x - cp.x, (P.y - 0.03) * 5.0);
      float life1 = texelFetch(s1Tex, ivec2(slot, 0), 0).x;
      floorShadow = max(floorShadow, exp(-dot(sp, sp) / max(sz0 * sz0 * 2.0, 1e-6)) *
                                         exp(-max(hgt, 0.0) * 12.0) * step(0.001, life1) * 0.5);
    }
  }

  for (uvec4 left = pieces; left != uvec4(0u);) {
    int slot = NextPiece(left);
    float i = float(slot);
    vec4 S0 = texelFetch(s0Tex, ivec2(slot, 0), 0);
    vec4 S2 = texelFetch(s2Tex, ivec2(slot, 0), 0);
    vec4 S3 = texelFetch(s3Tex, ivec2(slot, 0), 0);

    PieceView v = ViewPiece(S0, S2, S3, aspect, lastDt, mStretch, mExpand, mFlutA);
    float persp = v.persp;
    vec2 cp = v.centre;
    vec2 vP = v.vel;
    float spd = v.speed;
    vec2 dp0 = P - cp;

    if (dot(dp0, dp0) > v.reach * v.reach) continue;
    vec4 S1 = texelFetch(s1Tex, ivec2(slot, 0), 0);
    if (S1.x <= 0.0) continue;

    float age = (1.0 - S1.x) * mLife;
    float ph = S2.y;
    float endB = EndOfLife(S1.x);
    float sz = LiveSize(v.size0, S1.x, mExpand);

    // Flutter.
    vec2 fl = vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph), 0.0) * persp;
    vec2 dp = dp0 - fl;

    // Motion blur over one frame of shutter: squeezed along the direction of travel.
    float blurLen = BlurLength(spd, lastDt, sz);
    if (spd > 1e-4 && mShape != 3 && mShape != 6) {
      vec2 e = vP / spd;
      dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
    }

    // Pixel grid.
    if (mQuant > 0.5) {
      float q = max(sz, 0.004);
      dp = P - (floor(cp / q) + 0.5) * q;
    }

    // Orientation; the flip about the piece's own axis foreshortens it edge-on, leaves glide
    // mostly face-on.
    float ang = S1.z + (mFlutW > 0.0 ? 0.7 * sin(mFlutW * age + ph * 1.3) : 0.0);
    float tilt = S3.z + (mFlutW > 0.0 ? 0.9 * sin(mFlutW * 0.7 * age + ph) : 0.0);
    float ct = cos(tilt);
    float fore = max(abs(ct), mShape == 2 ? 0.38 : 0.2);
    float ca = cos(ang);
    float sa = sin(ang);
    vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
    vec2 lf = vec2(l.x / fore, l.y);

    // The surface of the flat piece in 3D.
    vec3 n = normalize(vec3(ca * sin(tilt), sa * sin(tilt), ct));
    float dif = abs(dot(n, kKeyLight));
    float backside = ct < 0.0 ? 0.62 : 1.0;

    // Shape: coverage m, premultiplied colour c, how much side face shows, emissive share.
    vec2 tile = vec2(mod(i, 12.0), floor(i / 12.0));
    vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
    vec2 centre = vec2(0.5);
    // The piece's picture, looked up once where its shape takes it.
    bool ownCoordinates = mShape >= 0 && mShape <= 2;
    bool oneColour = mShape == 3 || (mShape >= 5 && mShape <= 7);
    vec2 at = ownCoordinates ? tuv
              : mShape == 4  ? clamp(l * 0.15 + 0.5, 0.02, 0.98)
              : oneColour    ? centre
                             : clamp(dp / sz * 0.5 + 0.5, 0.02, 0.98);
    vec4 picture = AtlasAt(tile, at);
    // The angle and radius of the chunk and the shard.
    float thLocal = satan(lf.y, lf.x);
    float rLocal = length(lf);
    float m = 0.0;
    vec4 c = vec4(0.0);
    float thick = 0.0;
    float emissive = 0.0;
    if (mShape == 0) {
      // Jagged circular chunk.
      float th = thLocal;
      float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
      float r = rLocal;
      m = 1.0 - smoothstep(rr - 0.06, rr, r);
      thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
      c = picture;
    } else if (mShape == 1) {
      // Polygon shard of 3, 4 or 5 sides; the cut edge catches light.
      float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
      float th = thLocal + ph;
      float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
      float r = rLocal;
      m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
      thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
      c = picture;
      c.rgb += 0.3 * thick * c.a;
    } else if (mShape == 2) {
      // Leaf with a midrib.
      float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
      m = abs(lf.y) <= 1.0 ? 1.0 - smoothstep(w - 0.05, w, abs(lf.x)) : 0.0;
      thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
      c = picture;
      c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
      c.rgb += vec3(0.12, 0.14, 0.05) * exp(-lf.x * lf.x * 90.0) * c.a;
    } else if (mShape == 3) {
      // A little sphere: clear body, bright rim where it reflects the room.
      vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
      vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
      q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
      m = 1.0 - smoothstep(0.85, 1.0, length(q));
      vec3 body = unpm(picture, vec3(0.6));
      vec3 nd = vec3(q * 0.9, sqrt(max(1.0 - dot(q, q) * 0.81, 0.0)));
      float fr = (1.0 - nd.z) * (1.0 - nd.z) * (1.0 - nd.z);
      vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr);
      col += pow(max(dot(reflect(-kKeyLight, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0) * 1.6;
      c = vec4(col, 0.85 + 0.15 * fr);
      n = nd;
      dif = 1.0;
      backside = 1.0;
    } else if (mShape == 4) {
      // Small cloud of three soft lobes rolling around each other, not foreshortened.
      float rot = age * (0.6 + 0.4 * fract(ph));
      vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
      vec2 o2 = vec2(cos(ph * 1.7 - rot), sin(ph * 1.7 - rot)) * 0.4;
      m = (exp(-dot(l, l) * 2.2) + 0.7 * exp(-dot(l - o1, l - o1) * 3.0) +
           0.6 * exp(-dot(l - o2, l - o2) * 3.5)) * 0.32;
      c = vec4(unpm(picture, vec3(0.5)), 1.0);
      emissive = mAdditive;
    } else if (mShape == 5) {
      // Star glint.
      float r = length(l);
      float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + ph * 5.0);
      m = (exp(-r * r * 14.0) + (exp(-abs(l.x) * 22.0) * exp(-l.y * l.y * 1.5) +
                                 exp(-abs(l.y) * 22.0) * exp(-l.x * l.x * 1.5)) * 0.5) *
          mix(1.0, tw, mTwinkle);
      c = vec4(mix(unpm(picture, vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
      emissive = 1.0;
    } else if (mShape == 6) {
      // Streak along the direction of travel, cooling from white over orange to red.
      vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
      vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
      float len = 1.0 + mStretch * spd * 14.0 + blurLen;
      float along = clamp(q.x / len, -1.0, 0.3);
      m = exp(-q.y * q.y * 6.0) * smoothstep(-1.0, -0.2, along) *
          (1.0 - smoothstep(0.0, 0.3, q.x / len));
      m *= mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + ph * 7.0), mTwinkle);
      float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
      c = vec4(mix(mix(unpm(picture, vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8,
                   vec3(1.0, 0.35, 0.08), cool * 0.6),
               1.0);
      emissive = 1.0;
    } else if (mShape == 7) {
      // Circular grain.
      m = 1.0 - smoothstep(0.7, 1.0, length(l));
      c = vec4(unpm(picture, vec3(0.7)) * (0.8 + 0.4 * h21(vec2(i, 3.0))), 1.0);
    } else {
      // Flickering square pixel: about 18 % of the pieces are hidden in each 1/15 s.
      if (h21(vec2(i, floor(ptime * 15.0))) < 0.18) continue;
      vec2 lq = dp / sz;
      float edge = max(abs(lq.x), abs(lq.y));
      m = edge <= 0.7 ? 1.0 : 0.0;
      thick = edge >= 0.55 ? 0.4 : 0.0;
      c = picture;
    }

    // Lighting by the key light, the effect around it and the floor below.
    if (emissive < 0.5 && mShape != 3) {
      vec3 alb = unpm(c, vec3(0.5));
      float nearFloor = exp(-max(S0.y - 0.03, 0.0) * 10.0);
      vec3 floorBounce = floorColour * 0.25 * nearFloor;
      vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + floorBounce * alb;
      col = mix(col, col * 0.55, thick);
      if (shiny) col += pow(max(dot(reflect(-kKeyLight, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8;
      c = vec4(min(col, vec3(1.0)) * c.a, c.a);
    }

    // Natural variety.
    c.rgb *= 0.72 + 0.56 * fract(ph * 3.17);

    // Gas keeps its mass over a bigger area; light gets an inverse-square halo.
    if (mShape == 4) {
      float grow = 1.0 + mExpand * (1.0 - S1.x);
      m /= grow * grow;
    }
    if (mShape == 5) m += 0.18 / (1.0 + dot(l, l) * 10.0);

    // End of life: the edges melt into a blur while it fades.
    float rb = rLocal;
    float blob = exp(-rb * rb * 1.6) * 0.85;
    m = mix(m, min(m, blob) + blob * 0.35, endB) * (1.0 - 0.85 * endB);

    // Depth: far pieces are hazier and dimmer.
    float dz = S3.x;
    float dof = clamp(abs(dz) * 0.35, 0.0, 0.6);
    m *= 1.0 - dof * 0.35;
    if (dz > 0.0) c.rgb *= 1.0 - clamp(dz * 0.18, 0.0, 0.45);
    m *= smoothstep(0.0, 0.3, S1.x) / (1.0 + blurLen * 0.3);
    if (m <= 0.001) continue;

    // In front of the subject or behind it; unsorted, a higher index lies over a lower one.
    bool inFront = dz < -0.05;
    if (emissive > 0.0) {
      if (inFront)
        glowF += c.rgb * m * emissive;
      else
        glowB += c.rgb * m * emissive;
      c *= 1.0 - emissive;
    }
    c *= m;
    if (inFront)
      front = c + front * (1.0 - c.a);
    else
      back = c + back * (1.0 - c.a);
  }

  // Back to front: the pieces behind with their glow and the floor shadow, the effect over
  // them, the pieces in front over everything.
  vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
  vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
  vec4 behind = back + gB * (1.0 - back.a);
  behind = behind + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
  vec4 res = f + behind * (1.0 - f.a);
  vec4 infront = front + gF * (1.0 - front.a);
  vec4 o = infront + res * (1.0 - infront.a);
  o.a = clamp(o.a, 0.0, 1.0);
  fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
}
