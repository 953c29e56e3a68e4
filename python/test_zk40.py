"""Tests of zk40.py against the simulator: zk40-ctl session and zk40-sim, the
programs of the build (ZK40_CTL, ZK40_SIM), each test with a device of its own."""

import os
import signal
import subprocess
import tempfile
import time
import unittest

import zk40

CTL = os.environ.get("ZK40_CTL", "zk40-ctl")
SIM = os.environ.get("ZK40_SIM", "zk40-sim")


class Device:
    """zk40-sim on a pseudo-terminal; its first line is the port."""

    def __init__(self, *options):
        self.process = subprocess.Popen([SIM] + list(options), stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.port = self.process.stdout.readline().strip()

    def signal(self, number):
        self.process.send_signal(number)

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()


class DriverTest(unittest.TestCase):
    options = ("--time-scale", "0")

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        os.environ["HOME"] = self.folder.name
        self.device = Device(*self.options)
        self.assertTrue(self.device.port.startswith("/dev/"), self.device.port)

    def tearDown(self):
        self.device.stop()
        self.folder.cleanup()

    def driver(self, **kwargs):
        return zk40.Driver(self.device.port, program=CTL, **kwargs)


class Operations(DriverTest):
    def test_get_set_and_the_rest(self):
        with self.driver(login=(2, "2222")) as d:
            self.assertIn("ZK40", d.identity)
            self.assertEqual(d.level, 2)
            w = d.get("PID1/W")
            self.assertIsInstance(w, (int, float))
            self.assertEqual(d.set("PID1/W", w + 1.5), w + 1.5)
            self.assertEqual(d.get("pid1/w"), w + 1.5)
            self.assertEqual(d.set("LCD/SGN2", 77), 77)
            self.assertEqual(d.set("COMMON/DESC", "Rack 3"), "Rack 3")
            self.assertEqual(d.send("DSR"), "Rack 3")

            poll = d.poll()
            self.assertEqual(set(poll["channels"]), {"TEC1", "TEC2", "TEC3"})
            self.assertEqual(poll["channels"]["TEC1"]["W"], w + 1.5)
            self.assertIsInstance(poll["status_bits"], list)

            path = os.path.join(self.folder.name, "set.dat")
            self.assertTrue(d.save(path)["ok"])
            with open(path, "rb") as f:
                self.assertIn(b"SGN2 = 77\r\n", f.read())
            self.assertEqual(d.diff(path), [])
            d.set("LCD/SGN2", 78)
            self.assertEqual(d.diff(path), [{"key": "LCD/SGN2", "device": "78", "file": "77"}])
            self.assertEqual(d.load(path, verify=True)["taken"], 46)
            self.assertEqual(d.get("LCD/SGN2"), 77)

            entries = d.log()
            self.assertIsInstance(entries, list)
            self.assertTrue(all(isinstance(e, list) for e in entries))
            stats = d.stats()
            self.assertEqual(stats["port_opens"], 1)
            self.assertGreaterEqual(stats["requests"], 16)
        self.assertEqual(d.close(), 0)

    def test_errors_carry_code_and_message(self):
        with self.driver() as d:
            cases = [
                (lambda: d.set("PID1/P", 2.0), zk40.DEVICE),      # below the access level
                (lambda: d.set("POTI/IMAX", 60), zk40.USAGE),
                (lambda: d.set("PID1/P", float("nan")), zk40.USAGE),
                (lambda: d.set("PID1/P", "2"), zk40.USAGE),
                (lambda: d.get("PID7/W"), zk40.USAGE),
                (lambda: d.request("frobnicate"), zk40.USAGE),
                (lambda: d.load(os.path.join(self.folder.name, "missing.dat")), zk40.FILE),
                (lambda: d.login(2, "DEAD"), zk40.DEVICE),
            ]
            for call, code in cases:
                with self.assertRaises(zk40.Error) as caught:
                    call()
                self.assertEqual(caught.exception.code, code, caught.exception.message)
                self.assertTrue(caught.exception.message)
            # The session went on after every one of them.
            self.assertIsInstance(d.get("PID1/W"), (int, float))
        with self.assertRaises(zk40.Error) as caught:
            zk40.Driver("/dev/no-such-port", program=CTL)
        self.assertEqual(caught.exception.code, zk40.DEVICE)



class Refusing(DriverTest):
    options = ("--time-scale", "0", "--refuse", "TMP 0 1 ", "--ignore", "TMP 1 0 ")

    def test_a_refused_set_says_what_the_device_holds(self):
        with self.driver(login=(2, "2222")) as d:
            held = d.get("GTEMP/TEC1MAX")
            with self.assertRaises(zk40.Error) as caught:
                d.set("GTEMP/TEC1MAX", held - 1)
            self.assertEqual(caught.exception.code, zk40.DEVICE)
            self.assertEqual(caught.exception.reply["value"], held)
            self.assertFalse(caught.exception.reply["taken"])
            self.assertEqual(d.set("GTEMP/TEC1MIN", 12.5), 12.5)

    def test_a_set_the_device_answers_but_does_not_hold(self):
        with self.driver(login=(2, "2222")) as d:
            held = d.get("GTEMP/TEC2MIN")
            with self.assertRaises(zk40.NotTaken) as caught:
                d.set("GTEMP/TEC2MIN", held + 2)
            self.assertEqual(caught.exception.code, zk40.VERIFY)
            self.assertEqual(caught.exception.value, held)
            self.assertEqual(caught.exception.key, "GTEMP/TEC2MIN")


class Faults(DriverTest):
    def test_silent_device_then_pulled_adapter(self):
        d = self.driver()
        self.addCleanup(d.close)
        self.device.signal(signal.SIGUSR2)   # falls silent
        with self.assertRaises(zk40.Error) as caught:
            for _ in range(100):   # until the signal has reached the simulator
                d.get("PID1/W")
                time.sleep(0.05)
        self.assertEqual(caught.exception.code, zk40.DEVICE)
        self.device.signal(signal.SIGUSR2)   # answers again
        for _ in range(100):
            try:
                self.assertIsInstance(d.get("PID1/W"), (int, float))
                break
            except zk40.Error:
                time.sleep(0.05)
        else:
            self.fail("the device did not answer again")
        self.device.signal(signal.SIGUSR1)   # the adapter pulled out
        with self.assertRaises(zk40.Error) as caught:
            for _ in range(100):   # until the signal has reached the simulator
                d.get("PID1/W")
                time.sleep(0.05)
        self.assertEqual(caught.exception.code, zk40.DEVICE)
        self.assertEqual(d.close(), 1)


class Settling(DriverTest):
    options = ("--time-scale", "20")

    def test_wait_settled_after_a_set_point_step(self):
        with self.driver(login=(2, "2222")) as d:
            before = d.poll()["channels"]["TEC1"]
            step = before["W"] + 3.0
            d.set("PID1/W", step)
            polls = []
            poll = d.poll

            def recorded():
                reply = poll()
                polls.append((time.monotonic(), reply["channels"]["TEC1"]))
                return reply
            d.poll = recorded
            with self.assertRaises(zk40.Timeout):
                d.wait_settled(1, band_K=0.2, seconds=1.0, timeout=0.5, interval=0.1)
            polls.clear()
            last = d.wait_settled(1, band_K=0.2, seconds=1.0, timeout=120, interval=0.1)
            self.assertGreater(abs(before["T"] - step), 1.0, "it started outside the band")
            self.assertEqual(last["channels"]["TEC1"], polls[-1][1])
            # It returned once the temperature had stayed in the band for a second, and no sooner.
            outside = [i for i, (_, c) in enumerate(polls) if abs(c["T"] - step) > 0.2]
            self.assertTrue(outside, "it waited from outside the band")
            first_inside = outside[-1] + 1
            self.assertLess(first_inside, len(polls))
            self.assertGreaterEqual(polls[-1][0] - polls[first_inside][0], 0.95)
            self.assertLess(polls[-2][0] - polls[first_inside][0], 1.05, "it polled on after settling")
            self.assertTrue(all(c["W"] == step for _, c in polls))


if __name__ == "__main__":
    unittest.main()
