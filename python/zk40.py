"""Drive a ZK40 laser-diode driver from Python.

The module starts ``zk40-ctl session`` and speaks its protocol: one JSON
request a line on the program's standard input, one JSON reply a line on its
standard output. It needs nothing but the standard library.

    import zk40

    with zk40.Driver("COM3", address=5, login=(2, "2222")) as d:
        d.set("PID1/W", 25.0)
        d.wait_settled(1, band_K=0.1, seconds=30, timeout=600)
        print(d.poll()["channels"]["TEC1"]["T"])

Parameters are named by the parameter-set file's keys ("PID1/W",
"GTEMP/TEC2MAX", "BIAS/PERM", "POTI/IMAX", ...). A failure raises
``zk40.Error`` with the code (the meaning of zk40-ctl's exit codes) and the
tool's message.

zk40-ctl is looked for in this order: the ``program`` argument, the
environment variable ZK40_CTL, beside this file (as both installations put
it), then the PATH.
"""

import json
import os
import shutil
import subprocess
import sys
import time

__all__ = ["Driver", "Error", "NotTaken", "Timeout", "DEVICE", "USAGE", "VERIFY", "FILE"]

# Error codes: the meanings of zk40-ctl's exit codes.
DEVICE = 1   # the device or the line: no answer, a refusal, the port lost
USAGE = 2    # a bad request: unknown key, wrong type, value out of range
VERIFY = 3   # the device does not hold the value that was written
FILE = 4     # a file cannot be read or written, or is no parameter set


class Error(Exception):
    """A request that failed: ``code`` (DEVICE, USAGE, VERIFY, FILE),
    ``message`` (the tool's text) and ``reply`` (the whole reply)."""

    def __init__(self, code, message, reply=None):
        super().__init__("%s (error %d)" % (message, code))
        self.code = code
        self.message = message
        self.reply = reply or {}


class NotTaken(Error):
    """A set that the device answered but does not hold: ``value`` is what it holds."""

    def __init__(self, key, value, reply):
        super().__init__(VERIFY, "%s: the device holds %r" % (key, value), reply)
        self.key = key
        self.value = value


class Timeout(Error):
    """wait_settled ran out of time; ``reply`` is the last poll."""


def _program(program):
    if program:
        return program
    if os.environ.get("ZK40_CTL"):
        return os.environ["ZK40_CTL"]
    here = os.path.dirname(os.path.abspath(__file__))
    for name in ("zk40-ctl.exe", "zk40-ctl") if sys.platform == "win32" else ("zk40-ctl",):
        beside = os.path.join(here, name)
        if os.path.isfile(beside):
            return beside
    found = shutil.which("zk40-ctl")
    if not found:
        raise Error(USAGE, "zk40-ctl not found (set ZK40_CTL or pass program=)")
    return found


class Driver:
    """One session with one driver: the port stays open until close()."""

    def __init__(self, port, address=0, login=None, program=None):
        args = [_program(program), "--port", str(port), "--address", str(int(address)), "session"]
        env = dict(os.environ)
        env.pop("ZK40_LOGIN", None)   # the login goes over the session, never the environment
        self._process = subprocess.Popen(
            args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
            encoding="utf-8", errors="strict", bufsize=1)
        self._next_id = 1
        greeting = self._read()
        if not greeting.get("ok"):
            self._finish()
            raise Error(greeting.get("error", DEVICE), greeting.get("message", ""), greeting)
        self.identity = greeting.get("identity")
        self.version = greeting.get("version")
        self.level = greeting.get("level", 0)
        if login is not None:
            try:
                self.login(*login)
            except Error:
                self.close()
                raise

    # ---- the protocol ----------------------------------------------------------------

    def _read(self):
        line = self._process.stdout.readline()
        if not line:
            code = self._process.wait()
            raise Error(DEVICE, "the session ended (zk40-ctl exit code %d)" % code)
        return json.loads(line)

    def request(self, op, **members):
        """Sends one request and returns its reply; raises Error when it failed."""
        if self._process.poll() is not None and self._process.stdin.closed:
            raise Error(DEVICE, "the session is closed")
        members["op"] = op
        members["id"] = self._next_id
        self._next_id += 1
        try:
            self._process.stdin.write(json.dumps(members, allow_nan=True) + "\n")
            self._process.stdin.flush()
        except (BrokenPipeError, OSError, ValueError):
            raise Error(DEVICE, "the session ended (zk40-ctl exit code %s)" % self._process.wait())
        reply = self._read()
        if not reply.get("ok"):
            raise Error(reply.get("error", DEVICE), reply.get("message", ""), reply)
        return reply

    # ---- operations ------------------------------------------------------------------

    def info(self):
        return self.request("info")

    def login(self, level, password):
        """Logs in at a level 1 to 4 with a password of 1 to 8 hexadecimal digits."""
        self.level = self.request("login", level=level, password=str(password))["level"]
        return self.level

    def get(self, key):
        return self.request("get", key=key)["value"]

    def set(self, key, value):
        """Writes the value and returns what the device holds after it, read
        back. Raises NotTaken when the device answered but holds another value."""
        reply = self.request("set", key=key, value=value)
        if not reply.get("taken"):
            raise NotTaken(reply.get("key", key), reply.get("value"), reply)
        return reply["value"]

    def poll(self):
        """Status and error words (with their set bits by name), the live
        values, and per channel ("TEC1".."TEC3") the set point W and the
        measured items."""
        return self.request("poll")

    def send(self, text):
        """Sends a raw command and returns the device's reply text."""
        return self.request("send", text=text)["reply"]

    def save(self, path):
        return self.request("save", path=os.fspath(path))

    def load(self, path, verify=False):
        return self.request("load", path=os.fspath(path), verify=bool(verify))

    def diff(self, path):
        """The values of the file that the device does not hold."""
        return self.request("diff", path=os.fspath(path))["differences"]

    def log(self):
        """The device's event log: each entry as its list of fields."""
        return self.request("log")["entries"]

    def stats(self):
        return self.request("stats")

    def wait_settled(self, channel, band_K, seconds, timeout, interval=0.5):
        """Polls until the temperature of channel (1 to 3) has stayed within
        band_K of its set point for seconds; returns the last poll. Raises
        Timeout when that has not happened within timeout seconds."""
        name = "TEC%d" % int(channel)
        start = time.monotonic()
        since = None
        while True:
            reply = self.poll()
            now = time.monotonic()
            values = reply["channels"][name]
            t, w = values.get("T"), values.get("W")
            inside = t is not None and w is not None and abs(t - w) <= band_K
            since = (since if since is not None else now) if inside else None
            if since is not None and now - since >= seconds:
                return reply
            if now - start >= timeout:
                raise Timeout(DEVICE, "%s did not settle within %s s (T %s, W %s)" % (name, timeout, t, w), reply)
            time.sleep(max(0.0, min(interval, start + timeout - now)))

    # ---- the end -----------------------------------------------------------------------

    def _finish(self):
        try:
            self._process.stdin.close()
        except OSError:
            pass
        code = self._process.wait()
        self._process.stdout.close()
        return code

    def close(self):
        """Ends the session: the device is logged out and the port closed.
        Returns zk40-ctl's exit code."""
        if self._process.stdin.closed:
            return self._process.wait()
        return self._finish()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
