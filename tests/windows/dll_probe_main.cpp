// The Windows half of the DLL comparison: runs the fixed host session on QorEmberlattix.dll and
// writes the report for the Linux side to compare with its own run of the same session.
//   qor_dll_probe.exe <report file>
#include <cstdio>
#include <string>

#include "tests/windows/dll_probe.h"
#include "tests/windows/windows_paths.h"
#include "tools/host_emulator/gl_context.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qor_dll_probe <report file>\n");
    return 2;
  }
  std::string error;
  auto context = host_emulator::GlContext::Create(&error);
  if (!context) {
    std::fprintf(stderr, "qor_dll_probe: %s\n", error.c_str());
    return 1;
  }
  std::printf("qor_dll_probe: %s\n", context->Description().c_str());
  qortest::ProbeReport report;
  if (!qortest::RunProbe(qortest::PluginDllPath(), &report, &error)) {
    std::fprintf(stderr, "qor_dll_probe: %s\n", error.c_str());
    return 1;
  }
  const std::string path = qortest::WindowsPath(argv[1]);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "qor_dll_probe: cannot write %s\n", path.c_str());
    return 1;
  }
  const std::string text = qortest::SerializeProbeReport(report);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "qor_dll_probe: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
