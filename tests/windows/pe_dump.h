// What a Windows DLL offers a host and needs from the system: its format and DLL flag and the
// DLLs it imports, as `objdump -p` reports them, and its exported names, read from the export
// table by the validator's reader. The DLL's binary interface to a host is exactly these lists,
// so the tests judge them.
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

// Parses the text of `objdump -p`: everything but the exports, which it leaves empty.
PeDump ParsePeDump(const std::string& objdumpText);

// The whole record of a DLL file: objdump's listing and the file's own export table. Empty
// format and a message in *error when either cannot be read.
PeDump ReadPeDump(const std::string& objdump, const std::string& file, std::string* error);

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
