"""Helpers of the Windows tests: the build's programs run under Wine, their sound heard at a
null sink of the test's own in the PulseAudio server of PULSE_SERVER, their events placed on
this process's clock.

The Wine prefix, the Wine server and the sound server are scripts/test-windows.sh's; a test finds
the prefix in WINEPREFIX and the build's programs in ZORVI_WINDOWS_BIN.
"""
import os
import queue
import re
import shutil
import subprocess
import sys
import threading
import time

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import zorvi_testing as zt  # noqa: E402

RATE = zt.RATE


def wine():
    """Debian puts wine64 outside PATH."""
    for candidate in (shutil.which("wine64"), "/usr/lib/wine/wine64", shutil.which("wine")):
        if candidate and os.path.exists(candidate):
            return candidate
    zt.fail("wine is not installed")


def wine_env(**extra):
    zt.require_env("WINEPREFIX", "ZORVI_WINDOWS_BIN", "PULSE_SERVER")
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    env.update(extra)
    return env


def program(name):
    path = os.path.join(os.environ["ZORVI_WINDOWS_BIN"], name)
    if not os.path.exists(path):
        zt.fail(f"{path} is not built")
    return path


class Probe:
    """tools' engine_probe.exe under Wine: each line it prints, stamped with this process's
    monotonic clock on arrival. The probe stamps each line with its own steady clock too; the
    least (arrival - own stamp) over all lines maps its clock onto ours, so that an event's time
    is not that of the pipe."""

    def __init__(self, url, *args, prefix=(), env=None):
        self.args = [*prefix, wine(), program("engine_probe.exe"), url, *map(str, args)]
        self.proc = subprocess.Popen(self.args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=env or wine_env())
        self.lines = []  # (arrival, own stamp, words)
        self.stderr = []
        self._readers = [threading.Thread(target=self._read, daemon=True),
                         threading.Thread(target=self._read_errors, daemon=True)]
        for reader in self._readers:
            reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            arrival = time.monotonic()
            # A Windows program writes CR LF.
            words = raw.decode("utf-8", "replace").rstrip("\r\n").split(" ")
            try:
                stamp = float(words[0])
            except ValueError:
                continue
            self.lines.append((arrival, stamp, words[1:]))

    def _read_errors(self):
        for raw in self.proc.stderr:
            self.stderr.append(raw.decode("utf-8", "replace").rstrip("\r\n"))

    def wait(self, timeout):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            zt.fail(f"the probe did not end within {timeout} s: {' '.join(self.args)}\n"
                    + "\n".join(self.stderr))
        for reader in self._readers:
            reader.join(5)
        return self.proc.returncode

    def offset(self):
        return min(arrival - stamp for arrival, stamp, _ in self.lines)

    def events(self, kind):
        """(time on our clock, the rest of the words) of each event of `kind`."""
        offset = self.offset()
        return [(stamp + offset, words[1:]) for _, stamp, words in self.lines
                if words and words[0] == kind]

    def first(self, kind):
        found = self.events(kind)
        return found[0] if found else None


