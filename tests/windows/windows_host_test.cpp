// The Windows build of the host emulator under wine: the WGL 4.1 core context and the
// LoadLibrary plugin loader, on which every other Windows test stands.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/windows/windows_paths.h"
#include "tools/host_emulator/gl_context.h"
#include "tools/host_emulator/plugin_host.h"
#include "tools/host_emulator/plugin_module.h"

namespace {

// Checks the two things the Windows host emulator rests on: a GL context that can render and read
// back, and a loader that accepts the plugin DLL and explains its refusals. The context tests
// issue GL calls straight after Create, so they rely on it leaving the new context current with
// its entry points loaded. The tests of loading alone need no context. The last test joins both
// halves, keeping one context alive while the DLL is loaded, used and unloaded three times.
TEST(WglContext, IsAnOpenGL41CoreContext) {
  std::string error;
  auto context = host_emulator::GlContext::Create(&error);
  ASSERT_TRUE(context) << error;
  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  // Major decides first, so 4.1, 4.6 and 5.0 pass while 3.3 and 4.0 fail.
  EXPECT_TRUE(major > 4 || (major == 4 && minor >= 1)) << context->Description();
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT) << context->Description();
  // Core profile: the fixed-function matrix stack is gone.
  while (glGetError() != GL_NO_ERROR) {
  }
  // GL keeps an error until it is read; the loop above empties the queue so that the code checked
  // next can only come from this call.
  glMatrixMode(GL_MODELVIEW);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
  std::printf("[ context  ] %s\n", context->Description().c_str());
}

TEST(WglContext, RendersIntoAFramebufferAndReadsFloatsBack) {
  std::string error;
  auto context = host_emulator::GlContext::Create(&error);
  ASSERT_TRUE(context) << error;
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // A null pointer allocates storage without filling it. The float format matters: eight-bit
  // channels would round 0.25 to 64/255, about 0.251, and fail the exact comparison below.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 8, 4, 0, GL_RGBA, GL_FLOAT, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glViewport(0, 0, 8, 4);
  // Four different values show up swapped channels, and each is a sum of powers of two, so a float
  // holds it exactly.
  glClearColor(0.25f, 0.5f, 0.125f, 0.75f);
  glClear(GL_COLOR_BUFFER_BIT);
  float pixels[8 * 4 * 4] = {};
  glReadPixels(0, 0, 8, 4, GL_RGBA, GL_FLOAT, pixels);
  for (int i = 0; i < 8 * 4; ++i) {
    ASSERT_FLOAT_EQ(pixels[4 * i + 0], 0.25f);
    ASSERT_FLOAT_EQ(pixels[4 * i + 1], 0.5f);
    ASSERT_FLOAT_EQ(pixels[4 * i + 2], 0.125f);
    ASSERT_FLOAT_EQ(pixels[4 * i + 3], 0.75f);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(PluginModule, LoadsTheDllAndFindsBothExports) {
  std::string error;
  auto module = host_emulator::PluginModule::Load(qortest::PluginDllPath(), &error);
  ASSERT_TRUE(module) << error;
  EXPECT_NE(module->SetLogCallback(), nullptr);
  // GetModuleHandleW finds modules that are already loaded and loads nothing itself, so this must
  // run while the module object is alive. It also expects this file name from a DLL named by
  // QOR_PLUGIN.
  EXPECT_NE(GetModuleHandleW(L"QorEmberlattix.dll"), nullptr);
}

TEST(PluginModule, AcceptsForwardSlashes) {
  std::string path = qortest::PluginDllPath();
  for (char& c : path)
    if (c == '\\') c = '/';
  std::string error;
  EXPECT_TRUE(host_emulator::PluginModule::Load(path, &error)) << error;
}

TEST(PluginModule, ExplainsAMissingFile) {
  std::string error;
  // The suffix goes on the real path, so the folder exists and just the file is missing.
  const std::string path = qortest::PluginDllPath() + ".missing";
  EXPECT_FALSE(host_emulator::PluginModule::Load(path, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
}

TEST(PluginModule, RefusesADllWithoutPlugMain) {
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  char narrow[MAX_PATH * 3] = {};
  // Length -1 converts the terminating zero too. One UTF-16 unit needs at most three UTF-8 bytes,
  // hence the size of the buffer.
  WideCharToMultiByte(CP_UTF8, 0, system, -1, narrow, sizeof narrow, nullptr, nullptr);
  std::string error;
  // A system library that does load, so the refusal comes from the absent export and not from a
  // missing file.
  EXPECT_FALSE(host_emulator::PluginModule::Load(std::string(narrow) + "\\version.dll", &error));
  EXPECT_NE(error.find("exports no plugMain"), std::string::npos) << error;
}

// Hosts rescan their plugin folders and unload what they do not use, then load it again when a
// VJ picks the effect: each load starts the DLL's process-wide state afresh (GLEW included).
TEST(PluginModule, SurvivesLoadInstanceUnloadCycles) {
  std::string error;
  auto context = host_emulator::GlContext::Create(&error);
  ASSERT_TRUE(context) << error;
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    auto host = host_emulator::PluginHost::Load(qortest::PluginDllPath(), &error);
    ASSERT_TRUE(host) << error;
    host_emulator::PluginIdentity identity;
    ASSERT_TRUE(host->ReadIdentity(&identity)) << host->LastError();
    EXPECT_EQ(identity.name, "Qor Emberlattix");
    EXPECT_EQ(identity.uniqueId, "K3T8");
    const ffgl::InstanceHandle first = host->CreateInstance(32, 18);
    const ffgl::InstanceHandle second = host->CreateInstance(20, 20);
    ASSERT_NE(first, 0u) << host->LastError();
    ASSERT_NE(second, 0u) << host->LastError();
    EXPECT_TRUE(host->DestroyAllInstances()) << host->LastError();
    // The streamed operand is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(host->StateReports().empty()) << host->StateReports().front();
    // Dropping the host must come before the module check below; the context outlives it and
    // serves the next cycle.
    host.reset();
    // Nothing else holds the DLL: the unload really happened.
    EXPECT_EQ(GetModuleHandleW(L"QorEmberlattix.dll"), nullptr);
  }
}

}  // namespace
