#!/usr/bin/env bash
# The whole test suite, from a fresh clone: installs what is missing, then builds and runs every
# test twice, in the normal build (which also cross-builds the Windows DLL and tests it under
# wine) and in the sanitizer build (AddressSanitizer and UndefinedBehaviorSanitizer), then builds
# the two-thread test alone with ThreadSanitizer (build-tsan/: that test and what it links) and
# runs it. Exits non-zero when anything fails to install, build or pass.
#
#   tools/test.sh                    build folders: build/ and build-asan/ in the source tree
#
# Environment: QOR_JOBS (default 2) parallel build and test jobs; QOR_SKIP_SANITIZE=1 runs the
# normal build only (a quicker local check; CI always runs both).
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
  (cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 900) 2>&1 | tee "$out" |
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
  log "$name: $((total - bad - skips)) of $total passed, $skips skipped, in $((SECONDS - t0)) s"
}

run_suite normal "$here/build"
if [[ "${QOR_SKIP_SANITIZE:-0}" != 1 ]]; then
  run_suite sanitize "$here/build-asan" -DQOR_SANITIZE=ON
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
