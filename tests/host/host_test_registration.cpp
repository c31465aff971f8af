// Registration of the host-interface test plugin. Its factory obeys the process-wide failure
// switch of the test effect, so tests can make prototype and instance creation fail on demand.
#include "host/plugin_info.h"
#include "tests/host/host_test_effect.h"

namespace {

using qor::test::HostTestEffect;

ffgl::Answer MakeInstance(CFFGLPlugin** instance) {
  switch (HostTestEffect::CurrentFailMode()) {
    case qor::test::kFailFactory:
      return ffgl::kFail;
    case qor::test::kFailNullInstance:
      *instance = nullptr;
      return ffgl::kSuccess;
    case qor::test::kFailFactoryLeaks:
      *instance = new HostTestEffect();
      return ffgl::kFail;
    default:
      *instance = new HostTestEffect();
      return ffgl::kSuccess;
  }
}

const bool gRegistered = [] {
  const bool registered = qor::host::RegisterPlugin(
      &MakeInstance, "QhT1", "Qor Host Test Plugin Long", "host test plugin", "about text", 3, 7);
  qor::host::SetPluginHooks(&HostTestEffect::InitialiseHook, &HostTestEffect::DeinitialiseHook);
  return registered;
}();

}  // namespace
