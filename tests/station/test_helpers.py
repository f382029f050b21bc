"""The shared Python test helpers against known input: tone measurements on synthesised
recordings, waits with a deadline, stopping a process that ignores SIGTERM, and the station
launcher's lifetime."""

import array
import math
import os
import signal
import subprocess
import sys
import tempfile
import unittest
import urllib.error

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import zorvi_testing as zt  # noqa: E402

WAIT = 20.0


def write_recording(path, frames, left=(440, 0.5), right=(660, 0.5), silent_lead=0):
    """A raw s16le stereo recording of two tones, silent for `silent_lead` frames."""
    samples = array.array("h")
    for i in range(frames):
        t = i / zt.RATE
        for freq, amp in (left, right):
            value = amp * math.sin(2 * math.pi * freq * t) if i >= silent_lead else 0.0
            samples.append(int(round(32767 * value)))
    with open(path, "wb") as f:
        f.write(samples.tobytes())


class Sound(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.path = os.path.join(self.dir.name, "rec.raw")

    def test_tones_of_the_last_second(self):
        cases = [  # left, right, expected l440, r660, l660, r440
            ((440, 0.5), (660, 0.5), 0.5, 0.5, 0.0, 0.0),
            ((440, 0.25), (660, 0.0), 0.25, 0.0, 0.0, 0.0),
            ((660, 0.5), (440, 0.5), 0.0, 0.0, 0.5, 0.5),
        ]
        for left, right, l440, r660, l660, r440 in cases:
            with self.subTest(left=left, right=right):
                write_recording(self.path, zt.RATE + zt.RATE // 3, left, right)
                t = zt.tones(self.path)
                self.assertAlmostEqual(t["l440"], l440, delta=0.01)
                self.assertAlmostEqual(t["r660"], r660, delta=0.01)
                self.assertAlmostEqual(t["l660"], l660, delta=0.01)
                self.assertAlmostEqual(t["r440"], r440, delta=0.01)

    def test_too_short_or_missing_recording(self):
        self.assertIsNone(zt.tones(self.path))  # the recorder has not written yet
        write_recording(self.path, zt.RATE - 1)
        self.assertIsNone(zt.tones(self.path))
        self.assertIsNotNone(zt.last_frames(self.path, 0.5))

    def test_first_audible_frame(self):
        write_recording(self.path, zt.RATE // 2, silent_lead=1000)
        first = zt.first_audible_frame(self.path)
        # The sines start at 0: the first frame above 1 % is a few samples into the tone.
        self.assertGreaterEqual(first, 1000)
        self.assertLess(first, 1010)
        self.assertEqual(zt.first_audible_frame(self.path, first_frame=first + 10), first + 10)
        self.assertIsNone(zt.first_audible_frame(self.path, threshold=0.6))
        write_recording(self.path, 2000, (440, 0.0), (660, 0.0))
        self.assertIsNone(zt.first_audible_frame(self.path))


class Waits(unittest.TestCase):
    def test_wait_for_returns_the_first_true_value(self):
        looks = iter([0, None, "", "found", "later"])
        self.assertEqual(zt.wait_for(lambda: next(looks), WAIT, "a value", interval=0.001),
                         "found")

    def test_wait_for_fails_the_test_at_its_deadline(self):
        looks = []
        with self.assertRaises(zt.Failure) as caught:
            zt.wait_for(lambda: looks.append(1), 0.05, "nothing")
        self.assertEqual(caught.exception.code, 1)
        self.assertEqual(str(caught.exception), "timed out waiting for nothing")
        self.assertGreater(len(looks), 1)  # it kept looking until the deadline

    def test_pump_runs_between_looks(self):
        pumped = []
        looks = iter([False, False, True])
        self.assertTrue(zt.poll(lambda: next(looks), WAIT, pump=pumped.append, interval=0.01))
        self.assertEqual(pumped, [0.01, 0.01])


class Processes(unittest.TestCase):
    def test_stop_process_kills_what_ignores_sigterm(self):
        proc = subprocess.Popen([sys.executable, "-c",
                                 "import signal, sys, time\n"
                                 "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                                 "print('ready', flush=True)\n"
                                 "time.sleep(60)\n"], stdout=subprocess.PIPE, text=True)
        self.addCleanup(proc.stdout.close)
        self.assertEqual(proc.stdout.readline().strip(), "ready")
        zt.stop_process(proc, timeout=0.2)
        self.assertEqual(proc.returncode, -signal.SIGKILL)

    def test_station_lives_with_its_processes(self):
        procs = zt.Processes()
        try:
            station = procs.start_station("--title-interval", "0")
            self.assertEqual(station.host, "127.0.0.1")
            self.assertIn(b"<CURRENTLISTENERS>0<", station.get("/stats?sid=1", timeout=WAIT))
            station.set_title(1, "Zespół - Piosenka; z tytułem")
            with self.assertRaises(urllib.error.HTTPError):
                station.get("/no-such-page", timeout=WAIT)
        finally:
            procs.close()
        self.assertEqual(station.proc.returncode, 0)  # stopped by SIGTERM, in order

    def test_a_station_that_cannot_start_raises(self):
        with self.assertRaises(RuntimeError):
            zt.Station("--metaint", "-1")


if __name__ == "__main__":
    unittest.main()
