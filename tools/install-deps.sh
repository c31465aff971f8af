#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, only those that are missing, then what the
# Windows DLL needs (tools/install-windows-deps.sh). Idempotent: a second run installs nothing.
#
#   tools/install-deps.sh            must run as root when something is missing (apt-get)
#
# Environment: QOR_SKIP_WINDOWS=1 leaves out the Windows cross tools and wine.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
log() { echo "install-deps: $*"; }

packages=(
  cmake make g++ pkg-config binutils  # build tools
  libglew-dev libegl-dev              # GL entry points; headless EGL context
  libgl1-mesa-dri                     # Mesa's llvmpipe: OpenGL 4.x without a GPU
  libgtest-dev libgmock-dev           # GoogleTest
  libpng-dev                          # pictures in and out of the tools
  glslang-tools                       # glslangValidator checks every generated shader
  ffmpeg apitrace                     # demo videos; GL call traces
  libglfw3-dev libimgui-dev xvfb      # emberlattix live: window, panel; its and the OBS tests' virtual display
  frei0r-plugins-dev                  # frei0r.h, for the frei0r module (tools/frei0r)
  melt gstreamer1.0-plugins-bad gstreamer1.0-tools  # the frei0r module's clients in the tests
  nlohmann-json3-dev                  # JSON of emberlattix validate and bench (header-only)
  clang libclang-rt-14-dev            # the libFuzzer target over plugMain (clang 14's libFuzzer)
  ccache                              # compiler cache: a second build compiles only what changed
  clang-format                        # the test command checks the tree's formatting
  libcli11-dev                        # the emberlattix command line (header-only)
  libobs-dev                          # the OBS Studio filter module and its libobs test host
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    log "missing ${missing[*]}; run this script as root to install them" >&2
    exit 1
  fi
  log "installing ${missing[*]}"
  apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
else
  log "all Debian packages present"
fi

if [[ "${QOR_SKIP_WINDOWS:-0}" != 1 ]]; then
  "$here/install-windows-deps.sh"
fi
