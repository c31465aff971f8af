#!/usr/bin/env bash
# Installs what the Windows DLL needs on a Debian 12 machine and fetches the GLEW source it is
# built with. Idempotent: a second run installs and fetches nothing.
#
#   - the mingw-w64 cross compilers, and wine with a virtual X display to run Windows tests;
#   - GoogleTest's sources (googletest), compiled into the Windows test programs;
#   - a deb-src entry for the Debian archive apt already uses, so that `apt-get source glew`
#     brings Debian's own GLEW source (nothing prebuilt is downloaded);
#   - that source, unpacked into QOR_DEPS_DIR (default /usr/local/src/qor), where the cross build
#     finds it (cmake/windows_deps.cmake).
#
# Needs root (apt-get) only when something is missing. Usage: tools/install-windows-deps.sh
set -euo pipefail

deps_dir="${QOR_DEPS_DIR:-/usr/local/src/qor}"
packages=(mingw-w64 wine wine64 xvfb xauth dpkg-dev googletest)

log() { echo "install-windows-deps: $*"; }

need_root() {
  if [[ $(id -u) -ne 0 ]]; then
    log "$1; run this script as root to do it" >&2
    exit 1
  fi
}

apt_updated=0
apt_update() {
  if [[ $apt_updated -eq 0 ]]; then
    apt-get update -q >/dev/null
    apt_updated=1
  fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  need_root "missing ${missing[*]}"
  log "installing ${missing[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
fi

# deb-src for the distribution's own archive: copy the enabled "deb" entries of this release
# (deb822 stanzas and one-line entries alike) with the type changed. Only entries whose suites
# name this release are copied, so third-party repositories without sources stay untouched.
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
src_file=/etc/apt/sources.list.d/qor-deb-src.sources
has_deb_src() {
  grep -qsE '^[[:space:]]*Types:.*\bdeb-src\b' /etc/apt/sources.list.d/*.sources ||
    grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list
}
if ! has_deb_src && ! compgen -G "$deps_dir/glew-*/src/glew.c" >/dev/null; then
  need_root "no deb-src entry for apt-get source glew"
  [[ -n "$codename" ]] || { log "cannot tell the Debian release from /etc/os-release" >&2; exit 1; }
  tmp="$(mktemp)"
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -e "$f" ]] || continue
    # One stanza per blank-line separated block; keep those of type deb for this release.
    awk -v rel="$codename" '
      function flush() {
        if (isdeb && forrel && n > 0) {
          for (i = 1; i <= n; i++) print lines[i]
          print ""
        }
        n = 0; isdeb = 0; forrel = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]*#/ { next }
      /^Types:/ {
        for (i = 2; i <= NF; i++) if ($i == "deb") isdeb = 1
        lines[++n] = "Types: deb-src"; next
      }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == rel || index($i, rel "-") == 1) forrel = 1 }
      /^Enabled:[[:space:]]*no/ { isdeb = 0 }
      { lines[++n] = $0 }
      END { flush() }' "$f" >>"$tmp"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -e "$f" ]] || continue
    awk -v rel="$codename" '$1 == "deb" && ($0 ~ (" " rel " ") || $0 ~ (" " rel "-")) {
      sub(/^deb/, "deb-src"); print }' "$f" >>"${tmp}.list"
  done
  if [[ -s "$tmp" ]]; then
    install -m 644 "$tmp" "$src_file"
    log "added $src_file"
  fi
  if [[ -s "${tmp}.list" ]]; then
    install -m 644 "${tmp}.list" /etc/apt/sources.list.d/qor-deb-src.list
    log "added /etc/apt/sources.list.d/qor-deb-src.list"
  fi
  rm -f "$tmp" "${tmp}.list"
  has_deb_src || { log "found no Debian archive entry to add sources for" >&2; exit 1; }
  apt_updated=0
fi

# Debian's GLEW source, unpacked once. The folder name carries the upstream version.
if ! compgen -G "$deps_dir/glew-*/src/glew.c" >/dev/null; then
  need_root "the GLEW source is missing in $deps_dir"
  apt_update
  mkdir -p "$deps_dir"
  work="$(mktemp -d)"
  log "fetching the glew source package into $deps_dir"
  # apt downloads as its sandbox user, who must be able to write the folder.
  if id _apt >/dev/null 2>&1; then chown _apt "$work"; fi
  (cd "$work" && apt-get source -q glew >/dev/null)
  src="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'glew-*' | head -n 1)"
  if [[ -z "$src" || ! -f "$src/src/glew.c" ]]; then
    log "apt-get source glew gave no glew-*/src/glew.c" >&2
    exit 1
  fi
  rm -rf "$deps_dir/$(basename "$src")"
  mv "$src" "$deps_dir/"
  rm -rf "$work"
fi
log "GLEW source: $(compgen -G "$deps_dir/glew-*/src/glew.c" | head -n 1 | sed 's|/src/glew.c$||')"
