// Shared support for tests that need OpenGL: one headless GL context per test process (llvmpipe
// compiles shaders slowly, so programs cached in one context serve every test), a fixture that
// makes it current, and loading of the plugin under test through the host emulator.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/host_emulator/gl_context.h"
#include "tools/host_emulator/plugin_host.h"

namespace qortest {

// The process's shared GL 4.1 core context, created on first use and kept (reachable) until the
// process ends. Null and a message in *error when the machine cannot give one.
host_emulator::GlContext* SharedGlContext(std::string* error = nullptr);

// Makes the shared context current and checks that no GL error is pending from an earlier test.
// The failure says which of the three went wrong.
::testing::AssertionResult MakeSharedGlContextCurrent();

// The same for tests written as plain TEST cases: fails (and leaves) the calling test when the
// shared context cannot be made current.
#define QOR_REQUIRE_GL() ASSERT_TRUE(::qortest::MakeSharedGlContextCurrent())

// Fixture for GL tests: makes the shared context current (the test fails when there is none) and
// checks after the test that no GL error was left pending.
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  host_emulator::GlContext* context_ = nullptr;
};

// Loads a plugin module into a new host emulator with the GL state check on. Adds a test failure
// and answers null when it cannot be loaded.
std::unique_ptr<host_emulator::PluginHost> LoadPlugin(const std::string& path);

// Fixture for a suite whose cases drive one plugin module through plugMain and need no fresh
// module each: the module is loaded once for the suite's process (SetUpTestSuite) and unloaded
// after its last case, instead of each case paying for the load and the plugin's initialisation
// again. Each case starts with the host's checks as loading left them (no state report pending,
// the GL state check on, a clean host state) and ends with every instance it left destroyed.
// `ModulePath` names the module. A suite that needs a fresh prototype or fresh counters per case
// loads its own module per case instead.
template <std::string (*ModulePath)()>
class SharedPluginTest : public GlTest {
 public:
  static void SetUpTestSuite() {
    if (shared_ || !MakeSharedGlContextCurrent()) return;
    std::string error;
    shared_ = host_emulator::PluginHost::Load(ModulePath(), &error);
    if (!shared_) loadError_ = error;
  }
  static void TearDownTestSuite() {
    // Instances hold GL objects: they go with the context current, the module after them.
    if (shared_ && MakeSharedGlContextCurrent()) shared_->DestroyAllInstances();
    shared_.reset();
  }

 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(shared_, nullptr) << "the suite could not load " << ModulePath() << ": "
                                << loadError_;
    shared_->ClearStateReports();
    shared_->LeaveStateDirty({});
    shared_->SetGlStateCheck(true);
  }
  void TearDown() override {
    if (shared_ && context_ != nullptr) {
      EXPECT_TRUE(shared_->DestroyAllInstances()) << shared_->LastError();
    }
    GlTest::TearDown();
  }
  // The suite's module; valid from SetUp to TearDown of a case that was not stopped in SetUp.
  host_emulator::PluginHost& SharedPlugin() const { return *shared_; }

 private:
  static inline std::unique_ptr<host_emulator::PluginHost> shared_;
  static inline std::string loadError_;
};

#ifdef QOR_PLUGIN_PATH
// The QorEmberlattix module of this build.
inline std::string BuiltPluginPath() { return QOR_PLUGIN_PATH; }
#endif

}  // namespace qortest
