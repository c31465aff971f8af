// The two exported entry points of a plugin module, with C linkage and no name decoration.
#include "host/plug_main.h"

#if defined(_WIN32)
#define QOR_EXPORT __declspec(dllexport)
#else
#define QOR_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

QOR_EXPORT ffgl::Answer plugMain(std::uint32_t code, std::uint64_t value,
                                 ffgl::InstanceHandle instance) {
  return qor::host::Dispatch(code, value, instance);
}

QOR_EXPORT void SetLogCallback(ffgl::LogCallback callback) {
  qor::host::StoreLogCallback(callback);
}

}  // extern "C"
