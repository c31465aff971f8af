// dladdr names the object file a code address belongs to (glibc and macOS both have it).
#include <dlfcn.h>

#include "tools/frei0r/host_time.h"

namespace qor::frei0r {

std::string ModuleContaining(const void* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

}  // namespace qor::frei0r
