/*
 * Gives GL tests one shared context and brackets each fixture test with error checks. Setup makes
 * the context current and rejects errors left earlier; teardown reports those the test itself
 * left.
 */
#include "tests/support/gl_test.h"

#include "tools/host_emulator/gl_state.h"

namespace qortest {

host_emulator::GlContext* SharedGlContext(std::string* error) {
  // Created once and never destroyed: tearing a context down during static destruction races the
  // driver's own teardown. The static pointer keeps it reachable for leak checkers.
  static std::string failure;
  // The initialiser runs once, so a failed creation is not retried: later callers get null and the
  // stored message.
  static host_emulator::GlContext* context = [] {
    auto created = host_emulator::GlContext::Create(&failure);
    return created.release();
  }();
  if (!context && error) *error = failure;
  return context;
}

::testing::AssertionResult MakeSharedGlContextCurrent() {
  std::string error;
  host_emulator::GlContext* context = SharedGlContext(&error);
  if (!context) return ::testing::AssertionFailure() << "no GL context: " << error;
  if (!context->MakeCurrent())
    return ::testing::AssertionFailure() << "the shared GL context cannot be made current";
  const auto pending = host_emulator::TakeGlErrors();
  if (!pending.empty())
    return ::testing::AssertionFailure() << "an earlier test left GL error " << pending.front();
  return ::testing::AssertionSuccess();
}

void GlTest::SetUp() {
  // A failure returns here with context_ still null, which tells TearDown to skip its GL check.
  ASSERT_TRUE(MakeSharedGlContextCurrent());
  context_ = SharedGlContext();
}

void GlTest::TearDown() {
  if (!context_) return;
  const auto pending = host_emulator::TakeGlErrors();
  EXPECT_TRUE(pending.empty()) << "the test left GL error "
                               << (pending.empty() ? "" : pending.front());
}

std::unique_ptr<host_emulator::PluginHost> LoadPlugin(const std::string& path) {
  std::string error;
  auto host = host_emulator::PluginHost::Load(path, &error);
  // ASSERT macros need a void function, so this records the failure and still returns null for the
  // caller to handle.
  EXPECT_NE(host, nullptr) << error;
  return host;
}

}  // namespace qortest
