// The pass families of an FXBase instance and what they share: the framework's programs, the
// cached parameter references, the reduced-render target and the bar clock. FXBase keeps one
// behind a pointer, so that its public header carries only what an effect needs.
#pragma once

#include <vector>

#include "base/gl/shader_program.h"
#include "fx/debris/debris_unit.h"
#include "fx/fields/fields_unit.h"
#include "fx/frame.h"
#include "fx/memory/history_unit.h"
#include "fx/memory/pre_unit.h"
#include "fx/memory/state_unit.h"
#include "fx/pass_programs.h"
#include "fx/perf/perf_log.h"
#include "fx/shared_target_pool.h"
#include "fx/size_slots.h"
#include "fx/stabiliser/stabiliser_unit.h"
#include "fx/tiles/content_tiles.h"
#include "fx/tiles/tile_economy.h"

namespace qor::fx {

// The main pass's reduced-size target of one render size: a holder of the shared pool's target.
struct ScaledTarget {
  SharedTargetHandle handle;
  Size size;  // recorded render size; empty when the handle holds nothing

  bool Holds(Size key) const { return key == size && handle.Target() != nullptr; }
  bool Empty() const { return handle.IsEmpty(); }
  void Release() {
    ReleaseSharedTarget(handle);
    size = {};
  }
};

// A parameter of the lean main program with the value it is read at.
struct LeanValue {
  ffglqs::Param* param = nullptr;
  float value = 0.0f;
};

struct FramePipeline {
  PassPrograms programs;
  FxParamRefs params;

  // The lean main program (FXBase::DeclareLeanValue) and its parameters; not built when the effect
  // has none, or when its build failed (the frames then draw with the main program).
  ffglex::ShaderProgram leanMain;
  std::vector<LeanValue> leanValues;

  // The main pass's content tiles, and whether tiles pay (for every pass that can draw by them).
  ContentTilesUnit tiles;
  TileEconomy tileEconomy;
  // As the economy decides; a test seam sets always or never.
  enum class TilePolicy { kEconomy, kAlways, kNever };
  TilePolicy tilePolicy = TilePolicy::kEconomy;

  StabiliserUnit stabiliser;
  FieldsUnit fields;
  HistoryUnit history;
  PreUnit pre;
  StateUnit state;
  DebrisUnit debris;
  PerfLog perf;

  // The main pass's reduced-size target (Render_Scale or very large outputs), scaled up by the
  // blit; one per render size, like the families' targets. Full-size frames do not give it back at
  // once: a host alternating reduced and full renders would re-make it every other frame. It goes
  // when no frame has used it for kIdleSlotFrames frames.
  SizeSlots<ScaledTarget> scaled;

  // Frames drawn by this pipeline; the slots' clock.
  std::uint64_t frameNumber = 0;

  // Frees the per-size targets of every family that no frame has used for a while.
  void ReleaseIdle(std::uint64_t frame) {
    stabiliser.ReleaseIdle(frame);
    fields.ReleaseIdle(frame);
    history.ReleaseIdle(frame);
    pre.ReleaseIdle(frame);
    state.ReleaseIdle(frame);
    scaled.ReleaseIdle(frame);
    tiles.ReleaseIdle(frame);
  }

  // The bar counter advances when the host's bar phase wraps.
  float barCounter = 0.0f;
  float previousBarPhase = 0.0f;
};

}  // namespace qor::fx
