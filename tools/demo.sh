#!/usr/bin/env bash
# The main job, from a fresh clone: installs what is missing, builds the plugin and the emberlattix
# command, and shows the plugin as a host sees it (identity and parameter list, through the
# headless host on Mesa's llvmpipe).
#
#   tools/demo.sh [build-folder]        (default: build)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
jobs="${QOR_JOBS:-2}"

QOR_SKIP_WINDOWS=1 "$here/tools/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target QorEmberlattix emberlattix
echo
"$build/emberlattix" info --plugin "$build/QorEmberlattix.so"
echo
echo "demo: the plugin module is $build/QorEmberlattix.so"
