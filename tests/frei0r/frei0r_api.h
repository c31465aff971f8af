// The built frei0r module as an application sees it: loaded from its file, reached only through
// its f0r_ functions.
#pragma once

extern "C" {
#include <frei0r.h>
}

#include <memory>
#include <string>

namespace qortest {

struct Frei0rApi {
  int (*init)() = nullptr;
  void (*deinit)() = nullptr;
  void (*getPluginInfo)(f0r_plugin_info_t*) = nullptr;
  void (*getParamInfo)(f0r_param_info_t*, int) = nullptr;
  f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
  void (*destruct)(f0r_instance_t) = nullptr;
  void (*setParamValue)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*getParamValue)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;
  void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*,
                  uint32_t*) = nullptr;

  // Loads the module (kept loaded: it is linked "nodelete" anyway) and calls f0r_init. Null and
  // a message in *error when the file or one of the functions is missing.
  static std::unique_ptr<Frei0rApi> Load(const std::string& path, std::string* error);

  // The index of the parameter called name; -1 when there is none.
  int ParamIndex(const std::string& name) const;
  void SetDouble(f0r_instance_t instance, const std::string& name, double value) const;
  void SetString(f0r_instance_t instance, const std::string& name, const std::string& text) const;
  double GetDouble(f0r_instance_t instance, const std::string& name) const;
  std::string GetString(f0r_instance_t instance, const std::string& name) const;
};

}  // namespace qortest
