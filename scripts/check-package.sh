#!/usr/bin/env bash
# Checks a Debian package of the tool: unpacks it into a scratch root and runs
# the installed program from there, as a fresh installation would run it.
#   scripts/check-package.sh PACKAGE.deb
#   scripts/check-package.sh --build BUILD_DIR   (packages that build first: the test suite's way)
# Needs dpkg-deb and desktop-file-validate (scripts/setup.sh installs them).
set -euo pipefail

work=$(mktemp -d /tmp/zk40-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

if [ "${1:-}" = "--build" ]; then
  build=$(cd "$2" && pwd)
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; exit 1; }
  deb=$(ls "$work"/out/zk40-service_*.deb)
else
  deb=$1
fi

fail() { echo "FAIL: $*" >&2; exit 1; }

name=$(basename "$deb")
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$name" = "zk40-service_${version}_${arch}.deb" ] || fail "package file name $name"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6serialport6 libqt6svg6 libsodium qt6-qpa-plugins qt6-translations-l10n libc6; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
echo "package: $name"
echo "depends: $depends"

root="$work/root"
dpkg-deb -x "$deb" "$root"
usr="$root/usr"
for program in zk40-service zk40-ctl zk40-sim; do
  [ -x "$usr/bin/$program" ] || fail "no program usr/bin/$program"
done
for path in "$usr"/bin/*; do   # every installed program has its manual page
  program=$(basename "$path")
  [ -s "$usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
  zcat "$usr/share/man/man1/$program.1.gz" | grep -q "^\.TH" || fail "manual page of $program"
done
for file in "ZK40 Service.uir" Deutsch.lwl English.lwl; do
  [ -f "$usr/share/zk40-service/$file" ] || fail "no usr/share/zk40-service/$file"
done
[ -f "$usr/share/icons/hicolor/scalable/apps/zk40-service.svg" ] || fail "no SVG icon"
[ -f "$usr/share/icons/hicolor/48x48/apps/zk40-service.png" ] || fail "no 48x48 icon"
[ -f "$usr/share/doc/zk40-service/copyright" ] || fail "no copyright file"

desktop="$usr/share/applications/zk40-service.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
grep -qx "Exec=zk40-service" "$desktop" || fail "the menu entry starts another program"
grep -qx "Icon=zk40-service" "$desktop" || fail "the menu entry names another icon"

# The installed program, from another working directory, with a home of its
# own and nothing pointing at its files: it must find them beside itself.
mkdir -p "$work/home" "$work/cwd"
run() {
  (cd "$work/cwd" && env -u ZK40_RESOURCE_DIR -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME \
     HOME="$work/home" "$@")
}
[ "$(run QT_QPA_PLATFORM=xcb "$usr/bin/zk40-service" --version)" = "zk40-service 1.13" ] \
  || fail "--version does not print 'zk40-service 1.13'"
out=$(run QT_QPA_PLATFORM=offscreen "$usr/bin/zk40-service" --check) || fail "--check: $out"
echo "$out"
grep -qxF "resource file: $usr/share/zk40-service/ZK40 Service.uir" <<<"$out" || fail "resource file not found where installed"
grep -qx "panels: MAINPANEL GRAPHPANEL TRANSPANEL ABOUTPANEL LOGPANEL PWDPANEL" <<<"$out" || fail "panels"
grep -qx "languages: Deutsch English" <<<"$out" || fail "languages"
run "$usr/bin/zk40-sim" --help | grep -q "^Usage: zk40-sim" || fail "zk40-sim --help"
# The command line: no display, its texts from the installed language files.
[ "$(run "$usr/bin/zk40-ctl" --version)" = "zk40-ctl 1.13" ] || fail "zk40-ctl --version"
code=0
err=$(run LC_ALL=de_DE.UTF-8 "$usr/bin/zk40-ctl" --address 300 info 2>&1) || code=$?
[ "$code" = 2 ] && grep -q "^zk40-ctl: Ungültiger Wert: --address=300" <<<"$err" \
  || fail "zk40-ctl does not find its language files where installed: $code $err"
# The Python client, where the system's Python 3 finds it, finds the installed zk40-ctl.
py="$usr/lib/python3/dist-packages/zk40.py"
[ -f "$py" ] || fail "no $py"
found=$(run env -u ZK40_CTL PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$usr/lib/python3/dist-packages" PATH="$usr/bin:/usr/bin:/bin" \
  /usr/bin/python3 -c 'import zk40; print(zk40._program(None))') || fail "import zk40: $found"
[ "$found" = "$usr/bin/zk40-ctl" ] || fail "zk40.py finds $found, not the installed zk40-ctl"
echo "package checked: $name"
