// A small program the child process tests start, standing in for ffmpeg with behaviours the tests
// can ask for by the first argument:
//   args ARG...         writes every further argument to standard output, each ended by a zero byte
//   bytes N             writes N bytes (byte i = i * 7 mod 251) to standard output
//   count               reads standard input to its end, then writes "received N bytes" to
//                       standard error
//   fail CODE TEXT...   writes each TEXT as a line to standard error and exits with CODE
//   wait                sleeps until it is killed
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);  // "\n" stays one byte, as on every other system
#endif
  if (argc < 2) return 64;
  const std::string mode = argv[1];
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
    return 0;
  }
  if (mode == "bytes" && argc == 3) {
    const long long n = std::atoll(argv[2]);
    std::vector<unsigned char> block(65536);
    for (long long i = 0; i < n;) {
      size_t k = 0;
      for (; k < block.size() && i < n; ++k, ++i)
        block[k] = static_cast<unsigned char>(i * 7 % 251);
      if (std::fwrite(block.data(), 1, k, stdout) != k) return 1;
    }
    return 0;
  }
  if (mode == "count") {
    long long total = 0;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
      total += static_cast<long long>(n);
    std::fprintf(stderr, "received %lld bytes\n", total);
    return 0;
  }
  if (mode == "fail" && argc >= 3) {
    for (int i = 3; i < argc; ++i) std::fprintf(stderr, "%s\n", argv[i]);
    return std::atoi(argv[2]);
  }
  if (mode == "wait") {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return 64;
}
