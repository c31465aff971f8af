#!/usr/bin/env bash
# Frames per second of the effect as an OBS filter inside libobs against `emberlattix render`, at
# the same size (1280x720 unless given) on the same demo picture, with the effect's defaults. The
# libobs side is the test host's OBS (tests/obs/obs_frame_rate: libobs on a virtual X display,
# OpenGL through libobs-opengl) asking for 60 frames per second, so that its graphics thread draws
# as fast as the filter lets it; the frames of the effect it drew in SECONDS are counted after a
# warm-up. The render side is run for 1 and for FRAMES + 1 frames into a video, and the difference
# divided by FRAMES is its time per frame without the set-up. A measuring command, not a test.
#
#   tools/obs/frame_rate.sh [BUILD_FOLDER] [WxH]     MEASURE_SECONDS=20 FRAMES=30 by default
set -euo pipefail

build="$(cd "${1:-build}" && pwd)"
size="${2:-1280x720}"
seconds="${MEASURE_SECONDS:-20}"
frames="${FRAMES:-30}"
for f in "$build/emberlattix" "$build/obs/qor-emberlattix.so" "$build/tests/obs/obs_frame_rate"; do
  [[ -e "$f" ]] || { echo "frame_rate: $f is missing; build first" >&2; exit 1; }
done

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

wall() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
render() {
  "$build/emberlattix" render --size "$size" --frames "$1" --output "$tmp/render.mkv" --quiet
}

obs_line="$("$build/tests/obs/obs_frame_rate" "$size" "$seconds")"
r1=$(wall render 1)
rn=$(wall render $((frames + 1)))

obs_fps=$(sed -n 's/.*= \([0-9.]*\) frames\/s.*/\1/p' <<<"$obs_line")
awk -v n="$frames" -v size="$size" -v r1="$r1" -v rn="$rn" -v obs="$obs_fps" \
    -v load="$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo ?)" -v line="$obs_line" 'BEGIN {
  rms = (rn - r1) / n * 1000
  printf "%s (load average %s)\n", size, load
  printf "  %s\n", line
  printf "  emberlattix render:  %.2f frames/s, %.1f ms/frame (%d frames)\n", 1000 / rms, rms, n
  printf "  OBS filter / render: %.2f (frames per second)\n", obs * rms / 1000
}'
