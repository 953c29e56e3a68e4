#!/usr/bin/env bash
# Makes the Windows x86-64 build of zk40-service.exe and zk40-ctl.exe on Debian.
#
# Step 1, once: the SDK. Qt's base (Core, Gui, Widgets, Network and the Windows
# platform plugin) and libsodium are cross-built with MinGW-w64 from Debian's
# source packages, with Debian's own Qt as the host Qt, into a cache folder
# outside the clone, keyed by the versions:
#   ZK40_WIN_SDK (default ${XDG_CACHE_HOME:-$HOME/.cache}/zk40-win-sdk)/<key>
# It is built in <key>.partial and renamed to <key> only when complete, so a
# run that stopped half-way is never taken for a finished SDK; the next run
# goes on where the stopped one ended. On this kind of machine (2 cores,
# shared) the cold build takes about an hour; a warm run takes seconds.
#
# Step 2: the tool, built with the SDK's qt-cmake and Ninja into build-win/
# (BUILD_DIR), with the DLLs it needs beside the exes, ready to run under Wine.
#
#   --sdk-only      step 1 only
#   --no-sdk-build  fail at once (exit 3) when the SDK is not in the cache,
#                   in place of building it (CI uses this)
#   --package       also make the installer and the zip with CPack
#   --print-sdk     print the SDK folder and end (exit 3 when it is missing)
#   --sdk-from DIR  when the cache lacks the SDK, take a prepared one from DIR:
#                   DIR/<key>.tar.xz, checked against DIR/<key>.tar.xz.sha256,
#                   is unpacked into the cache (exit 3, saying why, when DIR
#                   holds no archive of this key or its checksum differs)
# Environment: JOBS, the parallel jobs of both steps (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD

SDK_ONLY=0; NO_SDK_BUILD=0; PACKAGE=0; PRINT_SDK=0; SDK_FROM=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sdk-only) SDK_ONLY=1 ;;
    --no-sdk-build) NO_SDK_BUILD=1 ;;
    --package) PACKAGE=1 ;;
    --print-sdk) PRINT_SDK=1 ;;
    --sdk-from) [ $# -ge 2 ] || { echo "build-windows: --sdk-from needs a folder" >&2; exit 2; }
                SDK_FROM=$2; shift ;;
    *) echo "usage: $0 [--sdk-only] [--no-sdk-build] [--package] [--print-sdk] [--sdk-from DIR]" >&2; exit 2 ;;
  esac
  shift
done

TRIPLE=x86_64-w64-mingw32
JOBS=${JOBS:-$(nproc)}

pkgver() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true; }

sdk_root() { echo "${ZK40_WIN_SDK:-${XDG_CACHE_HOME:-$HOME/.cache}/zk40-win-sdk}"; }

# The key names everything the SDK's contents depend on: the Qt and libsodium
# source versions, the cross compiler, and the recipe's revision (raise it when
# the configure options below change).
SDK_RECIPE=1
sdk_key() {
  local qt sodium gcc
  qt=$(pkgver qt6-base-dev); sodium=$(pkgver libsodium-dev)
  gcc=$($TRIPLE-gcc-posix -dumpfullversion 2>/dev/null || echo none)
  echo "qt-${qt}_sodium-${sodium}_mingw-gcc-${gcc}_r${SDK_RECIPE}" | tr '+~:' '___'
}

build_sdk() {
  local root key sdk part work qtver sodiumver t0
  root=$(sdk_root); key=$(sdk_key)
  sdk=$root/$key; part=$sdk.partial; work=$part/.work
  qtver=$(pkgver qt6-base-dev); sodiumver=$(pkgver libsodium-dev)
  mkdir -p "$part" "$work"
  [ -f "$work/started" ] || date -u +%s > "$work/started"
  cp "$SRC/packaging/windows/mingw-w64-x86_64.cmake" "$part/toolchain.cmake"

  # Sources, from the archive, the same versions as the host Qt and libsodium.
  if [ ! -f "$work/src.done" ]; then
    rm -rf "$work/src"; mkdir -p "$work/src"
    ( cd "$work/src" && apt-get source -q "qt6-base=$qtver" "libsodium=$sodiumver" )
    touch "$work/src.done"
  fi
  local qtsrc sodiumsrc
  qtsrc=$(find "$work/src" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
  sodiumsrc=$(find "$work/src" -maxdepth 1 -type d -name 'libsodium-*' | head -n1)
  [ -n "$qtsrc" ] && [ -n "$sodiumsrc" ] || { echo "build-windows: sources missing in $work/src" >&2; exit 1; }

  # Qt 6.4.2 builds its DirectWrite font database into Qt Gui only with
  # Direct2D, but the Windows platform plugin uses it whenever DirectWrite 3
  # is on: with Direct2D off the plugin does not link. The plugin then keeps
  # to the GDI font database, as with DirectWrite off.
  if [ ! -f "$work/qt.patched" ]; then
    sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
      "$qtsrc/src/plugins/platforms/windows/qwindowsintegration.cpp"
    [ "$(grep -c '^#if QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)$' \
        "$qtsrc/src/plugins/platforms/windows/qwindowsintegration.cpp")" = 2 ] \
      || { echo "build-windows: the DirectWrite correction does not apply to $qtsrc" >&2; exit 1; }
    touch "$work/qt.patched"
  fi

  # libsodium: static, linked into the exes.
  if [ ! -f "$work/sodium.done" ]; then
    rm -rf "$work/sodium-build"; cp -a "$sodiumsrc" "$work/sodium-build"
    # The source package carries no generated configure script.
    ( cd "$work/sodium-build" \
      && { [ -x configure ] || autoreconf -fi >/dev/null 2>&1; } \
      && ./configure -q --host=$TRIPLE CC=$TRIPLE-gcc-posix --prefix="$part/sodium" \
           --disable-shared --enable-static \
      && nice -n 19 make -s -j"$JOBS" && make -s install )
    touch "$work/sodium.done"
  fi

  # Qt: only what the tool uses. The tablet support needs a header that
  # Debian's source leaves out, and OpenGL off needs dynamic GL off too.
  if [ ! -f "$work/qt.configured" ]; then
    cmake -S "$qtsrc" -B "$work/qt-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$part/toolchain.cmake" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DCMAKE_INSTALL_PREFIX="$part/qt" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
      -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
      -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF \
      -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
      -DFEATURE_xml=OFF -DFEATURE_testlib=OFF \
      -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF \
      -DFEATURE_openssl=OFF -DINPUT_openssl=no
    touch "$work/qt.configured"
  fi
  nice -n 19 cmake --build "$work/qt-build" -j"$JOBS"
  cmake --install "$work/qt-build" --strip >/dev/null

  # Complete: record what it is and what it took, drop the sources and the
  # build tree, and give the folder its final name.
  t0=$(cat "$work/started")
  {
    echo "key=$key"
    echo "qt6-base=$qtver"
    echo "libsodium=$sodiumver"
    echo "compiler=$($TRIPLE-g++-posix --version | head -n1)"
    echo "started=$(date -u -d "@$t0" +%FT%TZ)"
    echo "finished=$(date -u +%FT%TZ)"
    echo "wall_seconds=$(( $(date -u +%s) - t0 ))"
  } > "$part/build-info.txt"
  rm -rf "$work"
  echo "size_kib=$(du -sk "$part" | cut -f1)" >> "$part/build-info.txt"
  rm -rf "$sdk"
  mv "$part" "$sdk"
  echo "build-windows: SDK complete in $sdk"
  cat "$sdk/build-info.txt"
}

# A prepared SDK (an archive of the folder that build_sdk makes, named after
# its key) is taken only for the same key and with a matching checksum; it is
# unpacked beside the cache and renamed into place only when complete.
take_prepared_sdk() {
  local root key archive sum part
  root=$(sdk_root); key=$(sdk_key)
  archive=$SDK_FROM/$key.tar.xz; sum=$archive.sha256
  if [ ! -f "$archive" ] || [ ! -f "$sum" ]; then
    echo "build-windows: $SDK_FROM holds no prepared SDK for the key $key:" \
         "$(cd "$SDK_FROM" 2>/dev/null && ls -- *.tar.xz 2>/dev/null | tr '\n' ' ')" >&2
    return 3
  fi
  if [ "$(cut -d' ' -f1 "$sum")" != "$(sha256sum "$archive" | cut -d' ' -f1)" ]; then
    echo "build-windows: the checksum of $archive differs from $sum; not taken" >&2
    return 3
  fi
  mkdir -p "$root"
  exec 9>"$root/.lock"
  flock 9
  if [ ! -f "$root/$key/build-info.txt" ]; then
    part=$root/$key.unpack
    rm -rf "$part"; mkdir -p "$part"
    tar -xJf "$archive" -C "$part"
    [ -f "$part/$key/build-info.txt" ] \
      || { echo "build-windows: $archive does not hold $key/build-info.txt" >&2; rm -rf "$part"; flock -u 9; return 3; }
    rm -rf "${root:?}/$key"
    mv "$part/$key" "$root/$key"
    rm -rf "$part"
    echo "build-windows: prepared SDK $key unpacked from $SDK_FROM into $root" >&2
  fi
  flock -u 9
}

ensure_sdk() {
  local root key
  root=$(sdk_root); key=$(sdk_key)
  if [ -f "$root/$key/build-info.txt" ]; then
    SDK=$root/$key; return 0
  fi
  if [ -n "$SDK_FROM" ]; then
    take_prepared_sdk || exit 3
    SDK=$root/$key; return 0
  fi
  if [ $NO_SDK_BUILD -eq 1 ] || [ $PRINT_SDK -eq 1 ]; then
    echo "build-windows: no Windows SDK in $root/$key (run scripts/build-windows.sh --sdk-only once; it takes about an hour)" >&2
    exit 3
  fi
  mkdir -p "$root"
  # One build at a time per cache folder.
  exec 9>"$root/.lock"
  flock 9
  if [ ! -f "$root/$key/build-info.txt" ]; then
    build_sdk
  fi
  flock -u 9
  SDK=$root/$key
}

if [ $PRINT_SDK -eq 0 ] && [ $NO_SDK_BUILD -eq 0 ]; then
  bash scripts/setup-windows.sh
fi
ensure_sdk
if [ $PRINT_SDK -eq 1 ]; then echo "$SDK"; exit 0; fi
[ $SDK_ONLY -eq 1 ] && exit 0

# Step 2: the tool, with CMakePresets.json's "windows" preset: Qt's own
# toolchain file from the SDK, which loads ours (plain cmake with
# CMAKE_PREFIX_PATH does not find Qt under the toolchain's find-root rules),
# and Wine as the emulator that runs the test entries.
BUILD=${BUILD_DIR:-build-win}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
ZK40_WIN_SDK_DIR="$SDK" cmake --preset windows -B "$BUILD" -DZK40_BUILD_TESTS="${ZK40_WIN_TESTS:-ON}" \
  "${launcher[@]}" >"$BUILD.configure.log" 2>&1 \
  || { cat "$BUILD.configure.log" >&2; exit 1; }
cmake --build "$BUILD" -j"$JOBS"
if [ "${ZK40_WIN_TESTS:-ON}" = ON ]; then
  cmake --build "$BUILD" -j"$JOBS" --target zk40_win_tests
fi
echo "build-windows: $BUILD/zk40-service.exe and $BUILD/zk40-ctl.exe (SDK $SDK)"

if [ $PACKAGE -eq 1 ]; then
  ( cd "$BUILD" && cpack -G NSIS && cpack -G ZIP )
  ls -l "$BUILD"/ZK40-Service-*-setup.exe "$BUILD"/ZK40-Service-*-win64.zip
fi
