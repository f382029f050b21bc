"""The committed audio fixtures hold the tones and levels tests rely on, and loop without a click."""

import array
import math
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zorvi_testing import FIXTURES  # noqa: E402

RATE = 44100


def decode(paths, mono=False):
    """The files played back to back, as interleaved stereo s16 at 44.1 kHz; mono is copied to
    both channels at full level."""
    concat = "concat:" + "|".join(paths)
    layout = ["-af", "pan=stereo|c0=c0|c1=c0"] if mono else ["-ac", "2"]
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", concat, "-f", "s16le",
                          *layout, "-ar", str(RATE), "-"],
                         capture_output=True, check=True, timeout=60).stdout
    return array.array("h", raw)


def amplitude(samples, channel, freq, first, count):
    """Goertzel amplitude (0..1 of full scale) with a Hann window."""
    w = 2 * math.pi * freq / RATE
    coeff = 2 * math.cos(w)
    s1 = s2 = wsum = 0.0
    for i in range(count):
        h = 0.5 - 0.5 * math.cos(2 * math.pi * i / (count - 1))
        wsum += h
        s1, s2 = samples[(first + i) * 2 + channel] / 32768 * h + coeff * s1 - s2, s1
    return 2 * math.hypot(s1 - s2 * math.cos(w), s2 * math.sin(w)) / wsum


def peak(samples, channel, first, count):
    return max(abs(samples[(first + i) * 2 + channel]) for i in range(count)) / 32768


class Fixtures(unittest.TestCase):
    def test_tones_and_levels(self):
        # file: ((left Hz, left amplitude), (right Hz, right amplitude)); 0 Hz is silence
        cases = {
            "stereo-440l-660r.mp3": ((440, 0.5), (660, 0.5)),
            "stereo-440l-660r.aac": ((440, 0.5), (660, 0.5)),
            "stereo-440l-660r.ogg": ((440, 0.5), (660, 0.5)),
            "mono-440.mp3": ((440, 0.5), (440, 0.5)),
            "left-440-right-silent.mp3": ((440, 0.5), (0, 0.0)),
            "silence.mp3": ((0, 0.0), (0, 0.0)),
        }
        for name, channels in cases.items():
            with self.subTest(name=name):
                pcm = decode([os.path.join(FIXTURES, name)], mono=name.startswith("mono"))
                first, count = RATE, RATE  # the second second, clear of codec start-up
                # All of it but the codec's start-up and end, for distortion anywhere.
                whole = len(pcm) // 2 - RATE // 5
                self.assertGreaterEqual(whole, first + count)
                for ch, (freq, level) in enumerate(channels):
                    if freq:
                        other = 660 if freq == 440 else 440
                        self.assertAlmostEqual(amplitude(pcm, ch, freq, first, count), level,
                                               delta=0.01)
                        self.assertLess(amplitude(pcm, ch, other, first, count), 0.005)
                    limit = level + 0.02 if freq else 0.001
                    self.assertLess(peak(pcm, ch, RATE // 10, whole), limit)

    def test_sizes(self):
        total = sum(os.path.getsize(os.path.join(FIXTURES, f)) for f in os.listdir(FIXTURES))
        print(f"fixtures: {total} bytes")
        self.assertLess(total, 1.5e6)

    def test_loops_without_a_click(self):
        # Each sample of a pure tone is predicted by the two before it; a click at the seam is
        # a large error there. Compare the largest error around each seam with the steady one.
        for name, seconds in (("stereo-440l-660r.mp3", 6.4), ("stereo-440l-660r.aac", 4.8)):
            with self.subTest(name=name):
                path = os.path.join(FIXTURES, name)
                pcm = decode([path] * 3)
                for ch, freq in ((0, 440), (1, 660)):
                    c = 2 * math.cos(2 * math.pi * freq / RATE)

                    def error(first, count):
                        x = pcm[first * 2 + ch:(first + count) * 2 + ch:2]
                        return max(abs(x[n] - c * x[n - 1] + x[n - 2]) for n in range(2, len(x)))

                    steady = error(int(1.5 * RATE), RATE)
                    for seam in (seconds, 2 * seconds):
                        # The decoders' delay moves the seam by well under 0.1 s.
                        around = error(int((seam - 0.1) * RATE), int(0.2 * RATE))
                        # Measured: a good seam stays within 5% of the steady error; a loop
                        # three frames short gives five times it.
                        self.assertLess(around, 1.5 * steady, f"seam at {seam} s, ch {ch}")

    def test_bursts_on_whole_seconds(self):
        # The timing fixture: tone from each whole second for half a second, across loop seams
        # too (a title change on a loop start is heard with a rising edge).
        pcm = decode([os.path.join(FIXTURES, "bursts-440l-660r-48k.mp3")] * 3)
        self.assertEqual(os.path.getsize(os.path.join(FIXTURES, "bursts-440l-660r-48k.mp3")),
                         48000)
        edges = []
        loud = False
        for ms in range(len(pcm) // 2 * 1000 // RATE - 1):
            window = pcm[ms * RATE // 1000 * 2:(ms + 1) * RATE // 1000 * 2]
            now = max(abs(v) for v in window) > 0.25 * 32768
            if now != loud:
                edges.append((ms, now))
            loud = now
        # Past the decoder's start-up: every half second, alternating, within 3 ms.
        steady = [(ms, up) for ms, up in edges if ms >= 400]
        self.assertGreaterEqual(len(steady), 15)
        for ms, up in steady:
            nearest = round(ms / 500) * 500
            self.assertLessEqual(abs(ms - nearest), 3, f"edge at {ms} ms")
            self.assertEqual(up, nearest % 1000 == 0, f"edge at {ms} ms")


if __name__ == "__main__":
    unittest.main()
