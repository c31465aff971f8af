#include "tests/support/gl_test.h"

#include "tools/headless/gl_state.h"

namespace qortest {

qorhost::GlContext* SharedGlContext(std::string* error) {
  // Created once and never destroyed: tearing a context down during static destruction races the
  // driver's own teardown. The static pointer keeps it reachable for leak checkers.
  static std::string failure;
  static qorhost::GlContext* context = [] {
    auto created = qorhost::GlContext::Create(&failure);
    return created.release();
  }();
  if (!context && error) *error = failure;
  return context;
}

void GlTest::SetUp() {
  std::string error;
  context_ = SharedGlContext(&error);
  ASSERT_NE(context_, nullptr) << "no GL context: " << error;
  ASSERT_TRUE(context_->MakeCurrent());
  const auto pending = qorhost::TakeGlErrors();
  ASSERT_TRUE(pending.empty()) << "an earlier test left GL error " << pending.front();
}

void GlTest::TearDown() {
  if (!context_) return;
  const auto pending = qorhost::TakeGlErrors();
  EXPECT_TRUE(pending.empty()) << "the test left GL error "
                               << (pending.empty() ? "" : pending.front());
}

std::unique_ptr<qorhost::PluginHost> LoadPlugin(const std::string& path) {
  std::string error;
  auto host = qorhost::PluginHost::Load(path, &error);
  EXPECT_NE(host, nullptr) << error;
  return host;
}

}  // namespace qortest
