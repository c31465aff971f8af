// Prints the frei0r module's parameters as the Markdown table the README shows, read from the
// built module through its f0r_ functions - the same names and explanations that melt -query and
// gst-inspect-1.0 show - so the README cannot drift from what the applications list. A test
// compares the README's table with this program's output.
//
//   build/frei0r/frei0r_parameter_table [build/frei0r/emberlattix.so]
extern "C" {
#include <frei0r.h>
}

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

template <typename F>
F Function(void* module, const char* name) {
  return reinterpret_cast<F>(dlsym(module, name));
}

// The cell text of a default value.
std::string DefaultText(f0r_instance_t instance, int type, int index,
                        void (*get)(f0r_instance_t, f0r_param_t, int)) {
  char number[32];
  switch (type) {
    case F0R_PARAM_DOUBLE: {
      double v = 0.0;
      get(instance, &v, index);
      std::snprintf(number, sizeof number, "%.3g", v);
      return number;
    }
    case F0R_PARAM_BOOL: {
      double v = 0.0;
      get(instance, &v, index);
      return v >= 0.5 ? "on (y)" : "off (n)";
    }
    case F0R_PARAM_STRING: {
      const char* text = nullptr;
      get(instance, &text, index);
      return text ? text : "";
    }
  }
  return "";
}

// Table cells hold no '|' (it would end the cell).
std::string Cell(std::string text) {
  for (size_t at = 0; (at = text.find('|', at)) != std::string::npos; at += 2)
    text.replace(at, 1, "\\|");
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // By default the module built beside this program.
  std::string path = argc > 1 ? argv[1] : "";
  if (path.empty()) {
    const std::string self = argc > 0 ? argv[0] : "";
    const size_t slash = self.find_last_of('/');
    path = (slash == std::string::npos ? "." : self.substr(0, slash)) + "/emberlattix.so";
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "frei0r_parameter_table: cannot load %s: %s\n", path.c_str(), dlerror());
    return 1;
  }
  const auto init = Function<int (*)()>(module, "f0r_init");
  const auto pluginInfo = Function<void (*)(f0r_plugin_info_t*)>(module, "f0r_get_plugin_info");
  const auto paramInfo = Function<void (*)(f0r_param_info_t*, int)>(module, "f0r_get_param_info");
  const auto construct = Function<f0r_instance_t (*)(unsigned, unsigned)>(module, "f0r_construct");
  const auto destruct = Function<void (*)(f0r_instance_t)>(module, "f0r_destruct");
  const auto get =
      Function<void (*)(f0r_instance_t, f0r_param_t, int)>(module, "f0r_get_param_value");
  if (!init || !pluginInfo || !paramInfo || !construct || !destruct || !get || init() != 1) {
    std::fprintf(stderr, "frei0r_parameter_table: %s is not a usable frei0r module\n",
                 path.c_str());
    return 1;
  }
  f0r_plugin_info_t info{};
  pluginInfo(&info);
  // An instance draws nothing until its first frame: its values are the defaults.
  f0r_instance_t instance = construct(64, 64);
  if (!instance) {
    std::fprintf(stderr, "frei0r_parameter_table: the module made no instance\n");
    return 1;
  }
  std::printf("| # | name | kind | default | what it does |\n|---|---|---|---|---|\n");
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t p{};
    paramInfo(&p, i);
    const char* kind = p.type == F0R_PARAM_DOUBLE   ? "0..1"
                       : p.type == F0R_PARAM_BOOL   ? "boolean"
                       : p.type == F0R_PARAM_STRING ? "choice"
                                                    : "?";
    std::printf("| %d | `%s` | %s | %s | %s |\n", i + 1, p.name ? p.name : "", kind,
                Cell(DefaultText(instance, p.type, i, get)).c_str(),
                Cell(p.explanation ? p.explanation : "").c_str());
  }
  destruct(instance);
  return 0;
}
