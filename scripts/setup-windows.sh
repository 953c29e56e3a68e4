#!/usr/bin/env bash
# Installs what the Windows build and its tests under Wine need, on top of
# scripts/setup.sh: the MinGW-w64 cross compiler, Ninja, Wine with its own fonts
# (Tahoma and the like, which Windows' dialogs use: without them Qt falls
# back to a serif face that no Windows user sees), NSIS, Qt's own
# translations, and the archive's source lines (the Qt and libsodium sources
# that scripts/build-windows.sh cross-builds come from `apt-get source`).
# Idempotent: asks apt only for what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64 binutils-mingw-w64-x86-64
  ninja-build
  wine wine64
  fonts-wine
  nsis
  qt6-translations-l10n
  dpkg-dev autoconf automake libtool
  xvfb xauth
)

need_update=0
# Source lines: deb822 files get "deb-src" beside "deb"; a one-line
# sources.list gets a deb-src copy of each deb line.
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    if grep -q '^Types: *deb *$' "$f"; then
      echo "Enabling source lines in $f"
      $SUDO sed -i 's/^Types: *deb *$/Types: deb deb-src/' "$f"
      need_update=1
    fi
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list \
      && ! grep -q '^deb-src ' /etc/apt/sources.list; then
    echo "Enabling source lines in /etc/apt/sources.list"
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee -a /etc/apt/sources.list >/dev/null
    need_update=1
  fi
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi
