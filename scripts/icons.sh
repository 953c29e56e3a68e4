#!/usr/bin/env bash
# Renders the PNG sizes of the program's icon from packaging/icons/zk40-service.svg.
# Run it after changing the SVG and commit the PNGs: the build and the package
# take them as they are, so building needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v rsvg-convert >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing librsvg2-bin (rsvg-convert)"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y librsvg2-bin
fi
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" packaging/icons/zk40-service.svg \
    -o "packaging/icons/zk40-service-$size.png"
done
ls -l packaging/icons
# The Windows icon file, of the same PNGs.
python3 packaging/windows/make-ico.py packaging/windows/zk40-service.ico \
  packaging/icons/zk40-service-{16,24,32,48,64,256}.png
