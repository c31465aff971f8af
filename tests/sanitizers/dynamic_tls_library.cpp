// A library with thread-local storage of the general-dynamic kind, as LLVM has inside Mesa's
// llvmpipe: loaded at run time, its block is allocated by glibc with malloc on a thread's first
// use, not placed beside the thread at its start.
extern "C" __attribute__((visibility("default"))) long* QorDynamicTlsSlot() {
  static thread_local long slot[2];
  return slot;
}
