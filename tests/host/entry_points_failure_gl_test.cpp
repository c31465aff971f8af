// Runs in a process of its own: the GL entry points are loaded once per process, and a failed
// load is final. A host that creates an instance without a current GL context gets a failure,
// and so does every later creation, even with a context.
#include <gtest/gtest.h>

#include "tests/host/host_test_support.h"
#include "tools/host_emulator/gl_context.h"

namespace {

TEST(EntryPoints, FailureWithoutAContextIsFinal) {
  host_emulator::GlContext::ClearCurrent();
  std::string error;
  // No context, so no GL state to check.
  auto plugin = host_emulator::PluginHost::Load(QOR_PLUGIN_PATH, &error, {false, true});
  ASSERT_NE(plugin, nullptr) << error;
  qor::test::Host host(*plugin);

  ffgl::ViewportRecord viewport{0, 0, 16, 16};
  EXPECT_EQ(host.Call(ffgl::kInstantiateGL, &viewport), ffgl::kFail);

  auto context = host_emulator::GlContext::Create(&error);
  ASSERT_NE(context, nullptr) << error;
  EXPECT_EQ(host.Call(ffgl::kInstantiateGL, &viewport), ffgl::kFail) << "no second attempt";
  // Queries without GL still work.
  EXPECT_NE(host.Call(ffgl::kGetNumParameters), ffgl::kFail);
}

}  // namespace
