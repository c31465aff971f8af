// Runs in a process of its own: the GL entry points are loaded once per process, and a failed
// load is final. A host that creates an instance without a current GL context gets a failure,
// and so does every later creation, even with a context.
#include <gtest/gtest.h>

#include "tests/host/host_test_support.h"

namespace {

TEST(EntryPoints, FailureWithoutAContextIsFinal) {
  std::string error;
  auto module = qor::test::LoadModule(QOR_PLUGIN_PATH, &error);
  ASSERT_NE(module, nullptr) << error;
  qor::test::Host host(*module);
  qorhost::GlContext::ClearCurrent();

  ffgl::ViewportRecord viewport{0, 0, 16, 16};
  EXPECT_EQ(host.Call(ffgl::kInstantiateGL, &viewport), ffgl::kFail);

  auto context = qorhost::GlContext::Create(&error);
  ASSERT_NE(context, nullptr) << error;
  EXPECT_EQ(host.Call(ffgl::kInstantiateGL, &viewport), ffgl::kFail) << "no second attempt";
  // Queries without GL still work.
  EXPECT_NE(host.Call(ffgl::kGetNumParameters), ffgl::kFail);
  EXPECT_EQ(host.Call(ffgl::kDeinitialise), 0u);
}

}  // namespace
