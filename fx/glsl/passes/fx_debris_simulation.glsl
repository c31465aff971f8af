#version 410 core
// Debris simulation: one texel per piece (96 x 1), four state textures, one program.
//
// The program advances every piece by one frame and runs four times, once per state texture
// (`stage` picks which quarter of the new state it writes); each run recomputes the whole update
// from the same current state and uniforms, so the four outputs describe one consistent state.
//
// A live piece falls under drag towards its terminal velocity. Drag and gravity are integrated
// exactly over the step (dv/dt = (gv - v) / tau has the closed form used for both velocity and
// position), so a piece's path does not depend on the host's frame rate. It may bounce off the
// moving body (the mask field's large blur gives the surface normal, the physics field the
// surface's own velocity), off a floor and the side walls, tumbles in depth and ages. A dead piece
// draws lots for a rebirth: up to 24 random points are tried, and the first one on the subject's
// outline where the effect is visible and the body moves (or, for dripping materials, on the
// underside of a still body) becomes its birth point.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;      // this frame's effect output (coverage in alpha)
uniform sampler2D s0Tex;      // pos.xy, vel.xy
uniform sampler2D s1Tex;      // life, grav, ang, spin
uniform sampler2D s2Tex;      // size, sd, spawned, lifeS
uniform sampler2D physTex;    // rg: body velocity in uv per second
uniform sampler2D fieldTex;   // mask field: r mask, g small blur, b large blur, a luma
uniform sampler2D motionTex;  // r: motion history (the mask field when there is no motion field)
uniform sampler2D s3Tex;      // z, vz, tilt, tspd

uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
uniform float aspect;
uniform float useMotion;

uniform float mG;
uniform float mTau;
uniform float mInherit;
uniform float mPop;
uniform float mSpin;
uniform float mLife;
uniform float mSizeMin;
uniform float mSizeMax;
uniform float mSpawn;
uniform float mDrip;
uniform float mTurb;
uniform float mSizeBy;
uniform float mRest;
uniform float mFric;
uniform float mCollide;
uniform float mFloor;

// 1 - exp(-x) for x >= 0. For the small steps of a fast host (1/240 s against a drag time of
// seconds) exp(-x) lies so close to 1 that the difference keeps only a few significant digits in
// single precision, and the error adds up over the frames: there the series is used instead.
float OneMinusExpNeg(float x) {
  return x < 0.03 ? x * (1.0 - x * (0.5 - x * (1.0 / 6.0 - x * (1.0 / 24.0)))) : 1.0 - exp(-x);
}

// Gradient of the large blur of the mask (it grows into the subject), by central differences.
vec2 FieldGradient(vec2 p) {
  return vec2(texture(fieldTex, p + vec2(0.004, 0.0)).b - texture(fieldTex, p - vec2(0.004, 0.0)).b,
              texture(fieldTex, p + vec2(0.0, 0.004)).b - texture(fieldTex, p - vec2(0.0, 0.004)).b);
}

