"""Drives a zk40-ctl session directly over its standard streams and checks the
protocol: the greeting, requests and their replies (bad ones included), a line
over 64 KiB, and the logout at the end of input, in the simulator's frame log.

    python3 check_session.py FRAME_LOG COMMAND...   (COMMAND ends in "session")

Used by scripts/test-windows.sh with "wine zk40-ctl.exe --port COM1 session",
where no Windows Python can run the client's own tests. Exit code 0 when every
check holds; each failure is printed.
"""

import json
import subprocess
import sys

frames, command = sys.argv[1], sys.argv[2:]
failures = []

# (request, members the reply must hold)
CASES = [
    ('{"op":"get","key":"PID1/P"}', {"ok": True, "key": "PID1/P"}),
    ('{"op":"set","key":"PID1/P","value":3.25}', {"ok": False, "error": 1, "device_error": 2, "taken": False}),
    ('{"op":"login","level":2,"password":"2222","id":"a"}', {"ok": True, "level": 2, "id": "a"}),
    ('{"op":"set","key":"pid1/p","value":3.25}', {"ok": True, "key": "PID1/P", "value": 3.25, "taken": True}),
    ('{"op":"get","key":"PID1/P"}', {"ok": True, "value": 3.25}),
    ('{"op":"set","key":"GTEMP/TEC2MAX","value":44.5}', {"ok": True, "value": 44.5, "taken": True}),
    ('{"op":"set","key":"POTI/IMAX","value":50.5}', {"ok": False, "error": 2}),
    ('{"op":"set","key":"LCD/SGN1","value":1.5}', {"ok": False, "error": 2}),
    ('{"op":"get","key":"PID9/W"}', {"ok": False, "error": 2}),
    ('{"op":"set","key":"PID1/P","value":NaN}', {"ok": False, "error": 2}),
    ('not json', {"ok": False, "error": 2}),
    ('{"op":"frobnicate"}', {"ok": False, "error": 2}),
    ('{"op":"send","text":"SNR"}', {"ok": True, "acknowledged": True}),
    ('{"op":"poll"}', {"ok": True}),
    ('{"op":"send","text":"' + "A" * 70000 + '"}', {"ok": False, "error": 2}),
    ('{"op":"stats"}', {"ok": True, "port_opens": 1}),
]

process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           encoding="utf-8", errors="replace")


def reply():
    line = process.stdout.readline()
    try:
        return json.loads(line)
    except ValueError:
        failures.append("not a JSON line: %r" % line[:200])
        return {}


greeting = reply()
if greeting.get("ok") is not True or greeting.get("op") != "open" or "ZK40" not in greeting.get("identity", ""):
    failures.append("greeting: %r" % greeting)
for request, wanted in CASES:
    process.stdin.write(request + "\r\n")   # a Windows line end is taken as well
    process.stdin.flush()
    got = reply()
    for key, value in wanted.items():
        if got.get(key) != value:
            failures.append("%s -> %s: %r wanted %r" % (request[:60], json.dumps(got)[:300], key, value))
            break
process.stdin.close()   # the end of input logs out
code = process.wait()
rest = process.stdout.read()
if code != 0:
    failures.append("exit code %d" % code)
if rest.strip():
    failures.append("lines after the last reply: %r" % rest[:200])
with open(frames, encoding="latin-1") as f:
    seen = [line.rstrip("\n") for line in f]
if not seen or not seen[-1].startswith("PWD0100000000"):
    failures.append("the last frame is not the logout: %r" % seen[-3:])
if any("AAAA" in line for line in seen):
    failures.append("the line over 64 KiB reached the device")

for f in failures:
    print("check_session: " + f)
sys.exit(1 if failures else 0)
