/*
 * Collects what a Windows DLL exports and imports and judges whether a host could load it as a
 * plugin. The objdump text is scanned line by line for format, DLL flag and import names, while
 * the export names come from a separate reader of the file. Both sources must succeed, or the
 * record comes back empty. The judgement works on the finished record alone, so it can be tested
 * without a DLL.
 */
#include "tests/windows/pe_dump.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "tools/emberlattix/module/module_exports.h"

namespace qortest {

namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative char values.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Text of nothing but blanks gives an empty string, which the parser relies on to see the end of
// the flag list.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

PeDump ParsePeDump(const std::string& text) {
  PeDump dump;
  std::istringstream in(text);
  std::string line;
  bool inCharacteristics = false;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    // Keeps the first match only; 12 is the length of the searched text.
    if (const auto at = line.find("file format "); at != std::string::npos && dump.format.empty())
      dump.format = Trim(line.substr(at + 12));
    // objdump lists the image flags under "Characteristics 0x...", one per line, up to a blank.
    if (StartsWith(t, "Characteristics")) {
      inCharacteristics = true;
      continue;
    }
    if (inCharacteristics) {
      // A blank line closes the list, so the word DLL on a line of its own elsewhere does not set
      // the flag.
      if (t.empty()) inCharacteristics = false;
      if (t == "DLL") dump.isDll = true;
    }
    if (StartsWith(t, "DLL Name:")) dump.importedDlls.push_back(Trim(t.substr(9)));
  }
  return dump;
}

PeDump ReadPeDump(const std::string& objdump, const std::string& file, std::string* error) {
  const std::string text = RunObjdump(objdump, file, error);
  if (text.empty()) return {};
  const auto exports = qor::cli::ReadModuleExports(file, error);
  if (!exports) return {};
  PeDump dump = ParsePeDump(text);
  dump.exports = exports->names;
  return dump;
}

std::string RunObjdump(const std::string& objdump, const std::string& file, std::string* error) {
  // Error output is merged into the text so that the failure message below can quote it.
  const std::string command = "'" + objdump + "' -p '" + file + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (error) *error = "cannot run " + command;
    return {};
  }
  std::string text;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
  // The exit status is known only after the pipe is closed; output from a failed run is dropped,
  // even if some was read.
  const int status = pclose(pipe);
  if (status != 0) {
    if (error) *error = command + " failed: " + text;
    return {};
  }
  return text;
}

bool IsSystemDll(const std::string& dllName) {
  static const std::set<std::string> kSystem = {"kernel32.dll", "user32.dll", "gdi32.dll",
                                                "opengl32.dll", "msvcrt.dll", "ucrtbase.dll"};
  const std::string name = Lower(dllName);
  return kSystem.count(name) > 0 || StartsWith(name, "api-ms-win-crt-");
}

std::vector<std::string> PluginDllProblems(const PeDump& dump) {
  std::vector<std::string> problems;
  if (dump.format != "pei-x86-64") problems.push_back("not a 64-bit Windows image: " + dump.format);
  if (!dump.isDll) problems.push_back("not marked as a DLL");
  // Sorted copy, so table order does not matter; capital S sorts before small p. Comparing whole
  // vectors also catches extra or repeated names.
  std::vector<std::string> exports = dump.exports;
  std::sort(exports.begin(), exports.end());
  if (exports != std::vector<std::string>{"SetLogCallback", "plugMain"}) {
    std::string list;
    for (const auto& e : dump.exports) list += (list.empty() ? "" : ", ") + e;
    problems.push_back("exports must be exactly plugMain and SetLogCallback, found: " + list);
  }
  bool kernel32 = false;
  for (const auto& dll : dump.importedDlls) {
    const std::string name = Lower(dll);
    if (name == "kernel32.dll") kernel32 = true;
    // Tested before the general check, so this DLL gets one specific message instead of the
    // general one.
    if (name == "shell32.dll")
      problems.push_back("imports SHELL32.dll (it must be looked up at run time)");
    else if (!IsSystemDll(dll))
      problems.push_back("imports " + dll + ", which a plain Windows does not have");
  }
  // An empty import list would pass the loop without complaint, so a missing kernel32 is treated
  // as a failed reading.
  if (!kernel32) problems.push_back("no KERNEL32.dll import: the import table was not read");
  return problems;
}

}  // namespace qortest
