#!/usr/bin/env bash
# The whole test suite, from a fresh clone: installs what is missing, then builds and runs every
# test twice, in the normal build (which also cross-builds the Windows DLL and tests it under
# wine) and in the sanitizer build (AddressSanitizer and UndefinedBehaviorSanitizer; the DLL is
# not built again there: it has no sanitizer, so a second wine run would test the same file), then builds
# the two-thread test alone with ThreadSanitizer (build-tsan/: that test and what it links) and
# runs it. Exits non-zero when anything fails to install, build or pass.
#
#   tools/test.sh                    build folders: build/ and build-asan/ in the source tree
#
# Then it builds the libFuzzer target over plugMain (build-fuzz/: clang, AddressSanitizer,
# UndefinedBehaviorSanitizer and coverage of the whole plugin) and runs it for a bounded time on a
# fresh corpus; that run counts as one test.
#
# Environment: QOR_JOBS (default 2) parallel build and test jobs; QOR_SKIP_SANITIZE=1 runs the
# normal build only (a quicker local check; CI always runs both and the fuzzer);
# QOR_FUZZ_SECONDS (default 15, kept short so CI on two cores stays well inside its time; a longer
# hunt is e.g. QOR_FUZZ_SECONDS=600) how long the fuzzer runs, 0 leaves it out.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${QOR_JOBS:-2}"
log() { echo "test: $*"; }

"$here/tools/install-deps.sh" || { log "installing the dependencies failed"; exit 1; }

passed=0
failed=0
skipped=0
status=0
started=$SECONDS

# run_suite <name> <build-folder> <cmake options...>
run_suite() {
  local name="$1" build="$2"
  shift 2
  local t0=$SECONDS
  log "$name: configuring $build"
  if ! cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$build.configure.log" 2>&1; then
    cat "$build.configure.log"
    log "$name: configuring failed"
    status=1
    return
  fi
  log "$name: building"
  if ! cmake --build "$build" -j "$jobs" >"$build.build.log" 2>&1; then
    grep -E -B2 -A12 'error|Error' "$build.build.log" | head -200
    log "$name: building failed (full log: $build.build.log)"
    status=1
    return
  fi
  log "$name: built in $((SECONDS - t0)) s; testing"
  local out="$build.ctest.log"
  # A test that hangs is stopped after 10 minutes (the slowest take about one).
  (cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 600) 2>&1 | tee "$out" |
    grep -E -v '^ *(Start +[0-9]+:|[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed)'
  local rc=${PIPESTATUS[0]}
  # "97% tests passed, 3 tests failed out of 100"
  local line total bad
  line="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -1)"
  if [[ -z "$line" ]]; then
    log "$name: ctest gave no result"
    status=1
    return
  fi
  bad="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
  total="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")"
  # Skipped tests are not failures, and not passes either.
  local skips
  skips="$(grep -c -E 'Test +#[0-9]+: .* Skipped' "$out" || true)"
  passed=$((passed + total - bad - skips))
  failed=$((failed + bad))
  skipped=$((skipped + skips))
  [[ $rc -eq 0 && $bad -eq 0 ]] || status=1
  # Where the time went, so that a slow run shows its cause in the log.
  log "$name: the slowest tests:"
  grep -E 'Test +#[0-9]+: ' "$out" | sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 s  \1/' |
    sort -n -r | head -8 | sed 's/^/  /'
  log "$name: $((total - bad - skips)) of $total passed, $skips skipped, in $((SECONDS - t0)) s"
}

