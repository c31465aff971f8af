// The ten debris materials: how pieces of each kind move (simulation) and look (render).
//
// One row per material, in the order of the Material option after "None" and "Auto": the option's
// labels are the rows' names, option n >= 2 is row n - 2, "Auto" is the effect's own row given at
// set-up. Every field reaches the shaders as the uniform of the same name.
#pragma once

#include <algorithm>
#include <iterator>
#include <string_view>

namespace qor::fx {

struct DebrisMaterial {
  const char* name;  // the Material option's label
  float mG;          // gravity scale; 0..0.5 is a light drift, negative rises
  float mTau;        // drag time constant (s) of a middle-sized piece
  float mInherit;    // share of the body velocity taken at birth
  float mPop;        // outward push at birth (uv/s), also scales the depth kick
  float mSpin;       // initial spin scale (rad/s)
  float mFlutA;      // flutter amplitude
  float mFlutW;      // flutter angular frequency
  float mStretch;    // stretching along the direction of travel
  float mExpand;     // growth over the piece's life
  float mTwinkle;    // twinkle strength
  float mAdditive;   // emissive share of the gas shape
  float mLife;       // life time (s), times the piece's own factor
  float mSizeMin;    // size range: half-extent in frame heights
  float mSizeMax;
  float mSpawn;    // spawn-rate factor
  float mDrip;     // > 0: pieces also drip off the underside of a still body
  float mQuant;    // > 0.5: pieces snap to a pixel grid
  float mTurb;     // random velocity noise
  int mShape;      // shape of the render pass, 0..8
  float mSizeBy;   // violent moves push the size towards max (>= 0) or min (< 0), by |mSizeBy|
  float mRest;     // restitution on body, floor and walls
  float mFric;     // friction on body and floor
  float mCollide;  // collision strength with the body; 0 also turns floor and walls off
};

// clang-format off
inline constexpr DebrisMaterial kDebrisMaterials[] = {
//  name          mG    mTau  mInh mPop  mSpin flutA flutW strch expnd twnk  addv  mLife sMin   sMax   spawn drip quant turb shape sizeBy rest  fric collide
  {"Fragment",   0.03f, 0.3f, 2.0f, 0.13f, 3.5f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 1.8f, 0.012f, 0.034f, 1.0f, 0.0f, 0.0f, 0.0f,  0,  0.3f, 0.25f, 0.4f,  1.0f},
  {"Solid",      4.9f,  2.5f, 1.2f, 0.35f, 6.0f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 2.2f, 0.012f, 0.03f,  1.0f, 0.0f, 0.0f, 0.0f,  1,  1.0f, 0.45f, 0.3f,  1.0f},
  {"Leaf Paper", 4.9f,  0.09f,1.4f, 0.2f,  1.5f, 0.28f, 5.0f, 0.0f,  0.0f, 0.0f, 0.0f, 3.0f, 0.016f, 0.032f, 1.0f, 0.0f, 0.0f, 0.0f,  2,  0.5f, 0.1f,  0.6f,  1.0f},
  {"Water",      4.9f,  1.5f, 1.3f, 0.45f, 0.0f, 0.0f,  0.0f, 0.12f, 0.0f, 0.0f, 0.0f, 1.4f, 0.004f, 0.012f, 2.2f, 1.0f, 0.0f, 0.0f,  3, -1.0f, 0.05f, 0.25f, 1.0f},
  {"Viscous",    4.9f,  0.9f, 0.9f, 0.15f, 0.0f, 0.0f,  0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 1.6f, 0.008f, 0.022f, 1.0f, 1.0f, 0.0f, 0.0f,  3, -0.5f, 0.0f,  0.9f,  1.0f},
  {"Gas Fire",  -0.9f,  0.45f,0.8f, 0.1f,  0.8f, 0.0f,  0.0f, 0.0f,  2.2f, 0.0f, 0.5f, 2.0f, 0.02f,  0.045f, 1.2f, 0.0f, 0.0f, 0.25f, 4,  1.0f, 0.0f,  0.05f, 1.0f},
  {"Light",      0.0f,  0.35f,0.7f, 0.08f, 0.0f, 0.0f,  0.0f, 0.0f,  0.0f, 1.0f, 1.0f, 1.0f, 0.006f, 0.016f, 1.6f, 0.0f, 0.0f, 0.05f, 5,  0.0f, 0.0f,  0.0f,  0.0f},
  {"Sparks",     2.2f,  0.7f, 1.6f, 0.3f,  0.0f, 0.0f,  0.0f, 0.35f, 0.0f, 0.3f, 1.0f, 0.9f, 0.004f, 0.01f,  2.0f, 0.0f, 0.0f, 0.0f,  6, -0.3f, 0.5f,  0.2f,  1.0f},
  {"Sand Dust",  4.9f,  0.22f,1.1f, 0.15f, 0.0f, 0.0f,  0.0f, 0.05f, 0.0f, 0.0f, 0.0f, 1.6f, 0.003f, 0.007f, 3.0f, 0.0f, 0.0f, 0.02f, 7,  0.0f, 0.2f,  0.5f,  1.0f},
  {"Digital",    3.0f,  0.6f, 1.0f, 0.12f, 0.0f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 1.2f, 0.008f, 0.02f,  1.2f, 0.0f, 1.0f, 0.0f,  8,  0.5f, 0.3f,  0.3f,  1.0f},
};
// clang-format on
inline constexpr int kDebrisMaterialCount = static_cast<int>(std::size(kDebrisMaterials));
static_assert(kDebrisMaterialCount == 10);

// The row of the material called `name`; -1 when there is none.
constexpr int DebrisMaterialNamed(std::string_view name) {
  for (int row = 0; row < kDebrisMaterialCount; ++row)
    if (name == kDebrisMaterials[row].name) return row;
  return -1;
}

// Rows by name, for the material an effect gives "Auto" (SetupFX), looked up in the table so that
// they follow it.
inline constexpr int kWaterMaterial = DebrisMaterialNamed("Water");
inline constexpr int kSparksMaterial = DebrisMaterialNamed("Sparks");
inline constexpr int kSandDustMaterial = DebrisMaterialNamed("Sand Dust");
static_assert(kWaterMaterial >= 0 && kSparksMaterial >= 0 && kSandDustMaterial >= 0);

// The row of a Material option value: 0 is "None" (no debris; the Auto row is returned for
// completeness), 1 "Auto", n >= 2 row n - 2; always a valid row.
constexpr int DebrisMaterialRow(int materialOption, int autoRow) {
  return std::clamp(materialOption > 1 ? materialOption - 2 : autoRow, 0, kDebrisMaterialCount - 1);
}

}  // namespace qor::fx
