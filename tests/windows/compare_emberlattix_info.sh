#!/usr/bin/env bash
# The emberlattix command built for Windows lists the DLL under wine exactly as the Linux command
# lists the Linux module: same identity, same parameter table, same layout. Only the module path
# line differs by nature and is left out.
#   compare_emberlattix_info.sh <linux emberlattix> <windows emberlattix.exe> <wine runner>
# Exit 77 (skipped) when wine cannot start here.
set -u
linux_cmd="$1" windows_cmd="$2" runner="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$linux_cmd" info >"$work/linux.txt" 2>"$work/linux.err" || {
  echo "the Linux command failed:"; cat "$work/linux.err"; exit 1; }
"$runner" "$windows_cmd" info >"$work/windows.raw" 2>"$work/windows.err"
status=$?
if [[ $status -eq 77 ]]; then cat "$work/windows.err"; exit 77; fi
if [[ $status -ne 0 ]]; then
  echo "the Windows command failed under wine (exit $status):"; cat "$work/windows.raw" "$work/windows.err"
  exit 1
fi
# Windows writes text-mode line ends.
tr -d '\r' <"$work/windows.raw" >"$work/windows.txt"
grep -v '^  module ' "$work/linux.txt" >"$work/linux.cmp"
grep -v '^  module ' "$work/windows.txt" >"$work/windows.cmp"
grep -q '^  module .*QorEmberlattix\.dll$' "$work/windows.txt" || {
  echo "the Windows listing does not name QorEmberlattix.dll:"; cat "$work/windows.txt"; exit 1; }
if ! diff -u "$work/linux.cmp" "$work/windows.cmp"; then
  echo "the Windows listing differs from the Linux one (diff above: - Linux, + Windows)"
  exit 1
fi
[[ -s "$work/linux.cmp" ]] || { echo "empty listing"; exit 1; }
echo "identical listings: $(grep -c . "$work/linux.cmp") lines"
