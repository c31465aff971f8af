// Reads what `objdump -p` says about a Windows DLL: its format, exported names and imported
// DLLs. The DLL's binary interface to a host is exactly these lists, so the tests judge them.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace qortest {

struct PeDump {
  std::string format;                     // "pei-x86-64" for a 64-bit Windows image
  bool isDll = false;                     // the DLL characteristic is set
  std::vector<std::string> exports;       // exported names, in table order
  std::vector<std::string> importedDlls;  // as written in the import table
};

// Parses the text of `objdump -p`.
PeDump ParsePeDump(const std::string& objdumpText);

// Runs the objdump given (for example x86_64-w64-mingw32-objdump) on a file; empty text and a
// message in *error when it cannot run.
std::string RunObjdump(const std::string& objdump, const std::string& file, std::string* error);

// The import names that every Windows installation provides. Compared case-insensitively;
// "api-ms-win-crt-*" stands for the universal C runtime's API sets.
bool IsSystemDll(const std::string& dllName);

// Problems with a DLL as an FFGL plugin for Windows hosts: exports other than exactly plugMain
// and SetLogCallback, imports of DLLs a plain Windows lacks, a shell32 import, a non-64-bit or
// non-DLL image. Empty when all is well.
std::vector<std::string> PluginDllProblems(const PeDump& dump);

}  // namespace qortest
