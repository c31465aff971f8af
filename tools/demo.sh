#!/usr/bin/env bash
# The main job, from a fresh clone: installs what is missing, builds the plugin and the emberlattix
# command, and renders the built-in demo picture (keyed text and a travelling disc) through the
# plugin on the host emulator, exactly as a VJ application drives it: three seconds at 1280x720
# and 30 frames per second, into a video (with ffmpeg) plus a few PNG stills, or into PNG frames
# when there is no ffmpeg. Mesa's llvmpipe draws every frame on the CPU, so this takes a while.
#
#   tools/demo.sh [build-folder]        (default: build; the result goes to <build-folder>/demo)
#
# Environment: QOR_JOBS (default 2) parallel build jobs.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
jobs="${QOR_JOBS:-2}"

QOR_SKIP_WINDOWS=1 "$here/tools/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target QorEmberlattix emberlattix

demo="$build/demo"
mkdir -p "$demo"
render=("$build/emberlattix" render --size 1280x720 --fps 30 --seconds 3 --overwrite)
echo
started=$SECONDS
if command -v ffmpeg >/dev/null 2>&1; then
  "${render[@]}" --output "$demo/emberlattix_demo.mp4" --stills "$demo/stills"
  result="$demo/emberlattix_demo.mp4 (H.264), stills in $demo/stills/"
else
  echo "demo: ffmpeg is not installed; writing PNG frames instead of a video"
  "${render[@]}" --output "$demo/frames" --background black
  result="$demo/frames/frame_00000.png .. frame_00089.png"
fi
echo
echo "demo: rendered in $((SECONDS - started)) s: $result"