# run_fuzz <build-folder> <seconds>
run_fuzz() {
  local build="$1" seconds="$2" t0=$SECONDS
  if ! command -v clang++ >/dev/null 2>&1; then
    log "fuzz: clang++ is missing (Debian packages clang, libclang-rt-14-dev)"
    failed=$((failed + 1))
    status=1
    return
  fi
  log "fuzz: configuring $build"
  if ! CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQOR_SANITIZE=ON -DQOR_WINDOWS_DLL=OFF -DQOR_TEST_GROUPS=fuzz \
      -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
      >"$build.configure.log" 2>&1; then
    cat "$build.configure.log"
    log "fuzz: configuring failed"
    failed=$((failed + 1))
    status=1
    return
  fi
  log "fuzz: building the fuzzer"
  if ! cmake --build "$build" --target qor_plugmain_fuzzer -j "$jobs" >"$build.build.log" 2>&1; then
    grep -E -B2 -A12 'error|Error' "$build.build.log" | head -200
    log "fuzz: building failed (full log: $build.build.log)"
    failed=$((failed + 1))
    status=1
    return
  fi
  # A fresh corpus each time: the run starts from nothing, as on a fresh clone.
  local corpus="$build/corpus" out="$build.fuzz.log"
  rm -rf "$corpus" && mkdir -p "$corpus"
  log "fuzz: built in $((SECONDS - t0)) s; fuzzing plugMain for $seconds s"
  # Mesa starts no thread of its own (see QOR_TEST_ENVIRONMENT in CMakeLists.txt); an input that
  # fails is written next to the corpus as crash-*, leak-* or timeout-*.
  (cd "$build" && ASAN_OPTIONS=intercept_tls_get_addr=0 LSAN_OPTIONS="suppressions=$here/tools/sanitizers/lsan_suppressions.txt:print_suppressions=0" \
     UBSAN_OPTIONS=print_stacktrace=1 LP_NUM_THREADS=0 MESA_SHADER_CACHE_DISABLE=true \
     ./tests/fuzz/qor_plugmain_fuzzer -max_total_time="$seconds" -max_len=4096 -len_control=0 \
       -timeout=120 -rss_limit_mb=6144 \
       -print_final_stats=1 -artifact_prefix="$build/" "$corpus") >"$out" 2>&1
  local rc=$?
  local runs
  runs="$(grep -E '^stat::number_of_executed_units:' "$out" | awk '{print $2}')"
  if [[ $rc -eq 0 ]]; then
    passed=$((passed + 1))
    log "fuzz: ${runs:-?} inputs in $seconds s, no failure ($((SECONDS - t0)) s in all)"
  else
    tail -60 "$out"
    failed=$((failed + 1))
    status=1
    log "fuzz: the fuzzer found a failing input (exit $rc; log $out, input $build/crash-*)"
  fi
}

run_suite normal "$here/build"
if [[ "${QOR_SKIP_SANITIZE:-0}" != 1 ]]; then
  run_suite sanitize "$here/build-asan" -DQOR_SANITIZE=ON -DQOR_WINDOWS_DLL=OFF
fi
if [[ "${QOR_FUZZ_SECONDS:-15}" != 0 ]]; then
  run_fuzz "$here/build-fuzz" "${QOR_FUZZ_SECONDS:-15}"
fi

# The ThreadSanitizer check: only the host tests are configured, only the two-thread test (with
# the plugin module it loads) is built and run.
run_thread_check() {
  local build="$here/build-tsan" t0=$SECONDS
  log "threads: configuring $build"
  if ! cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_SANITIZE_THREAD=ON \
      "-DQOR_TEST_GROUPS=support;host" >"$build.configure.log" 2>&1; then
    cat "$build.configure.log"
    log "threads: configuring failed"
    status=1
    return
  fi
  if ! cmake --build "$build" -j "$jobs" --target host_threads_gl_test >"$build.build.log" 2>&1; then
    grep -E -B2 -A12 'error|Error' "$build.build.log" | head -200
    log "threads: building failed (full log: $build.build.log)"
    status=1
    return
  fi
  log "threads: built in $((SECONDS - t0)) s; testing"
  if (cd "$build" && ctest -R '^Threads\.' --output-on-failure --timeout 900) >"$build.ctest.log" 2>&1 &&
      grep -q -E '^100% tests passed, 0 tests failed out of [1-9]' "$build.ctest.log"; then
    passed=$((passed + 1))
    log "threads: passed under ThreadSanitizer, in $((SECONDS - t0)) s"
  else
    cat "$build.ctest.log"
    failed=$((failed + 1))
    status=1
    log "threads: failed under ThreadSanitizer"
  fi
}

if [[ "${QOR_SKIP_SANITIZE:-0}" != 1 ]]; then
  run_thread_check
fi

log "finished in $((SECONDS - started)) s"
echo "test: $passed passed, $failed failed, $skipped skipped"
exit $status
