// A process of the sanitizer build whose dynamic TLS block starts 16 bytes into a page must end
// with a clean leak check. The sanitizer runtime, when it records such blocks, takes one that
// starts there for an old glibc's block with a header and reads its bounds from the 16 bytes
// before it (on glibc 2.36 the sanitizer's own chunk header), and LeakSanitizer's tracer dies
// scanning that range at exit. The tests' environment turns the record off (see the top-level
// CMakeLists.txt); this program puts a block exactly there and exits 0 when nothing went wrong.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto slot = reinterpret_cast<long* (*)()>(dlsym(library, "QorDynamicTlsSlot"));
  if (!slot) {
    std::fprintf(stderr, "no QorDynamicTlsSlot\n");
    return 2;
  }
  // The block is small, so it comes from the allocator's smallest size class, whose chunks follow
  // one another: take chunks until the next one starts a page. Its address as the program sees it
  // is then 16 bytes into that page, past the chunk's header.
  std::vector<void*> taken;
  taken.reserve(1 << 16);
  bool steered = false;
  for (int i = 0; i < (1 << 16) && !steered; ++i) {
    void* p = std::malloc(16);
    taken.push_back(p);
    steered = reinterpret_cast<std::uintptr_t>(p) % 4096 == 4096 - 16;
  }
  long* value = slot();
  *value = 1;
  const unsigned offset = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(value) % 4096);
  for (void* p : taken) std::free(p);
  std::printf("dynamic TLS block at %p, %u bytes into its page\n", static_cast<void*>(value),
              offset);
  // Only a block that landed where the guess goes wrong tests anything.
  if (offset != 16) {
    std::fprintf(stderr, "the block did not land 16 bytes into a page; the case was not made\n");
    return 1;
  }
  return 0;
}
