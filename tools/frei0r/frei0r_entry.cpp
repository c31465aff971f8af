// The frei0r entry points of the module. Only these leave it (frei0r_exports.map); the plugin
// core inside keeps its own plugMain to itself.
// The header declares the functions without C linkage for C++.
extern "C" {
#include <frei0r.h>
}

#include <exception>
#include <new>
#include <string>

#include "tools/frei0r/effect_core.h"
#include "tools/frei0r/filter_instance.h"
#include "tools/frei0r/host_time.h"
#include "tools/frei0r/module_log.h"

#define QOR_FREI0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using qor::frei0r::EffectCore;
using qor::frei0r::FilterInstance;

// The name frei0r applications list the effect by. GStreamer makes its element name from it
// (frei0r-filter-emberlattix); ffmpeg and MLT go by the file name, emberlattix.so.
constexpr const char* kName = "Emberlattix";

// An instance together with the unit of its application's clock, found at its first frame.
struct Handle {
  FilterInstance instance;
  double secondsPerUnit = 0.0;  // 0: not known yet
  Handle(EffectCore& core, unsigned width, unsigned height) : instance(core, width, height) {}
};

// No exception may reach the application, which is C: an allocation that fails inside a call is
// logged and the call does nothing more.
template <typename F>
void Guarded(const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    qor::frei0r::LogOnce(std::string(what) + " failed: " + e.what());
  } catch (...) {
    qor::frei0r::LogOnce(std::string(what) + " failed");
  }
}

void Update(f0r_instance_t instance, double time, const std::uint32_t* in, std::uint32_t* out,
            const void* caller) {
  auto* handle = static_cast<Handle*>(instance);
  if (!handle) return;
  Guarded("a frame", [&] {
    if (handle->secondsPerUnit == 0.0)
      handle->secondsPerUnit =
          qor::frei0r::SecondsPerTimeUnit(qor::frei0r::ModuleContaining(caller));
    handle->instance.Update(time, handle->secondsPerUnit, in, out);
  });
}

}  // namespace

QOR_FREI0R_EXPORT int f0r_init() {
  // An effect that cannot start (said in the log) still loads, with no parameters, and passes
  // frames through: the application carries on.
  Guarded("starting the effect", [] { EffectCore::Get(); });
  return 1;
}

// The core stays for the life of the process (see effect_core.h); nothing to undo.
QOR_FREI0R_EXPORT void f0r_deinit() {}

QOR_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (!info) return;
  info->name = kName;
  info->author = "Qor";
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = 1;
  info->minor_version = 0;
  info->num_params = static_cast<int>(EffectCore::Get().Parameters().size());
  info->explanation =
      "Qor Emberlattix: sets the bright parts of the picture on fire. Drawn with OpenGL 4.1 in a "
      "private headless context (on the GPU where there is one). The picture stays on top of "
      "its own fire: on opaque video lower Source to see the flames";
}

QOR_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
  if (!info) return;
  const auto& parameters = EffectCore::Get().Parameters();
  if (index < 0 || static_cast<size_t>(index) >= parameters.size()) return;
  const auto& p = parameters[static_cast<size_t>(index)];
  info->name = p.name.c_str();
  info->explanation = p.explanation.c_str();
  switch (p.kind) {
    case qor::frei0r::ValueKind::kDouble:
      info->type = F0R_PARAM_DOUBLE;
      break;
    case qor::frei0r::ValueKind::kBool:
      info->type = F0R_PARAM_BOOL;
      break;
    case qor::frei0r::ValueKind::kString:
      info->type = F0R_PARAM_STRING;
      break;
  }
}

QOR_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  // frei0r asks for multiples of 8 up to 2048; applications pass any size and the effect takes
  // any size GL takes. Only an empty picture is refused.
  if (width == 0 || height == 0 || width > 65536 || height > 65536) {
    qor::frei0r::LogOnce("refused an instance of " + std::to_string(width) + "x" +
                         std::to_string(height));
    return nullptr;
  }
  // frei0r's header asks for sides that are multiples of 8. ffmpeg (5.1, measured) hands a frei0r
  // filter frames whose rows are padded whenever the width is not a multiple of 16, and every
  // row after the first then starts a little further along: the picture shears. The module
  // cannot see the padding (frei0r passes no row length), so it says once what the header asks.
  if (width % 8 != 0)
    qor::frei0r::LogOnce(
        "the picture is " + std::to_string(width) +
        " pixels wide, and frei0r asks for a multiple of 8: ffmpeg then passes padded rows and "
        "the picture shears (ffmpeg wants a multiple of 16); pad the width before the filter, "
        "e.g. pad=ceil(iw/16)*16:ih,frei0r=...,crop=" +
        std::to_string(width) + ":ih:0:0");
  Handle* handle = nullptr;
  Guarded("making an instance", [&] { handle = new Handle(EffectCore::Get(), width, height); });
  return handle;
}

QOR_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
  delete static_cast<Handle*>(instance);
}

QOR_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  if (instance)
    Guarded("setting a parameter",
            [&] { static_cast<Handle*>(instance)->instance.SetValue(index, param); });
}

QOR_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  if (instance) static_cast<Handle*>(instance)->instance.GetValue(index, param);
}

QOR_FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const std::uint32_t* in,
                                  std::uint32_t* out) {
  Update(instance, time, in, out, __builtin_return_address(0));
}

QOR_FREI0R_EXPORT void f0r_update2(f0r_instance_t instance, double time, const std::uint32_t* in1,
                                   const std::uint32_t*, const std::uint32_t*, std::uint32_t* out) {
  Update(instance, time, in1, out, __builtin_return_address(0));
}
