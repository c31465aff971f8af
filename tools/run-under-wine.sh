#!/usr/bin/env bash
# Runs a Windows program under wine on a virtual X display, the way the tests drive the DLL:
#   tools/run-under-wine.sh program.exe [arguments...]
# Exit status: the program's own, or 77 when wine cannot start at all here (not installed, no
# virtual display, a prefix that cannot be created); the reason is printed to standard error.
#
# Environment:
#   QOR_WINEPREFIX  wine prefix to use (default: $XDG_CACHE_HOME or ~/.cache, "qor-wine64");
#                   it is created on first use, which takes a few seconds.
#   WINEDEBUG       passed through; defaults to -all so that the program's output stays clean.
# Wine's GL goes through GLX to the X server's Mesa (llvmpipe under Xvfb).
set -u

skip() {
  echo "run-under-wine: cannot run Windows programs here: $*" >&2
  exit 77
}

[[ $# -ge 1 ]] || { echo "usage: $0 program.exe [arguments...]" >&2; exit 2; }
command -v wine >/dev/null 2>&1 || skip "wine is not installed (Debian packages wine, wine64)"
command -v xvfb-run >/dev/null 2>&1 || skip "xvfb-run is not installed (Debian packages xvfb, xauth)"
command -v xauth >/dev/null 2>&1 || skip "xauth is not installed (xvfb-run needs it)"

# wine wants an absolute prefix path.
export WINEPREFIX="$(realpath -m "${QOR_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/qor-wine64}")"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# Wine stores Windows file names on Linux in the locale's character set: under the plain C locale
# a name outside ASCII cannot be created at all. UTF-8 gives every Windows name a Linux name.
export LC_ALL=C.UTF-8
# No Mono or Gecko install prompts (there is no network for them, and nothing here needs them),
# and no desktop menu entries written into the user's home.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}mscoree=;mshtml=;winemenubuilder.exe=d"

lock="$WINEPREFIX.lock"
mkdir -p "$(dirname "$WINEPREFIX")" || skip "cannot create $(dirname "$WINEPREFIX")"
exec 9>"$lock" || skip "cannot write $lock"
# One run at a time per prefix: its wineserver and desktop process belong to one X display.
flock 9

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "run-under-wine: creating the wine prefix $WINEPREFIX (once)" >&2
  wineboot --init >/dev/null 2>&1
  wineserver -w
fi
[[ -f "$WINEPREFIX/system.reg" ]] || skip "wineboot could not create the prefix $WINEPREFIX"

# Inside the virtual display: a wineserver that exits as soon as the program's processes are
# gone (-p0), and a wait for it, so that no wine process outlives its X server.
# -a picks a free display number, starting at a per-process one so that parallel runs of
# different prefixes rarely race for the same number.
xvfb-run -a -n $((100 + $$ % 400)) -s "-screen 0 640x480x24" \
  bash -c 'wineserver -p0; wine "$@"; rc=$?; wineserver -w; exit $rc' run-under-wine "$@"
