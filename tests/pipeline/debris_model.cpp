/*
 * Advances the debris pieces by one simulation step on the CPU, as a reference for the shader
 * program. State comes in from four one-row textures, one texel per slot, is stepped as plain
 * structs, and can be packed back into the same layout. A live piece is moved, collided and aged,
 * while a dead slot may give birth at the edge of the body. Chance comes only from a hash of slot
 * and seed, so equal inputs give equal results, and the formulas, constants and hash arguments
 * must stay in step with the program.
 */
#include "tests/pipeline/debris_model.h"

#include <algorithm>
#include <cmath>

#include "tests/support/glsl_cpu.h"

namespace qortest::debris {
namespace {

using qor::cpu::clamp;
using qor::cpu::fract;
using qor::cpu::mix;
using qor::cpu::smoothstep;

struct V2 {
  float x, y;
};

// The pointer is dereferenced unchecked, so every image a step samples must be set.
ref::Vec4 At(const ref::Image* image, float x, float y) { return ref::Sample(*image, {x, y}); }

// Central difference of the blue channel, not divided by the distance. It points towards rising
// values, so callers negate it to get the outward normal.
V2 Gradient(const ref::Image* field, float x, float y) {
  return {At(field, x + 0.004f, y).b - At(field, x - 0.004f, y).b,
          At(field, x, y + 0.004f).b - At(field, x, y - 0.004f).b};
}

// 1 - exp(-x), by the series for small x as the program computes it.
float OneMinusExpNeg(float x) {
  // For small x the subtraction 1 - exp(-x) would lose most of its float digits; the series keeps
  // them. At x = 0.01 it gives about 0.00995.
  return x < 0.03f ? x * (1.0f - x * (0.5f - x * (1.0f / 6.0f - x * (1.0f / 24.0f))))
                   : 1.0f - std::exp(-x);
}

float Len(V2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

}  // namespace

// A repeatable pseudo-random value from 0 up to 1. Swapping the arguments gives a different value,
// which callers use to draw several numbers from one slot and seed.
float H21(float x, float y) {
  float px = fract(x * 123.34f);
  float py = fract(y * 456.21f);
  const float d = px * (px + 45.32f) + py * (py + 45.32f);
  px += d;
  py += d;
  return fract(px * py);
}

// The modulo keeps the seed small enough for its fraction to survive in a float; counters 0 and
// 9973 both give 1.0.
float SeedOf(unsigned counter) { return static_cast<float>(counter % 9973u) * 0.61803f + 1.0f; }

State FromTextures(const std::array<ref::Image, 4>& s) {
  State state;
  for (int i = 0; i < kPieces; ++i) {
    const ref::Vec4 a = s[0].At(i, 0), b = s[1].At(i, 0), c = s[2].At(i, 0), d = s[3].At(i, 0);
    // Filled by position, so the field order of Piece must match the packing in ToTextures.
    state[i] = {a.r, a.g, a.b, a.a, b.r, b.g, b.b, b.a, c.r, c.g, c.b, c.a, d.r, d.g, d.b, d.a};
  }
  return state;
}

std::array<ref::Image, 4> ToTextures(const State& state) {
  std::array<ref::Image, 4> s;
  for (ref::Image& image : s) image = ref::Image(kPieces, 1);
  for (int i = 0; i < kPieces; ++i) {
    const Piece& p = state[i];
    s[0].Set(i, 0, {p.posX, p.posY, p.velX, p.velY});
    s[1].Set(i, 0, {p.life, p.grav, p.ang, p.spin});
    s[2].Set(i, 0, {p.size, p.sd, p.spawned, p.lifeS});
    s[3].Set(i, 0, {p.z, p.vz, p.tilt, p.tspd});
  }
  return s;
}

// Slots do not affect each other: each reads its own entry in current. Birth is the alternative to
// moving, so a piece that dies in this step leaves its slot empty until a later one.
State Step(const State& current, const Inputs& in, const Uniforms& u,
           std::array<bool, kPieces>* bodyContact) {
  if (bodyContact != nullptr) bodyContact->fill(false);
  const qor::fx::DebrisMaterial& m = u.m;
  State next = current;
  for (int slot = 0; slot < kPieces; ++slot) {
    Piece p = current[slot];
    const float i = static_cast<float>(slot);
    p.spawned = 0.0f;
    // Guards the division in the ageing below against a slot whose life factor was never set.
    p.lifeS = p.lifeS > 0.1f ? p.lifeS : 1.0f;
    if (p.life > 0.0f) {
      const float sizeMid = 0.5f * (m.mSizeMin + m.mSizeMax);
      // Large pieces are slowed less by the air: at twice the middle size, Sparks' 0.7 becomes
      // 1.4. The clamp bounds the effect.
      const float tau = m.mTau * clamp(p.size / std::max(sizeMid, 1e-4f), 0.35f, 2.8f);
      const float k = std::exp(-u.dt / tau);
      const float passed = OneMinusExpNeg(u.dt / tau);
      // The final falling speed; a negative grav makes the piece rise.
      const V2 gv{0.0f * tau, -p.grav * tau};
      // The position update needs the speed from before the drag. With it, speed and path follow
      // the exact solution for the step, not an estimate that depends on its length.
      const V2 vPrev{p.velX, p.velY};
      p.velX = gv.x + (vPrev.x - gv.x) * k;
      p.velY = gv.y + (vPrev.y - gv.y) * k;
      // The square root makes the random spread over a second independent of the number of steps
      // in it.
      const float turb = m.mTurb * std::sqrt(u.dt) * 4.0f;
      p.velX += (H21(i, u.seed) - 0.5f) * turb * (1.0f / u.aspect);
      p.velY += (H21(u.seed, i + 5.0f) - 0.5f) * turb;
      p.posX += gv.x * u.dt + (vPrev.x - gv.x) * tau * passed;
      p.posY += gv.y * u.dt + (vPrev.y - gv.y) * tau * passed;

      const float age = (1.0f - p.life) * m.mLife;
      // Pieces are born on the body's edge, so they get 0.08 s to leave it before they can
      // collide; those far in front or behind pass by.
      if (u.mCollide > 0.0f && age > 0.08f && std::fabs(p.z) < 0.28f) {
        const ref::Vec4 Fc = At(in.field, p.posX, p.posY);
        if (Fc.r > 0.5f) {
          const V2 gn = Gradient(in.field, p.posX, p.posY);
          // Positions run 0..1 on both axes, so the normal and speeds are brought to equal units
          // here and back afterwards.
          const V2 gP{gn.x / u.aspect, gn.y};
          const float gLen = Len(gP);
          if (gLen > 1e-6f) {
            if (bodyContact != nullptr) (*bodyContact)[slot] = true;
            const V2 n{-gP.x / gLen, -gP.y / gLen};
            const V2 vP{p.velX * u.aspect, p.velY};
            const ref::Vec4 phys = At(in.phys, p.posX, p.posY);
            const V2 bP{phys.r * 1.6f * u.aspect, phys.g * 1.6f};
            V2 vr{vP.x - bP.x, vP.y - bP.y};
            const float vn = vr.x * n.x + vr.y * n.y;
            // Bounces only a piece moving into the body, relative to the body's own speed. With
            // mRest and mCollide both 0.5, an approach of 0.4 leaves at 0.1.
            if (vn < 0.0f) {
              const V2 vt{vr.x - vn * n.x, vr.y - vn * n.y};
              const float r = m.mRest * u.mCollide, fr = m.mFric * u.mCollide;
              vr = {-r * vn * n.x + vt.x * (1.0f - fr), -r * vn * n.y + vt.y * (1.0f - fr)};
              p.spin += (vt.x * n.y - vt.y * n.x) * 40.0f * fr;
              p.tspd += std::fabs(vn) * 6.0f * fr;
              p.velX = (bP.x + vr.x) / u.aspect;
              p.velY = bP.y + vr.y;
            }
            // Pushes the piece out even when it is already moving away, so that it does not stay
            // inside.
            const float pen = std::max((Fc.g - 0.5f) * 0.03f, 0.0f) + 0.004f;
            p.posX += n.x / u.aspect * pen * u.mCollide;
            p.posY += n.y * pen * u.mCollide;
          }
        }
      }
      if (u.mFloor > 0.5f && u.mCollide > 0.0f && p.grav > 0.05f) {
        const float fy = 0.03f + p.size * 0.5f;
        if (p.posY < fy) {
          p.posY = fy;
          if (p.velY < 0.0f) {
            p.velY = -p.velY * m.mRest;
            // Ends the endless series of ever smaller bounces.
            if (p.velY < 0.06f) p.velY = 0.0f;
            p.velX *= 1.0f - m.mFric * 0.7f;
            p.spin *= 0.4f;
            p.tspd *= 0.3f;
          }
          p.velX *= std::exp(-u.dt * 6.0f * m.mFric);
          // Eases a quarter of the way to the nearest half turn, so a resting piece comes to lie
          // flat.
          p.tilt = mix(p.tilt, std::floor(p.tilt / 3.14159f + 0.5f) * 3.14159f, 0.25f);
        }
      }
      if (u.mCollide > 0.0f) {
        if (p.posX < 0.0f && p.velX < 0.0f) {
          p.posX = 0.0f;
          p.velX = -p.velX * m.mRest;
        }
        if (p.posX > 1.0f && p.velX > 0.0f) {
          p.posX = 1.0f;
          p.velX = -p.velX * m.mRest;
        }
      }
      p.vz *= k;
      p.z = clamp(p.z + p.vz * u.dt, -1.1f, 3.0f);
      p.ang += p.spin * u.dt;
      p.spin *= std::exp(-u.dt / 1.5f);
      p.tilt += p.tspd * u.dt;
      p.tspd *= std::exp(-u.dt / 2.0f);
      p.life -= u.dt / (m.mLife * p.lifeS);
      if (p.posX < -0.2f || p.posX > 1.2f || p.posY < -0.2f || p.posY > 1.35f) p.life = 0.0f;
    } else if (H21(i, u.seed) < std::min(u.amount * 0.6f * m.mSpawn, 0.95f)) {
      // Up to 24 random points are tried and the first fit one is used; if all fail, the slot
      // stays dead.
      for (int j = 0; j < 24; ++j) {
        const float fj = static_cast<float>(j);
        const float cx = H21(i * 1.37f + fj, u.seed * 1.1f);
        const float cy = H21(fj * 2.11f + i, u.seed * 1.7f + 3.0f);
        const ref::Vec4 phys = At(in.phys, cx, cy);
        const V2 bv{phys.r * 1.6f, phys.g * 1.6f};
        const float spd = Len({bv.x * u.aspect, bv.y});
        // Is 1 where the field is 0.5 and falls to 0 at 0 and 1; the limit 0.35 admits values from
        // 0.175 to 0.825.
        const float edge = 1.0f - std::fabs(At(in.field, cx, cy).b - 0.5f) * 2.0f;
        const float mot = u.useMotion > 0.5f ? At(in.motion, cx, cy).r : 1.0f;
        if (edge < 0.35f || mot < 0.3f || At(in.fx, cx, cy).a < 0.6f) continue;
        const V2 gn = Gradient(in.field, cx, cy);
        const float gLen = Len(gn);
        const V2 nout = gLen > 1e-5f ? V2{-gn.x / gLen, -gn.y / gLen} : V2{0.0f, 0.0f};
        // A slow body can still shed a piece, but only from an edge facing downwards, and the next
        // test keeps about a quarter of those.
        const bool drip = m.mDrip > 0.0f && nout.y < -0.55f && spd < 0.15f;
        if (spd < 0.15f && !drip) continue;
        if (drip && H21(i + 3.0f, u.seed * 2.3f) > 0.25f) continue;
        const float hx = H21(i, u.seed + 7.0f), hy = H21(i + 9.0f, u.seed),
                    hz = H21(u.seed, i * 3.0f), hw = H21(u.seed * 0.7f, i + 11.0f);
        const float strong = smoothstep(0.15f, 1.2f, spd);
        const V2 inherited{bv.x * m.mInherit * u.inertia, bv.y * m.mInherit * u.inertia};
        p.posX = cx;
        p.posY = cy;
        if (drip) {
          p.velX = 0.0f;
          p.velY = -0.05f;
        } else {
          const float pop = m.mPop * (0.6f + 0.8f * hz) * (0.5f + strong);
          p.velX = inherited.x + nout.x * pop * (1.0f / u.aspect) * u.inertia +
                   (hx - 0.5f) * (0.14f / u.aspect) * (0.5f + strong);
          p.velY =
              inherited.y + nout.y * pop * 1.0f * u.inertia + (hy - 0.5f) * 0.14f * (0.5f + strong);
        }
        p.z = 0.0f;
        p.vz = drip ? 0.0f
                    : (hw - 0.5f) * 2.0f * (m.mPop * 1.8f + 0.15f) * (0.4f + strong) * u.inertia;
        p.life = 1.0f;
        // Weak gravity from 0 up to 0.5 is replaced by a spread of 0.02 to 0.14; other values vary
        // by a fifth either way.
        p.grav = (m.mG >= 0.0f && m.mG < 0.5f) ? 0.02f + 0.12f * hx : m.mG * (0.8f + 0.4f * hx);
        p.ang = 0.0f;
        p.spin = (hy - 0.5f) * 2.0f * m.mSpin * (0.5f + strong);
        p.tilt = 0.0f;
        p.tspd = (hz - 0.5f) * 2.0f * (m.mSpin * 1.2f + 0.4f) * (0.4f + strong);
        const float sMid = 0.5f * (m.mSizeMin + m.mSizeMax);
        const float tgt = m.mSizeBy >= 0.0f ? m.mSizeMax : m.mSizeMin;
        p.size = mix(sMid, tgt, strong * std::fabs(m.mSizeBy)) * (0.65f + 0.7f * hz);
        // Multiplies the size by about 0.39 to 2.6, giving many small and a few large pieces
        // before the clamp.
        p.size *= std::exp((hw - 0.5f) * 1.9f);
        p.size = clamp(p.size, 0.4f * m.mSizeMin, 2.0f * m.mSizeMax);
        const float massK = clamp(p.size / std::max(sMid, 1e-4f), 0.4f, 2.5f);
        if (!drip) {
          const float keep = 0.7f + 0.6f * fract(hy * 5.3f);
          // Only the speed beyond the body's own is divided by the root of the mass, so heavy
          // pieces burst away more slowly yet still follow the body.
          p.velX = (p.velX - inherited.x) / std::sqrt(massK) + inherited.x * keep;
          p.velY = (p.velY - inherited.y) / std::sqrt(massK) + inherited.y * keep;
        }
        p.lifeS = 0.6f + 0.8f * fract(hx * 7.31f + hw);
        p.sd = hx * 97.0f;
        p.spawned = 1.0f;
        break;
      }
    }
    // A dead piece has exactly zero life, never a negative remainder.
    p.life = std::max(p.life, 0.0f);
    next[slot] = p;
  }
  return next;
}

}  // namespace qortest::debris
