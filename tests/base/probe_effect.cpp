/*
 * Declares the probe's parameters and fragment body in its constructor, and registers a factory
 * for it while the module's static objects are initialised, so that loading the module is enough
 * to make the effect known.
 */
#include "tests/base/probe_effect.h"

#include <memory>

#include "embedded/probe_effect.h"
#include "host/plugin_info.h"

namespace qor::test {

ProbeEffect::ProbeEffect() {
  using namespace ffglqs;
  // Indexes follow declaration order and a colour group takes one per channel, so this order must
  // match ProbeParam: Tint takes 2 to 4, Glow 5 to 8, Flag 9.
  DeclareRangeParam(std::make_shared<ParamRange>("Level", 1.5f, ParamRange::Range{0.0f, 2.0f}));
  DeclareOptionParam(std::make_shared<ParamOption>(
      "Mode", std::vector<ParamOption::Option>{{"Pass", 0.0f}, {"Probe", 1.0f}}, 0));
  DeclareRgbColorParams("Tint");
  DeclareHsbaColorParams("Glow");
  DeclareParam(std::make_shared<ParamBool>("Flag"));
  DeclareParam(std::make_shared<ParamTrigger>("Kick"));
  DeclareParam(std::make_shared<ParamEvent>("Flash"));
  DeclareRangeParam(std::make_shared<ParamRange>("Steps", 3, ParamRange::Range{0.0f, 8.0f}));
  DeclareParam(std::make_shared<ParamText>("Caption", "probe"));
  DeclareFFTParam(std::make_shared<ParamFFT>("Spectrum", 4));
  SetFragmentSource(embedded::probe_effect);
}

namespace {
ffgl::Answer MakeProbe(CFFGLPlugin** instance) {
  *instance = new ProbeEffect();
  return ffgl::kSuccess;
}
const bool gRegistered =
    qor::host::RegisterPlugin(&MakeProbe, "QbT1", "Qor Base Probe", "", "", 1, 0);
}  // namespace

}  // namespace qor::test