class TimedRecorder:
    """parec on the monitor of `sink` with a short fragment, noting when each piece arrived. The
    sample that arrived last in a read was played no later than then, so the earliest
    (arrival - samples before it) over all reads places sample 0 in time; the null sink hands a
    block to its monitor when it renders it, a block ahead of playing it, so the sink's configured
    latency is added. An idle null sink renders nothing, and its monitor gives nothing, so a
    stream of silence keeps it rendering from before the first sound to the end; it asks for
    a short latency, so that the sink's stays the same whatever else plays into it (the sink
    takes the shortest asked for), and is read while it plays."""

    def __init__(self, sink, env=None):
        self.sink = sink
        self.env = env  # of the sound server's clients: PULSE_SERVER's, unless given
        self.keeper = subprocess.Popen(
            ["pacat", "--playback", "-d", sink, "--raw", "--format=s16le", "--channels=2",
             "--rate=%d" % RATE, "--latency-msec=10", "/dev/zero"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.proc = subprocess.Popen(
            ["parec", "-d", sink + ".monitor", "--raw", "--format=s16le", "--channels=2",
             "--rate=%d" % RATE, "--latency-msec=5"], stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, env=env)
        self.data = bytearray()
        self.start = None  # our clock's time of sample 0
        self.receiving = threading.Event()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        # parec takes a second or more to begin; what is played before is not heard by it.
        if not self.receiving.wait(20):
            zt.fail(f"nothing came from the monitor of {sink} within 20 s")

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            piece = os.read(fd, 8192)
            if not piece:
                return
            arrival = time.monotonic()
            self.data += piece
            self.receiving.set()
            candidate = arrival - (len(self.data) // 4) / RATE
            if self.start is None or candidate < self.start:
                self.start = candidate

    def stop(self):
        latency = sink_latency(self.sink, self.env)
        self.proc.terminate()
        self.proc.wait(10)
        self.keeper.terminate()
        self.keeper.wait(10)
        self.thread.join(10)
        frames = numpy.frombuffer(bytes(self.data[:len(self.data) // 4 * 4]), dtype="<i2")
        frames = frames.reshape(-1, 2).astype(numpy.float64) / 32768
        self.left, self.right = frames[:, 0], frames[:, 1]
        self.start = (self.start or 0) + latency
        return self

    def time_of(self, frame):
        return self.start + frame / RATE

    def frame_at(self, t):
        return max(0, int(round((t - self.start) * RATE)))

    def envelope(self, window_ms=10):
        """The peak of both channels over each millisecond's trailing `window_ms`, 0..1."""
        per_ms = RATE // 1000
        count = len(self.left) // per_ms
        both = numpy.maximum(numpy.abs(self.left), numpy.abs(self.right))[:count * per_ms]
        peaks = both.reshape(count, per_ms).max(axis=1)
        padded = numpy.concatenate([numpy.zeros(window_ms - 1), peaks])
        windows = numpy.lib.stride_tricks.sliding_window_view(padded, window_ms)
        return windows.max(axis=1)

    def silent_blocks(self, begin_frame, end_frame, block_ms=10, threshold=0.001):
        """Blocks of `block_ms` between the frames whose every sample is below `threshold`;
        where they are is printed."""
        block = RATE * block_ms // 1000
        end = min(end_frame, len(self.left))
        count = max(0, (end - begin_frame) // block)
        both = numpy.maximum(numpy.abs(self.left), numpy.abs(self.right))
        blocks = both[begin_frame:begin_frame + count * block].reshape(count, block)
        silent = numpy.nonzero(blocks.max(axis=1) < threshold)[0]
        if len(silent):
            print("silent blocks at " + ", ".join(
                f"{(begin_frame + i * block) / RATE:.2f} s" for i in silent[:20]), flush=True)
        return len(silent)

    def first_sound(self, threshold=0.01, after_frame=0):
        both = numpy.maximum(numpy.abs(self.left), numpy.abs(self.right))[after_frame:]
        loud = numpy.nonzero(both > threshold)[0]
        return int(loud[0]) + after_frame if len(loud) else None

    def tone(self, channel, frequency, begin_frame, count):
        """Amplitude (0..1) of a sine of `frequency` in one channel over the frames given."""
        samples = (self.left, self.right)[channel][begin_frame:begin_frame + count]
        if len(samples) == 0:
            return 0.0
        t = numpy.arange(len(samples)) / RATE
        return 2 * abs(numpy.dot(samples, numpy.exp(-2j * numpy.pi * frequency * t))) / len(samples)

    def frequency(self, channel, begin_frame, count):
        """The strongest frequency of one channel over the frames given, to a tenth of a hertz
        (an FFT padded to 0.1 Hz bins, Hann-windowed)."""
        samples = (self.left, self.right)[channel][begin_frame:begin_frame + count]
        spectrum = numpy.abs(numpy.fft.rfft(samples * numpy.hanning(len(samples)), n=RATE * 10))
        return float(numpy.argmax(spectrum)) / 10


def sink_latency(sink, env=None):
    """The configured latency in seconds of `sink` ("configured Y usec" in its section of the
    list)."""
    listing = subprocess.run(["pactl", "list", "sinks"], capture_output=True, text=True,
                             timeout=20, env=env).stdout
    section = listing.find("Name: %s\n" % sink)
    if section < 0:
        return 0.0
    match = re.compile(r"configured (\d+) usec").search(listing, section)
    return int(match.group(1)) / 1e6 if match else 0.0


def private_sink(tag):
    """A null sink of this test's own (RATE, stereo), unloaded at exit; the name of it. Wine's
    sound driver is a PulseAudio client of PULSE_SERVER and plays into PULSE_SINK."""
    name = "zorvi_wine_%s_%d" % (tag, os.getpid())
    out = subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=" + name,
                          "rate=%d" % RATE, "channels=2"], capture_output=True, text=True,
                         timeout=20)
    if out.returncode != 0 or not out.stdout.strip().isdigit():
        zt.fail("the sound server refused a null sink: " + out.stderr.strip())
    module = out.stdout.strip()
    import atexit
    atexit.register(lambda: subprocess.run(["pactl", "unload-module", module],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                           timeout=20))
    return name


class PrivatePulse:
    """A PulseAudio server of the test's own with a null sink "test", which Wine's sound driver
    reaches on a socket that stays the same across kills and restarts (PULSE_SERVER of
    `client_env()`). Each start answers on that socket only once the sink runs: a new null sink
    renders a first block of 2 s before anything played into it is heard, which is the sink's
    and would otherwise be counted as the engine's. The test's own tools (the recorder) reach it
    on a second socket meanwhile."""

    def __init__(self):
        import atexit
        import tempfile
        self.dir = tempfile.mkdtemp(prefix="zorvi-wine-pulse.")
        self.public = os.path.join(self.dir, "native")
        self.admin = os.path.join(self.dir, "admin")
        self.proc = None
        atexit.register(self.close)

    def admin_env(self):
        return dict(os.environ, PULSE_SERVER="unix:" + self.admin)

    def client_env(self):
        return wine_env(PULSE_SERVER="unix:" + self.public, PULSE_SINK="test")

    def start(self):
        """Starts the server; its sink's recorder, running; the moment it answered Wine."""
        self.proc = zt.start_private_pulse(self.dir, "test", RATE, self.admin)
        recorder = TimedRecorder("test", env=self.admin_env())
        out = subprocess.run(["pactl", "load-module", "module-native-protocol-unix",
                              "socket=" + self.public, "auth-anonymous=1"],
                             env=self.admin_env(), capture_output=True, text=True, timeout=20)
        if out.returncode != 0:
            zt.fail("the private sound server refused its socket: " + out.stderr.strip())
        return recorder, time.monotonic()

    def kill(self):
        """As a crash: the server and its sink vanish; the socket file stays behind."""
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        self.proc = None

    def close(self):
        self.kill()
        shutil.rmtree(self.dir, ignore_errors=True)