void main() {
  int slot = int(gl_FragCoord.x);
  float i = float(slot);
  vec4 S0 = texelFetch(s0Tex, ivec2(slot, 0), 0);
  vec4 S1 = texelFetch(s1Tex, ivec2(slot, 0), 0);
  vec4 S2 = texelFetch(s2Tex, ivec2(slot, 0), 0);
  vec4 S3 = texelFetch(s3Tex, ivec2(slot, 0), 0);

  vec2 pos = S0.xy;
  vec2 vel = S0.zw;
  float life = S1.x;
  float grav = S1.y;
  float ang = S1.z;
  float spin = S1.w;
  float size = S2.x;
  float sd = S2.y;
  float spawned = 0.0;
  float lifeS = S2.w > 0.1 ? S2.w : 1.0;
  float z = S3.x;
  float vz = S3.y;
  float tilt = S3.z;
  float tspd = S3.w;

  if (life > 0.0) {
    // Drag and gravity, exact over the step; bigger pieces are heavier and fall faster.
    float sizeMid = 0.5 * (mSizeMin + mSizeMax);
    float tau = mTau * clamp(size / max(sizeMid, 1e-4), 0.35, 2.8);
    float k = exp(-dt / tau);
    float passed = OneMinusExpNeg(dt / tau);  // 1 - k, precise
    vec2 gv = vec2(0.0, -grav) * tau;
    vec2 vPrev = vel;
    vel = gv + (vPrev - gv) * k;
    vel += (vec2(h21(vec2(i, seed)), h21(vec2(seed, i + 5.0))) - 0.5) * mTurb *
           vec2(1.0 / aspect, 1.0) * sqrt(dt) * 4.0;
    pos += gv * dt + (vPrev - gv) * tau * passed;

    // The moving body, for a piece at the body's depth that has had time to leave it.
    float age = (1.0 - life) * mLife;
    if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
      vec4 Fc = texture(fieldTex, pos);
      if (Fc.r > 0.5) {
        vec2 gn = FieldGradient(pos);
        vec2 gP = vec2(gn.x / aspect, gn.y);
        float gLen = length(gP);
        if (gLen > 1e-6) {
          vec2 n = -gP / gLen;
          vec2 vP = vec2(vel.x * aspect, vel.y);
          vec2 bP = texture(physTex, pos).rg * 1.6;
          bP.x *= aspect;
          vec2 vr = vP - bP;
          float vn = dot(vr, n);
          if (vn < 0.0) {
            vec2 vt = vr - vn * n;
            float r = mRest * mCollide;
            float fr = mFric * mCollide;
            vr = -r * vn * n + vt * (1.0 - fr);
            spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;  // grazing hits make it tumble
            tspd += abs(vn) * 6.0 * fr;
            vel = vec2((bP + vr).x / aspect, (bP + vr).y);
          }
          float pen = max((Fc.g - 0.5) * 0.03, 0.0) + 0.004;
          pos += vec2(n.x / aspect, n.y) * pen * mCollide;
        }
      }
    }

    // The floor, for pieces that fall.
    if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
      float fy = 0.03 + size * 0.5;
      if (pos.y < fy) {
        pos.y = fy;
        if (vel.y < 0.0) {
          vel.y = -vel.y * mRest;
          if (vel.y < 0.06) vel.y = 0.0;  // settled
          vel.x *= 1.0 - mFric * 0.7;
          spin *= 0.4;
          tspd *= 0.3;
        }
        vel.x *= exp(-dt * 6.0 * mFric);  // sliding friction
        tilt = mix(tilt, floor(tilt / 3.14159 + 0.5) * 3.14159, 0.25);  // it lies down flat
      }
    }

    // The side walls.
    if (mCollide > 0.0) {
      if (pos.x < 0.0 && vel.x < 0.0) {
        pos.x = 0.0;
        vel.x = -vel.x * mRest;
      }
      if (pos.x > 1.0 && vel.x > 0.0) {
        pos.x = 1.0;
        vel.x = -vel.x * mRest;
      }
    }

    // Depth and rotation.
    vz *= k;
    z += vz * dt;
    z = clamp(z, -1.1, 3.0);
    ang += spin * dt;
    spin *= exp(-dt / 1.5);
    tilt += tspd * dt;
    tspd *= exp(-dt / 2.0);

    life -= dt / (mLife * lifeS);
    if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35) life = 0.0;
  } else if (h21(vec2(i, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
    for (int j = 0; j < 24; ++j) {
      float fj = float(j);
      // The hash's arguments are rounded step by step too (no fused multiply-add).
      precise vec4 at = vec4(i * 1.37 + fj, seed * 1.1, fj * 2.11 + i, seed * 1.7 + 3.0);
      vec2 c = vec2(h21(at.xy), h21(at.zw));
      vec2 bv = texture(physTex, c).rg * 1.6;
      float spd = length(bv * vec2(aspect, 1.0));
      float edge = 1.0 - abs(texture(fieldTex, c).b - 0.5) * 2.0;  // 1 on the outline
      float mot = useMotion > 0.5 ? texture(motionTex, c).r : 1.0;
      if (edge < 0.35 || mot < 0.3 || texture(fxTex, c).a < 0.6) continue;
      vec2 gn = FieldGradient(c);
      float gLen = length(gn);
      vec2 nout = gLen > 1e-5 ? -gn / gLen : vec2(0.0);
      // The underside of a body that is nearly still.
      bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
      if (spd < 0.15 && !drip) continue;
      if (drip && h21(vec2(i + 3.0, seed * 2.3)) > 0.25) continue;

      vec4 hh = vec4(h21(vec2(i, seed + 7.0)), h21(vec2(i + 9.0, seed)), h21(vec2(seed, i * 3.0)),
                     h21(vec2(seed * 0.7, i + 11.0)));
      float strong = smoothstep(0.15, 1.2, spd);  // gentle to violent move
      vec2 inherited = bv * mInherit * inertia;
      pos = c;
      if (drip) {
        vel = vec2(0.0, -0.05);
      } else {
        vel = inherited +
              nout * (mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong)) * vec2(1.0 / aspect, 1.0) * inertia +
              (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
      }
      z = 0.0;
      vz = drip ? 0.0 : (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
      life = 1.0;
      grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
      ang = 0.0;
      spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
      tilt = 0.0;
      tspd = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);

      // Size: towards one end of the range by the violence of the move, then log-normal and wide
      // (tiny bits and a few big chunks).
      float sMid = 0.5 * (mSizeMin + mSizeMax);
      float tgt = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
      size = mix(sMid, tgt, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
      size *= exp((hh.w - 0.5) * 1.9);
      size = clamp(size, 0.4 * mSizeMin, 2.0 * mSizeMax);

      // Light pieces are flung harder, heavy ones lag.
      float massK = clamp(size / max(sMid, 1e-4), 0.4, 2.5);
      if (!drip)
        vel = (vel - inherited) / sqrt(massK) + inherited * (0.7 + 0.6 * fract(hh.y * 5.3));

      lifeS = 0.6 + 0.8 * fract(hh.x * 7.31 + hh.w);
      sd = hh.x * 97.0;
      spawned = 1.0;
      break;
    }
  }

  if (stage < 0.5)
    fragColor = vec4(pos, vel);
  else if (stage < 1.5)
    fragColor = vec4(max(life, 0.0), grav, ang, spin);
  else if (stage < 2.5)
    fragColor = vec4(size, sd, spawned, lifeS);
  else
    fragColor = vec4(z, vz, tilt, tspd);
}
