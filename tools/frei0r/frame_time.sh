#!/usr/bin/env bash
# Frame time of the effect through the frei0r module in ffmpeg against `emberlattix render`, on
# the same clip and size (640x360 unless given), with the effect's defaults. Both decode the clip
# and encode an H.264 video with ffmpeg; the frei0r path adds what a frei0r filter must do around
# the GL frame: premultiply, upload, read back (a wait for the GL to finish) and un-premultiply,
# every frame. Each is run for 1 and for FRAMES + 1 frames, and the difference divided by FRAMES
# is its time per frame without the set-up (the shaders' compilation). Wall time and processor
# time (user + system, ffmpeg children included) are given: on a loaded machine the processor
# time is the steadier of the two. A measuring command, not a test.
#
#   tools/frei0r/frame_time.sh [BUILD_FOLDER] [WxH]     FRAMES=60 by default
set -euo pipefail

build="$(cd "${1:-build}" && pwd)"
size="${2:-640x360}"
frames="${FRAMES:-60}"
for f in "$build/emberlattix" "$build/frei0r/emberlattix.so"; do
  [[ -e "$f" ]] || { echo "frame_time: $f is missing; build first" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "frame_time: ffmpeg is not installed" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=$size:rate=30" -frames:v $((frames + 1)) \
  -c:v ffv1 "$tmp/clip.mkv"

render() {
  "$build/emberlattix" render --input "$tmp/clip.mkv" --size "$size" --frames "$1" \
    --output "$tmp/render.mkv" --overwrite --quiet >/dev/null 2>&1
}
frei0r() {
  FREI0R_PATH="$build/frei0r" ffmpeg -v error -nostdin -y -i "$tmp/clip.mkv" \
    -vf frei0r=filter_name=emberlattix -frames:v "$1" "$tmp/frei0r.mkv"
}

# "<wall seconds> <processor seconds>" of one command, children included.
measure() {
  local start end cpu
  local TIMEFORMAT='%U %S'
  start=$(date +%s.%N)
  cpu=$({ time "$@" 2>/dev/null; } 2>&1 | tail -1)
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" -v c="$cpu" 'BEGIN { split(c, t, " "); print b - a, t[1] + t[2] }'
}

read -r r1w r1c <<<"$(measure render 1)"
read -r rnw rnc <<<"$(measure render $((frames + 1)))"
read -r f1w f1c <<<"$(measure frei0r 1)"
read -r fnw fnc <<<"$(measure frei0r $((frames + 1)))"

awk -v n="$frames" -v size="$size" -v load="$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo ?)" \
    -v r1w="$r1w" -v rnw="$rnw" -v r1c="$r1c" -v rnc="$rnc" \
    -v f1w="$f1w" -v fnw="$fnw" -v f1c="$f1c" -v fnc="$fnc" 'BEGIN {
  rw = (rnw - r1w) / n * 1000; rc = (rnc - r1c) / n * 1000
  fw = (fnw - f1w) / n * 1000; fc = (fnc - f1c) / n * 1000
  printf "%s, %d frames (load average %s)\n", size, n, load
  printf "  emberlattix render:  %7.1f ms/frame wall, %7.1f ms/frame processor\n", rw, rc
  printf "  frei0r in ffmpeg:    %7.1f ms/frame wall, %7.1f ms/frame processor\n", fw, fc
  printf "  frei0r / render:     %7.2f wall,          %7.2f processor\n", fw / rw, fc / rc
}'
