#!/usr/bin/env bash
# Builds the Debian package zk40-service_<version>_<arch>.deb on a fresh Debian
# machine: installs what is missing, makes a release build in build-pkg/,
# packages it, checks the package and runs lintian on it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --lintian

BUILD=${BUILD_DIR:-build-pkg}
umask 022   # the package's files and folders: rw-r--r-- and rwxr-xr-x
# Debian's hardening flags (stack protector, fortified functions, read-only
# relocations bound at start).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --preset release -B "$BUILD" -DCMAKE_CXX_FLAGS="$CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS"
cmake --build "$BUILD" -j"$(nproc)"
rm -f "$BUILD"/zk40-service_*.deb
(cd "$BUILD" && cpack -G DEB)
deb=$(ls "$BUILD"/zk40-service_*.deb)

bash scripts/check-package.sh "$deb"
echo "== lintian"
lintian --info --fail-on error "$deb"
echo
echo "Package: $deb"
echo "Install: sudo apt install ./$deb"
