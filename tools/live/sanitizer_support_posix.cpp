#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

#include "tools/host_emulator/address_sanitizer.h"
#include "tools/live/sanitizer_support.h"

namespace qor::live {

void KeepLoadedLibrariesForLeakChecks() {
#if defined(QOR_ADDRESS_SANITIZER)
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && info->dlpi_name[0] != '\0')
          static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        return 0;
      },
      &names);
  // RTLD_NOLOAD loads nothing new: it only marks what is loaded already as never to be unloaded.
  for (const auto& name : names) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

}  // namespace qor::live
