#!/usr/bin/env bash
# Tests the Windows build under Wine against the simulator.
#
# Builds it (scripts/build-windows.sh; the SDK must be in its cache folder
# already: this script never starts the hour-long SDK build), then, in a Wine
# prefix and on an Xvfb display of its own, with Wine's COM1 pointed at a
# zk40-sim pseudo-terminal (the registry's Ports key; a link in dosdevices is
# put back by Wine at start):
#   1. the Windows unit tests: files, resource and language files, and the
#      serial link over the Win32 backend (frames, acknowledgement wait,
#      read time-out at a silent device, the line going away), ports that do
#      not open; the window connected on COM1: each dialog's parent, the port
#      named once in the status line, the chart window's export row;
#   2. zk40-ctl.exe: info --json, save, load --verify; the saved file is the
#      Linux zk40-ctl's byte for byte; a missing port and a port that
#      another program holds give the Linux messages; a session driven over
#      its standard streams (tests/win/check_session.py);
#   3. zk40-service.exe driven with real X input next to the Linux build
#      (tests/e2e/test_e2e_wine.cpp): the same frames, a grid write, the
#      logout at the close, the settings file under the prefix's APPDATA;
#      the window's session (tests/win/test_win_session.cpp): COM1 dropped and
#      the same device back as COM5 through the port key, charts and
#      recording kept, and a report whose PDF text is checked;
#   4. the installer, silently (/S): installed programs' --version, the
#      start-menu entry, the registered uninstaller; uninstalled, only the
#      user's settings are left.
#
#   --screenshots   also write docs/windows-mainpanel-100.png and -150.png
# Environment: BUILD_DIR (Linux build, default build-test), WIN_BUILD_DIR
# (default build-win), ZK40_WIN_SDK (see build-windows.sh), JOBS (parallel
# build jobs of both builds, default: every core), KEEP=1 keeps the scratch
# folder.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
T0=$(date +%s)

SCREENSHOTS=0
for a in "$@"; do
  case "$a" in
    --screenshots) SCREENSHOTS=1 ;;
    *) echo "usage: $0 [--screenshots]" >&2; exit 2 ;;
  esac
done

bash scripts/setup-windows.sh
export JOBS=${JOBS:-$(nproc)}
WIN=${WIN_BUILD_DIR:-build-win}
LIN=${BUILD_DIR:-build-test}
BUILD_DIR=$WIN bash scripts/build-windows.sh --no-sdk-build --package
if [ ! -f "$LIN/CMakeCache.txt" ]; then
  cmake -S . -B "$LIN" -DCMAKE_BUILD_TYPE=Debug -DZK40_SANITIZE=ON -DZK40_BUILD_BENCH=OFF
fi
cmake --build "$LIN" -j"$JOBS" --target zk40-sim zk40-ctl zk40-service test_e2e_wine
WIN=$(cd "$WIN" && pwd)
LIN=$(cd "$LIN" && pwd)
VERSION=$(sed -n 's/^project(zk40_service VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
T_BUILT=$(date +%s)

W=$(mktemp -d "${TMPDIR:-/tmp}/zk40-wine-XXXXXX")
export WINEPREFIX=$W/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine hands the environment to the Windows programs: none of the caller's
# port mappings, Qt settings or settings folders.
for v in $(env | sed -n 's/^\(ZK40_COM[0-9]*\)=.*/\1/p'); do unset "$v"; done
unset QT_QPA_PLATFORM APPDATA ZK40_RESOURCE_DIR LC_ALL LANGUAGE ZK40_LOGIN
export LANG=C.UTF-8
# The Linux programs beside the Windows ones may be a sanitizer build: the
# system libraries' own leaks are not theirs.
export LSAN_OPTIONS="suppressions=$SRC/tests/lsan.supp:print_suppressions=0"
LINUX_ENV=(env "HOME=$W/home" "XDG_CONFIG_HOME=$W/home/.config" "TMPDIR=$W")
mkdir -p "$W/home/.config"
COM1=$W/com1
APPDATA_UNIX=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming

SIM_PID=""
XVFB_PID=""
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  if [ "${KEEP:-0}" = 1 ]; then echo "test-windows: scratch folder kept: $W"; else rm -rf "$W"; fi
}
trap cleanup EXIT

