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

#ifdef QOR_PLUGIN_PATH
// The QorEmberlattix module of this build.
inline std::string BuiltPluginPath() { return QOR_PLUGIN_PATH; }
#endif

}  // namespace qortest
