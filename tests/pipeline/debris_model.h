// CPU model of the debris simulation program: one frame of all 96 pieces from the current state
// and the frame's textures, in single precision and in the order of the shader's arithmetic.
// Textures are sampled with GL's bilinear rule (ref::Sample); what the driver does differently
// (filter weight precision, exp) is left to the tolerances of the tests.
#pragma once

#include <array>
#include <vector>

#include "fx/debris/debris_materials.h"
#include "tests/support/pass_reference.h"

namespace qortest::debris {

inline constexpr int kPieces = 96;

// One piece, all sixteen fields (S0..S3).
struct Piece {
  float posX = 0, posY = 0, velX = 0, velY = 0;    // S0
  float life = 0, grav = 0, ang = 0, spin = 0;     // S1
  float size = 0, sd = 0, spawned = 0, lifeS = 0;  // S2
  float z = 0, vz = 0, tilt = 0, tspd = 0;         // S3
};
using State = std::array<Piece, kPieces>;

// The four 96 x 1 state textures as read back (S0..S3), and back.
State FromTextures(const std::array<ref::Image, 4>& s);
std::array<ref::Image, 4> ToTextures(const State& state);

// The uniforms of the simulation program.
struct Uniforms {
  float dt = 1.0f / 60.0f;
  float amount = 0.35f;
  float inertia = 1.0f;
  float seed = 1.0f;
  float aspect = 1.0f;
  float useMotion = 0.0f;
  qor::fx::DebrisMaterial m{};
  float mCollide = 1.0f;  // Collide x the row's mCollide
  float mFloor = 1.0f;
};

// The frame's textures (mask field, physics field, motion field, the effect's output).
struct Inputs {
  const ref::Image* fx = nullptr;
  const ref::Image* field = nullptr;
  const ref::Image* phys = nullptr;
  const ref::Image* motion = nullptr;  // the mask field when there is no motion field
};

float H21(float x, float y);
// `bodyContact`, when given, tells which live pieces met the body this frame (their velocity and
// spin then depend on the field's gradient, which the GPU's filtering computes less precisely).
State Step(const State& current, const Inputs& in, const Uniforms& u,
           std::array<bool, kPieces>* bodyContact = nullptr);

// The seed of the debris frame whose counter (after its increment) is `counter`.
float SeedOf(unsigned counter);

}  // namespace qortest::debris