failures=0
pass() { echo "ok   - $*"; }
fail() { echo "FAIL - $*"; failures=$((failures + 1)); }
check() {   # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
# Without the object lists that a wineserver ended by a signal prints.
quiet_wine() { grep -v -E '^(0x[0-9a-f]+:|    [0-9a-f]{4}: |  c[0-9a-f]{3}: )'; }

# ---- X display and Wine prefix --------------------------------------------------
exec 5>"$W/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$W/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 5>&-
for _ in $(seq 300); do [ -s "$W/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$W/display")
wineboot -i >"$W/wineboot.log" 2>&1
wineserver -w
# The interface font as a Windows user sees it: a sans face at 9 pt. Wine's
# own Tahoma (fonts-wine) is what its "MS Shell Dlg" stands for, but a face
# in Wine's font folder alone does not enumerate by name, so Qt finds no
# style of it and falls back to the first face it has, a serif. Registered
# as an installed font, it enumerates; the message font (Qt's interface font)
# then names it at the size of Windows' own (Segoe UI, 9 pt).
WINE_FONTS=${WINE_FONTS:-/usr/share/wine/fonts}
for f in tahoma.ttf tahomabd.ttf; do
  if [ ! -f "$WINE_FONTS/$f" ]; then
    echo "test-windows: $WINE_FONTS/$f is missing (Debian package fonts-wine)" >&2
    exit 1
  fi
done
FONTS_KEY='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
wine reg add "$FONTS_KEY" /v 'Tahoma (TrueType)' /d "$(winpath "$WINE_FONTS/tahoma.ttf")" /f >/dev/null
wine reg add "$FONTS_KEY" /v 'Tahoma Bold (TrueType)' /d "$(winpath "$WINE_FONTS/tahomabd.ttf")" /f >/dev/null
# LOGFONTW: height -12 (9 pt at 96 dpi), weight 400, face name "Tahoma".
TAHOMA_9PT=F4FFFFFF000000000000000000000000900100000000000000000022$(printf 'Tahoma' | iconv -t UTF-16LE | od -An -tx1 | tr -d ' \n' | tr a-f A-F)
TAHOMA_9PT=$TAHOMA_9PT$(printf '0%.0s' $(seq $((184 - ${#TAHOMA_9PT}))))
for v in MessageFont MenuFont StatusFont SmCaptionFont; do
  wine reg add 'HKCU\Control Panel\Desktop\WindowMetrics' /v $v /t REG_BINARY /d "$TAHOMA_9PT" /f >/dev/null
done
wineserver -w
# COM1 is the simulator's link. Once in a few runs the key did not survive the
# prefix's first start (every COM1 test then met a port without a device), so
# it is read back, and set again if missing.
for try in 1 2 3; do
  wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$COM1" /f >/dev/null 2>&1
  wineserver -w
  wine reg query 'HKLM\Software\Wine\Ports' /v COM1 2>/dev/null | grep -qF "$COM1" && break
  echo "test-windows: COM1 was not in the registry after try $try" >&2
done
T_PREFIX=$(date +%s)

start_sim() {   # start_sim [zk40-sim options...]: COM1 is then this simulator
  stop_sim
  rm -f "$COM1"
  "$LIN/zk40-sim" --pacing --link "$COM1" --frame-log "$W/frames" "$@" >"$W/sim.out" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 600); do [ -e "$COM1" ] && return 0; sleep 0.05; done
  echo "test-windows: the simulator did not start" >&2
  cat "$W/sim.out" >&2
  exit 1
}
stop_sim() {
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
    SIM_PID=""
  fi
}

# ---- 1. unit tests under Wine ---------------------------------------------------------
run_wine_test() {   # run_wine_test NAME [gtest options...]
  local name=$1; shift
  # From the build folder, where the resource and language files lie beside them.
  ( cd "$WIN" && wine "./$name.exe" "$@" ) >"$W/$name.log" 2>&1
}
for t in test_win_files test_win_resources test_win_look; do
  if run_wine_test "$t"; then pass "$t"; else fail "$t"; tail -n 40 "$W/$t.log"; fi
done

: >"$W/frames"
start_sim --address 42   # IDN goes unaddressed, STA to address 0x2A
export ZK40_SIM_FRAMES
ZK40_SIM_FRAMES=$(winpath "$W/frames")
if run_wine_test test_win_link --gtest_filter='WinLink.Device*:WinPorts.*'; then
  pass "link: frames, replies, time-outs, port list, ports that do not open"
else fail "link: frames, replies, time-outs, port list"; tail -n 40 "$W/test_win_link.log"; fi

start_sim --fault silent
if run_wine_test test_win_link --gtest_filter='WinLink.Silent*'; then pass "link: silent device"
else fail "link: silent device"; tail -n 30 "$W/test_win_link.log"; fi

start_sim
rm -f "$W/ready"
ZK40_WIN_READY=$(winpath "$W/ready") wine "$WIN/test_win_link.exe" --gtest_filter='WinLink.LineGone*' \
  >"$W/linegone.log" 2>&1 &
LINK_TEST=$!
for _ in $(seq 1200); do [ -e "$W/ready" ] && break; sleep 0.05; done
kill -USR1 "$SIM_PID" 2>/dev/null || true   # the line drops, as a pulled-out adapter's
if wait "$LINK_TEST"; then pass "link: the line going away is a lost port"
else fail "link: the line going away"; tail -n 30 "$W/linegone.log"; fi
unset ZK40_SIM_FRAMES

start_sim
if run_wine_test test_win_window; then
  pass "window: each dialog and message over the window it was opened from, COM1 named once, no gap in the export row"
else fail "window: dialogs' parents, the port label, the export row"; quiet_wine <"$W/test_win_window.log" | tail -n 40; fi

# ---- 2. zk40-ctl.exe against the simulator, beside the Linux zk40-ctl ---------------
start_sim
CTL_WIN=(wine "$WIN/zk40-ctl.exe" --port COM1)
CTL_LIN=("${LINUX_ENV[@]}" "$LIN/zk40-ctl" --port "$COM1")
crlf() { tr -d '\r'; }

"${CTL_WIN[@]}" info --json >"$W/info-win.json" 2>"$W/info-win.err" || true
"${CTL_LIN[@]}" info --json >"$W/info-lin.json" 2>"$W/info-lin.err" || true
check "ctl info --json: a ZK40 device, the same keys as on Linux" python3 - "$W/info-win.json" "$W/info-lin.json" <<'EOF'
import json, sys
win = json.loads(open(sys.argv[1], encoding="utf-8").read())
lin = json.loads(open(sys.argv[2], encoding="utf-8").read())
ident = " ".join(str(v) for v in win.values() if isinstance(v, str))
assert "ZK40" in ident, win
assert sorted(win) == sorted(lin), (sorted(win), sorted(lin))
EOF

# The longest text that ctl send takes: the frame (4092 bytes, over two
# seconds at 19200 Bd) reaches the device whole, not cut by a write time-out.
# The paced device takes it in only after its line time, and answers later
# than the link waits (which sends it again): it gets the time, and a fresh
# device takes over afterwards.
LONG_TEXT=$(printf 'X%.0s' $(seq 4089))
long_frame() { grep -qx 'X\{4089\}[0-9A-F][0-9A-F]' "$W/frames"; }
: >"$W/frames"
"${CTL_WIN[@]}" send "$LONG_TEXT" >"$W/long-win.out" 2>&1 || true
for _ in $(seq 300); do long_frame && break; sleep 0.1; done
check "ctl send of the longest text: the device gets the whole frame" long_frame
start_sim

SET_DIR="$W/Prüf ordner"
mkdir -p "$SET_DIR"
WIN_SET="$SET_DIR/Satz ä 1.dat"
"${CTL_WIN[@]}" save "$(winpath "$WIN_SET")" >"$W/save-win.out" 2>&1 || true
"${CTL_LIN[@]}" save "$W/linux.dat" >"$W/save-lin.out" 2>&1 || true
check "ctl save: the file under blanks and umlauts is the Linux one byte for byte" cmp "$WIN_SET" "$W/linux.dat"
check "ctl load --verify of that file" "${CTL_WIN[@]}" --login 2:2222 load "$(winpath "$WIN_SET")" --verify

# A port that does not exist (COM17, above the old sixteen): the Linux text.
set +e
"${CTL_WIN[@]/COM1/COM17}" info >"$W/missing-win.out" 2>&1; code_win=$?
"${LINUX_ENV[@]}" "$LIN/zk40-ctl" --port COM17 info >"$W/missing-lin.out" 2>&1; code_lin=$?
set -e
check "ctl on a missing port: exit code 1 and the Linux message" \
  bash -c "[ $code_win = 1 ] && [ $code_lin = 1 ] && diff <(tr -d '\r' <'$W/missing-win.out') '$W/missing-lin.out'"

# A port that another program holds: a slow device keeps a first run on the
# port while a second asks for it; on Linux the same, for the message.
busy_run() {   # busy_run OUT FIRST-COMMAND... -- SECOND-COMMAND...
  local out=$1; shift
  local first=() second=()
  while [ "$1" != -- ]; do first+=("$1"); shift; done; shift
  second=("$@")
  start_sim --reply-delay 120 --log-count 60   # the first run reads the log for some seconds
  "${first[@]}" >"$out.first" 2>&1 &
  local pid=$!
  for _ in $(seq 600); do grep -q '^LOG' "$W/frames" 2>/dev/null && break; sleep 0.1; done
  set +e
  "${second[@]}" >"$out" 2>&1
  echo $? >"$out.code"
  set -e
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
: >"$W/frames"
busy_run "$W/busy-win.out" "${CTL_WIN[@]}" log "$(winpath "$W/held-win.log")" -- "${CTL_WIN[@]}" info
: >"$W/frames"
busy_run "$W/busy-lin.out" "${CTL_LIN[@]}" log "$W/held-lin.log" -- "${CTL_LIN[@]}" info
check "ctl on a port another program holds: exit code 1 and the Linux message" \
  bash -c "[ \$(cat '$W/busy-win.out.code') = 1 ] && [ \$(cat '$W/busy-lin.out.code') = 1 ] \
           && [ \"\$(tr -d '\r' <'$W/busy-win.out' | tail -n1)\" = \"\$(tail -n1 '$W/busy-lin.out')\" ]"
start_sim
check "ctl after that: the port is free again" "${CTL_WIN[@]}" info

# The session, driven over zk40-ctl.exe's own standard streams (no Windows
# Python here for the client's tests): requests, bad ones, the logout at the end.
start_sim
: >"$W/frames"
check "ctl session: requests and replies, bad requests, the logout at the end of input" \
  python3 "$SRC/tests/win/check_session.py" "$W/frames" "${CTL_WIN[@]}" session
T_CTL=$(date +%s)

# ---- 3. zk40-service.exe with real X input, beside the Linux build ----------------
stop_sim
wineserver -k 2>/dev/null || true
wineserver -w
E2E_ENV=(env "ZK40_WINEPREFIX=$WINEPREFIX" "ZK40_WIN_COM1=$COM1" "ZK40_WIN_SERVICE=$WIN/zk40-service.exe"
  "ZK40_WIN_APPDATA=$APPDATA_UNIX" "ZK40_E2E_SIM=$LIN/zk40-sim" "ZK40_E2E_SERVICE=$LIN/zk40-service"
  "ZK40_RESOURCE_DIR=$LIN" "TMPDIR=$W")
if "${E2E_ENV[@]}" "$LIN/tests/test_e2e_wine" --gtest_filter='*AsOnLinux' >"$W/e2e.log" 2>&1; then
  pass "zk40-service.exe: connect and poll frames as on Linux, grid write, logout, settings in APPDATA"
else fail "zk40-service.exe end to end"; quiet_wine <"$W/e2e.log" | tail -n 60; fi

# The window's session on Windows (tests/win/test_win_session.cpp): COM1's
# line dropped and its key removed, a simulator with the same serial number
# appearing as COM5 through the key (Wine makes its COM names from the key only
# when it starts, so the tool reads the key itself), the report afterwards.
stop_sim
wineserver -k 2>/dev/null || true
wineserver -w
start_sim
COM5=$W/com5
REPORT_DIR="$W/Berichte ä"
mkdir -p "$REPORT_DIR"
rm -f "$W/ready" "$W/waiting" "$W/frames5" "$COM5"
OPERATOR="Prüfer Anna"
( cd "$WIN" && USER="$OPERATOR" ZK40_WIN_READY=$(winpath "$W/ready") ZK40_WIN_WAITING=$(winpath "$W/waiting") \
    ZK40_WIN_NEW_PORT=5 ZK40_WIN_NEW_FRAMES=$(winpath "$W/frames5") ZK40_WIN_REPORT_DIR=$(winpath "$REPORT_DIR") \
    ZK40_WIN_REPORT_EXPECTED=$(winpath "$W/expected.txt") wine ./test_win_session.exe ) >"$W/session.log" 2>&1 &
SESSION_TEST=$!
for _ in $(seq 2400); do [ -e "$W/ready" ] || ! kill -0 $SESSION_TEST 2>/dev/null && break; sleep 0.05; done
kill -USR1 "$SIM_PID" 2>/dev/null || true   # the adapter pulled out
wine reg delete 'HKLM\Software\Wine\Ports' /v COM1 /f >/dev/null 2>&1 || true
for _ in $(seq 2400); do [ -e "$W/waiting" ] || ! kill -0 $SESSION_TEST 2>/dev/null && break; sleep 0.05; done
"$LIN/zk40-sim" --pacing --link "$COM5" --frame-log "$W/frames5" >"$W/sim5.out" 2>&1 &
SIM5_PID=$!
for _ in $(seq 600); do [ -e "$COM5" ] && break; sleep 0.05; done
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$COM5" /f >/dev/null 2>&1
if wait $SESSION_TEST; then
  pass "zk40-service on Windows: found again as COM5 through Wine's port key, charts and recording kept"
  check "the report under Wine: identity, operator, changed keys with both values (pdftotext)" \
    python3 "$SRC/tests/win/check_report.py" "$REPORT_DIR/Bericht Prüfung.pdf" "$W/expected.txt" "$OPERATOR"
else fail "zk40-service on Windows: the reconnect and the report"; quiet_wine <"$W/session.log" | tail -n 40; fi
kill "$SIM5_PID" 2>/dev/null || true
wait "$SIM5_PID" 2>/dev/null || true
wine reg delete 'HKLM\Software\Wine\Ports' /v COM5 /f >/dev/null 2>&1 || true
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$COM1" /f >/dev/null 2>&1
stop_sim

if [ $SCREENSHOTS = 1 ]; then
  for pct in 100 150; do
    wineserver -w
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d $((96 * pct / 100)) /f >/dev/null
    wine reg add 'HKCU\Software\Wine\Fonts' /v LogPixels /t REG_DWORD /d $((96 * pct / 100)) /f >/dev/null
    wineserver -k 2>/dev/null || true
    wineserver -w
    scale=$(python3 -c "print($pct / 100)")
    if "${E2E_ENV[@]}" ZK40_WIN_SCALE="$scale" ZK40_E2E_SCREEN=1920x1200x24 ZK40_WIN_SCREENSHOT="$SRC/docs/windows-mainpanel-$pct.png" \
        "$LIN/tests/test_e2e_wine" --gtest_filter='*Screenshot' >"$W/shot-$pct.log" 2>&1; then
      pass "screenshot at $pct %: docs/windows-mainpanel-$pct.png"
    else fail "screenshot at $pct %"; quiet_wine <"$W/shot-$pct.log" | tail -n 30; fi
  done
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
fi
T_E2E=$(date +%s)

# ---- 4. installer and zip ---------------------------------------------------------------
SETUP=$WIN/ZK40-Service-$VERSION-setup.exe
ZIP=$WIN/ZK40-Service-$VERSION-win64.zip
check "the zip holds both programs, zk40.py, Qt, the files and qtbase_de.qm" bash -c \
  "unzip -l '$ZIP' | grep -q 'zk40-service.exe' && unzip -l '$ZIP' | grep -q 'zk40-ctl.exe' \
   && unzip -l '$ZIP' | grep -q 'zk40.py' \
   && unzip -l '$ZIP' | grep -q 'platforms/qwindows.dll' && unzip -l '$ZIP' | grep -q 'translations/qtbase_de.qm' \
   && unzip -l '$ZIP' | grep -q 'ZK40 Service.uir' && unzip -l '$ZIP' | grep -q 'English.lwl'"
wineserver -k 2>/dev/null || true
wineserver -w
wine "$SETUP" /S >"$W/setup.log" 2>&1 || true
wineserver -w
INST="$WINEPREFIX/drive_c/Program Files/ZK40 Service"
check "installed into Program Files" test -f "$INST/zk40-service.exe" -a -f "$INST/zk40-ctl.exe" -a -f "$INST/zk40.py" \
  -a -f "$INST/platforms/qwindows.dll" -a -f "$INST/translations/qtbase_de.qm"
# The compiler's libraries are installed without their debugging symbols.
check "installed MinGW libraries stripped" bash -c \
  "for f in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
     test -f \"$INST/\$f\" || exit 1
     x86_64-w64-mingw32-objdump -h \"$INST/\$f\" | grep -q '\.debug_' && exit 1
   done; [ \$(stat -c %s \"$INST/libstdc++-6.dll\") -lt 4000000 ]"
check "installed zk40-service.exe --version" bash -c \
  "[ \"\$(wine 'C:\\Program Files\\ZK40 Service\\zk40-service.exe' --version | tr -d '\r')\" = 'zk40-service $VERSION' ]"
check "installed zk40-ctl.exe --version" bash -c \
  "[ \"\$(wine 'C:\\Program Files\\ZK40 Service\\zk40-ctl.exe' --version | tr -d '\r')\" = 'zk40-ctl $VERSION' ]"
check "start-menu entry" bash -c "find '$WINEPREFIX/drive_c' -path '*Start Menu*' -name 'ZK40 Service.lnk' | grep -q ."
uninstall_key() {   # the installer registers under HKLM when run as an administrator, else HKCU
  local root
  for root in HKLM HKCU; do
    wine reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZK40 Service" 2>/dev/null \
      | tr -d '\r' | grep -q 'UninstallString' && return 0
  done
  return 1
}
check "uninstaller registered" uninstall_key
wine "C:\\Program Files\\ZK40 Service\\Uninstall.exe" /S >"$W/uninstall.log" 2>&1 || true
wineserver -w
for _ in $(seq 300); do [ -e "$INST/zk40-service.exe" ] || break; sleep 0.1; done
check "uninstalled: the programs are gone" test ! -e "$INST/zk40-service.exe"
check "uninstalled: the user's settings are left" test -f "$APPDATA_UNIX/ZK40 Service/ZK40 Service.ini"
T_END=$(date +%s)

echo "test-windows: build $((T_BUILT - T0)) s, prefix $((T_PREFIX - T_BUILT)) s, unit tests and ctl" \
     "$((T_CTL - T_PREFIX)) s, window $((T_E2E - T_CTL)) s, installer $((T_END - T_E2E)) s; total $((T_END - T0)) s"
if [ $failures -gt 0 ]; then
  echo "test-windows: $failures check(s) failed"
  exit 1
fi
echo "test-windows: all checks passed"
