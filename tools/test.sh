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
# The figures it prints count test cases: a GoogleTest program's suites run as one test each
# (its cases in one process), and their cases are counted from the results they write
# (tools/test_results.cmake); every other test counts as one. Each phase says how long it took and
# how much processor time it used, which stays comparable on a busy machine.
#
# It starts with the format check (check_format below). Compiling goes through ccache when it is
# installed (tools/install-deps.sh installs it), so that a machine that built the project before
# compiles only what changed (in another folder, also the files whose compile definitions carry a
# path of the build or source folder); the builds keep line tables only as debug information
# (QOR_LINE_TABLES_ONLY), enough for the sanitizers' reports and quicker to compile and link.
#
# Environment: QOR_JOBS (default 2) parallel build and test jobs; QOR_SKIP_SANITIZE=1 runs the
# normal build only (a quicker local check; CI always runs both and the fuzzer);
# QOR_FUZZ_SECONDS (default 15, kept short so CI on two cores stays well inside its time; a longer
# hunt is e.g. QOR_FUZZ_SECONDS=600) how long the fuzzer runs, 0 leaves it out; CCACHE_DISABLE=1
# compiles everything again.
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

# The format check counts as one test: every C++ file of the tree as the project's .clang-format
# lays it out, so that formatting never shows up as noise in a change. It names the files that
# differ and the command that lays them out.
check_format() {
  if ! command -v clang-format >/dev/null; then
    log "format: clang-format is missing"
    failed=$((failed + 1)); status=1; return
  fi
  local files=() differ=()
  if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git -C "$here" ls-files '*.cpp' '*.h')
  else
    mapfile -t files < <(cd "$here" && find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
  fi
  # One clang-format run for all files; each file that differs is named in its warnings.
  mapfile -t differ < <(cd "$here" && clang-format --dry-run "${files[@]}" 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
  if [[ ${#differ[@]} -eq 0 ]]; then
    passed=$((passed + 1))
    log "format: ${#files[@]} files laid out as .clang-format says"
  else
    printf '  %s\n' "${differ[@]}"
    failed=$((failed + 1)); status=1
    log "format: ${#differ[@]} files differ from .clang-format; lay them out with: clang-format -i FILE..."
  fi
}

# Sets cpu_now to the processor seconds (user + system) of everything this script has started and
# waited for so far. Called directly, never as $(cpu_seconds): a command substitution runs in a
# subshell of its own, whose children's times start again from zero.
cpu_now=0
cpu_seconds() {
  local file
  file="$(mktemp)"
  times >"$file"  # the second line is this shell's children's
  cpu_now="$(awk 'NR == 2 {
         n = 0
         for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] }
         printf "%d\n", n }' "$file")"
  rm -f "$file"
}
# Sets cpu_used to the processor seconds since the cpu_now value given.
cpu_since() {
  cpu_seconds
  cpu_used=$((cpu_now - $1))
}

# Builds share what they compile through ccache: paths inside the clone are hashed relative to
# it and the build folder's own path is left out, so a fresh clone in another folder finds what an
# earlier one compiled. Each build's cache use is logged beside it.
if command -v ccache >/dev/null 2>&1 && [[ "${CCACHE_DISABLE:-}" != 1 ]]; then
  export CCACHE_BASEDIR="$here"
  export CCACHE_NOHASHDIR=1
  use_ccache=1
else
  use_ccache=0
fi
# Options of every build this script configures.
common_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_LINE_TABLES_ONLY=ON)

# build_with_stats <build-folder> <cmake --build arguments...>: builds, logging into
# <build>.build.log, and says how much the compiler cache gave.
build_with_stats() {
  local build="$1"
  shift
  rm -f "$build.ccache.log"
  CCACHE_STATSLOG="$build.ccache.log" cmake --build "$build" -j "$jobs" "$@" >"$build.build.log" 2>&1 ||
    return 1
  if [[ $use_ccache == 1 && -f "$build.ccache.log" ]]; then
    local hits misses
    hits="$(CCACHE_STATSLOG="$build.ccache.log" ccache --show-log-stats -v 2>/dev/null |
            awk '/^ *Hits:/ {print $2; exit}')"
    misses="$(CCACHE_STATSLOG="$build.ccache.log" ccache --show-log-stats -v 2>/dev/null |
              awk '/^ *Misses:/ {print $2; exit}')"
    cache_note=" (ccache: ${hits:-0} hits, ${misses:-0} compiled)"
  else
    cache_note=""
  fi
}

# count_results <name> <build-folder> <ctest output>: adds the cases the run tested to the totals.
count_results() {
  local name="$1" build="$2" out="$3" counts
  counts="$(cmake -DLOG="$out" -DRESULTS="$build/test-results" -P "$here/tools/test_results.cmake" 2>&1)"
  local line
  line="$(grep -E '^counts [0-9]+ [0-9]+ [0-9]+$' <<<"$counts")"
  if [[ -z "$line" ]]; then
    echo "$counts"
    log "$name: the results could not be counted"
    status=1
    failed=$((failed + 1))
    return 1
  fi
  read -r _ run_passed run_failed run_skipped <<<"$line"
  grep -E '^failed ' <<<"$counts" | sed "s/^failed /  $name: failed: /"
  passed=$((passed + run_passed))
  failed=$((failed + run_failed))
  skipped=$((skipped + run_skipped))
  [[ $run_failed -eq 0 ]] || status=1
}

