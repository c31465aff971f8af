/*
 * Loads a frei0r module with the dynamic linker, fills a table of its functions and wraps its
 * parameter calls so that tests can name parameters. Load must succeed before anything else is
 * called, since the wrappers go through the table without checking it.
 */
#include "tests/frei0r/frei0r_api.h"

#include <dlfcn.h>

namespace qortest {
namespace {

template <typename F>
bool Resolve(void* module, const char* name, F* function, std::string* error) {
  *function = reinterpret_cast<F>(dlsym(module, name));
  // Each caller's slot is null after a failed lookup, and the message names the function.
  if (!*function) *error = std::string("the module has no ") + name;
  return *function != nullptr;
}

}  // namespace

std::unique_ptr<Frei0rApi> Frei0rApi::Load(const std::string& path, std::string* error) {
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps the
  // module's symbols from libraries loaded afterwards.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    *error = "cannot load " + path + ": " + (why ? why : "?");
    return nullptr;
  }
  auto api = std::make_unique<Frei0rApi>();
  if (!Resolve(module, "f0r_init", &api->init, error) ||
      !Resolve(module, "f0r_deinit", &api->deinit, error) ||
      !Resolve(module, "f0r_get_plugin_info", &api->getPluginInfo, error) ||
      !Resolve(module, "f0r_get_param_info", &api->getParamInfo, error) ||
      !Resolve(module, "f0r_construct", &api->construct, error) ||
      !Resolve(module, "f0r_destruct", &api->destruct, error) ||
      !Resolve(module, "f0r_set_param_value", &api->setParamValue, error) ||
      !Resolve(module, "f0r_get_param_value", &api->getParamValue, error) ||
      !Resolve(module, "f0r_update", &api->update, error) ||
      !Resolve(module, "f0r_update2", &api->update2, error))
    return nullptr;  // the module stays loaded, like the library the process keeps anyway
  // Runs only once the whole table is filled. Dropping the returned object neither calls
  // f0r_deinit nor unloads the module.
  if (api->init() != 1) {
    *error = "f0r_init did not answer 1";
    return nullptr;
  }
  return api;
}

int Frei0rApi::ParamIndex(const std::string& name) const {
  f0r_plugin_info_t info{};
  getPluginInfo(&info);
  for (int i = 0; i < info.num_params; ++i) {
    // Cleared on each pass, so an entry the module leaves unfilled has a null name and is skipped.
    f0r_param_info_t p{};
    getParamInfo(&p, i);
    if (p.name && name == p.name) return i;
  }
  return -1;
}

void Frei0rApi::SetDouble(f0r_instance_t instance, const std::string& name, double value) const {
  double v = value;
  setParamValue(instance, &v, ParamIndex(name));
}

void Frei0rApi::SetString(f0r_instance_t instance, const std::string& name,
                          const std::string& text) const {
  // A frei0r string parameter is passed as the address of a char pointer, not as the pointer
  // itself.
  const char* t = text.c_str();
  setParamValue(instance, &t, ParamIndex(name));
}

double Frei0rApi::GetDouble(f0r_instance_t instance, const std::string& name) const {
  // Stays -1, outside frei0r's 0 to 1 range for doubles, if the module writes nothing.
  double v = -1.0;
  getParamValue(instance, &v, ParamIndex(name));
  return v;
}

std::string Frei0rApi::GetString(f0r_instance_t instance, const std::string& name) const {
  const char* t = nullptr;
  getParamValue(instance, &t, ParamIndex(name));
  return t ? t : "(null)";
}

}  // namespace qortest
