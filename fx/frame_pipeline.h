// The pass families of an FXBase instance and what they share: the framework's programs, the
// cached parameter references, the reduced-render target and the bar clock. FXBase keeps one
// behind a pointer, so that its public header carries only what an effect needs.
#pragma once

#include "fx/debris/debris_unit.h"
#include "fx/fields/fields_unit.h"
#include "fx/frame.h"
#include "fx/memory/history_unit.h"
#include "fx/memory/pre_unit.h"
#include "fx/memory/state_unit.h"
#include "fx/pass_programs.h"
#include "fx/perf/perf_log.h"
#include "fx/shared_target_pool.h"
#include "fx/stabiliser/stabiliser_unit.h"

namespace qor::fx {

struct FramePipeline {
  PassPrograms programs;
  FxParamRefs params;

  StabiliserUnit stabiliser;
  FieldsUnit fields;
  HistoryUnit history;
  PreUnit pre;
  StateUnit state;
  DebrisUnit debris;
  PerfLog perf;

  // The main pass's reduced-size target (Render_Scale or very large outputs), scaled up by the
  // blit.
  SharedTargetHandle scaled;
  Size scaledSize;

  // The bar counter advances when the host's bar phase wraps.
  float barCounter = 0.0f;
  float previousBarPhase = 0.0f;
};

}  // namespace qor::fx
