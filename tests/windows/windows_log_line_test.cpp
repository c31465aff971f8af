// Shader diagnostics on Windows: one line to standard output, as on Linux, and the same text
// with its line break, in one message, to the debugger channel, where Windows developers look
// first.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/gl/shader_program.h"
#include "platform/platform.h"
#include "tools/host_emulator/gl_context.h"

namespace {

std::vector<std::string> gDebugTexts;
LONG CALLBACK CatchDebugPrint(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  if (r->ExceptionCode == DBG_PRINTEXCEPTION_C && r->NumberParameters >= 2)
    gDebugTexts.emplace_back(reinterpret_cast<const char*>(r->ExceptionInformation[1]));
  return EXCEPTION_CONTINUE_SEARCH;
}

TEST(ShaderDiagnostics, FragmentErrorGoesToStandardOutputAndTheDebugger) {
  std::string error;
  auto context = host_emulator::GlContext::Create(&error);
  ASSERT_TRUE(context) << error;
  ASSERT_TRUE(qor::platform::LoadGLEntryPoints());

  const char* vertex =
      "#version 410 core\nlayout(location = 0) in vec4 vPosition;\n"
      "void main() { gl_Position = vPosition; }\n";
  const char* brokenFragment =
      "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = vec4(1.0) }\n";
  void* handler = AddVectoredExceptionHandler(1, CatchDebugPrint);
  ASSERT_NE(handler, nullptr);
  gDebugTexts.clear();
  ffglex::ShaderProgram program;
  ::testing::internal::CaptureStdout();
  const bool compiled = program.Compile(vertex, brokenFragment);
  const std::string output = ::testing::internal::GetCapturedStdout();
  RemoveVectoredExceptionHandler(handler);

  EXPECT_FALSE(compiled);
  EXPECT_FALSE(program.IsReady());
  const std::string prefix = "Fragment Shader error: ";
  ASSERT_EQ(output.rfind(prefix, 0), 0u) << output;
  // One line: the text and one break (stdout is in text mode on Windows, so "\r\n" on disk).
  std::string line = output;
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
    line.erase(line.size() - 2);
  else if (!line.empty() && line.back() == '\n')
    line.pop_back();
  else
    ADD_FAILURE() << "no line break: " << output;
  EXPECT_EQ(line.find('\n'), std::string::npos) << output;
  EXPECT_GT(line.size(), prefix.size()) << "the GL log is missing";

  // The debugger receives the same text with its break, in one message (one entry in its view).
  ASSERT_EQ(gDebugTexts.size(), 1u);
  EXPECT_EQ(gDebugTexts[0], line + "\n");
  program.Release();
}

}  // namespace
