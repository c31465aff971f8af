// LoadLibrary version of the plugin loader: a Windows host loads the DLL from its plugin folder
// and reaches it only through GetProcAddress.
#include <windows.h>

#include "tools/host_emulator/plugin_module.h"
#include "tools/host_emulator/windows_text.h"

namespace host_emulator {

namespace {

// Paths reach the host as UTF-8; the loader wants UTF-16 with backslashes (forward slashes
// disable the altered search path below).
std::wstring WidePath(const std::string& path) {
  std::wstring wide = Widen(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

template <typename Function>
Function Export(HMODULE module, const char* name) {
  FARPROC proc = GetProcAddress(module, name);
  // FARPROC is a generic function pointer; going through void(*)() keeps the cast explicit.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  const std::wstring widePath = WidePath(path);
  // With a full path, the plugin's own folder is searched first for DLLs it depends on, as hosts
  // load plugins; no error dialog box may block a headless run.
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = widePath.empty()
                       ? nullptr
                       : LoadLibraryExW(widePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const std::string why = module ? std::string() : LastErrorText();
  SetErrorMode(previousMode);
  if (!module) {
    *error = "cannot load plugin " + path + ": " + why;
    return nullptr;
  }
  auto plugMain = Export<ffgl::PlugMainFunction>(module, "plugMain");
  if (!plugMain) {
    *error = path + " is not an FFGL plugin: it exports no plugMain";
    FreeLibrary(module);
    return nullptr;
  }
  std::unique_ptr<PluginModule> result(new PluginModule());
  result->handle_ = module;
  result->plugMain_ = plugMain;
  result->setLogCallback_ = Export<ffgl::SetLogCallbackFunction>(module, "SetLogCallback");
  result->path_ = path;
  return result;
}

PluginModule::~PluginModule() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

}  // namespace host_emulator