# run_suite <name> <build-folder> <cmake options...>
run_suite() {
  local name="$1" build="$2"
  shift 2
  local t0=$SECONDS c0
  cpu_seconds
  c0=$cpu_now
  log "$name: configuring $build"
  if ! cmake -S "$here" -B "$build" "${common_options[@]}" "$@" >"$build.configure.log" 2>&1; then
    cat "$build.configure.log"
    log "$name: configuring failed"
    status=1
    return
  fi
  log "$name: building"
  if ! build_with_stats "$build"; then
    grep -E -B2 -A12 'error|Error' "$build.build.log" | head -200
    log "$name: building failed (full log: $build.build.log)"
    status=1
    return
  fi
  cpu_since "$c0"
  log "$name: built in $((SECONDS - t0)) s, $cpu_used s of processor time$cache_note; testing"
  local out="$build.ctest.log" t1=$SECONDS c1
  cpu_seconds
  c1=$cpu_now
  # Each suite writes its cases' results there; only this run's may be counted.
  rm -rf "$build/test-results"
  # Every test has the time limit of its tier (tests/CMakeLists.txt).
  (cd "$build" && ctest -j "$jobs" --output-on-failure) 2>&1 | tee "$out" |
    grep -E -v '^ *(Start +[0-9]+:|[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed)'
  local rc=${PIPESTATUS[0]}
  if ! grep -q -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$out"; then
    log "$name: ctest gave no result"
    status=1
    return
  fi
  local before_passed=$passed before_failed=$failed before_skipped=$skipped
  count_results "$name" "$build" "$out"
  [[ $rc -eq 0 ]] || status=1
  # Where the time went, so that a slow run shows its cause in the log.
  log "$name: the slowest tests:"
  grep -E 'Test +#[0-9]+: ' "$out" | sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 s  \1/' |
    sort -n -r | head -8 | sed 's/^/  /'
  cpu_since "$c1"
  log "$name: $((passed - before_passed)) passed, $((failed - before_failed)) failed," \
      "$((skipped - before_skipped)) skipped, tested in $((SECONDS - t1)) s," \
      "$cpu_used s of processor time; $((SECONDS - t0)) s in all"
}

# run_fuzz <build-folder> <seconds>
run_fuzz() {
  local build="$1" seconds="$2" t0=$SECONDS c0
  cpu_seconds
  c0=$cpu_now
  if ! command -v clang++ >/dev/null 2>&1; then
    log "fuzz: clang++ is missing (Debian packages clang, libclang-rt-14-dev)"
    failed=$((failed + 1))
    status=1
    return
  fi
  log "fuzz: configuring $build"
  if ! CC=clang CXX=clang++ cmake -S "$here" -B "$build" "${common_options[@]}" \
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
  if ! build_with_stats "$build" --target qor_plugmain_fuzzer; then
    grep -E -B2 -A12 'error|Error' "$build.build.log" | head -200
    log "fuzz: building failed (full log: $build.build.log)"
    failed=$((failed + 1))
    status=1
    return
  fi
  # A fresh corpus each time: the run starts from nothing, as on a fresh clone.
  local corpus="$build/corpus" out="$build.fuzz.log"
  rm -rf "$corpus" && mkdir -p "$corpus"
  cpu_since "$c0"
  log "fuzz: built in $((SECONDS - t0)) s, $cpu_used s of processor time$cache_note;" \
      "fuzzing plugMain for $seconds s"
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

check_format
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
  local build="$here/build-tsan" t0=$SECONDS c0
  cpu_seconds
  c0=$cpu_now
  log "threads: configuring $build"
  if ! cmake -S "$here" -B "$build" "${common_options[@]}" -DQOR_SANITIZE_THREAD=ON \
      "-DQOR_TEST_GROUPS=support;host" >"$build.configure.log" 2>&1; then
    cat "$build.configure.log"
    log "threads: configuring failed"
    status=1
    return
  fi
  if ! build_with_stats "$build" --target host_threads_gl_test; then
    grep -E -B2 -A12 'error|Error' "$build.build.log" | head -200
    log "threads: building failed (full log: $build.build.log)"
    status=1
    return
  fi
  cpu_since "$c0"
  log "threads: built in $((SECONDS - t0)) s, $cpu_used s of processor time$cache_note;" \
      "testing"
  rm -rf "$build/test-results"
  (cd "$build" && ctest -R '/Threads\.' --output-on-failure) >"$build.ctest.log" 2>&1
  local rc=$? before_passed=$passed before_failed=$failed
  count_results threads "$build" "$build.ctest.log"
  if [[ $rc -eq 0 && $failed -eq $before_failed && $passed -gt $before_passed ]]; then
    log "threads: $((passed - before_passed)) passed under ThreadSanitizer, in $((SECONDS - t0)) s"
  else
    cat "$build.ctest.log"
    [[ $failed -gt $before_failed ]] || failed=$((failed + 1))
    status=1
    log "threads: failed under ThreadSanitizer"
  fi
}

if [[ "${QOR_SKIP_SANITIZE:-0}" != 1 ]]; then
  run_thread_check
fi

cpu_seconds
log "finished in $((SECONDS - started)) s, $cpu_now s of processor time"
echo "test: $passed passed, $failed failed, $skipped skipped"
exit $status
