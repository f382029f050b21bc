#!/usr/bin/env python3
"""The real player under the X server of the environment, pointed at a local
station and clicked with xdotool as a user would.

  play             Play is clicked; 440 Hz left and 660 Hz right reach the
                   null sink; a screenshot of the playing window is kept.
  space-bar        the space bar, pressed in the focused window, plays too.
  close-connecting the window is closed while the worker is still opening a
                   trickling stream: the program exits promptly.
  close-buffering  the same while the worker fills its buffer from a stream
                   paced at its bitrate.
  close-error-box  Play fails on a refused port and its error box is open when
                   the window and then the box are closed: the program exits.

Every wait is bounded; the station and the program are stopped on the way out.
"""
import argparse
import math
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

RATE = 44100
PLAY_X, PLAY_Y = 591, 17  # the play icon at 584,10, 15x15


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def wait_for(what, timeout, description):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = what()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + description)


def start_station(source, extra):
    proc = subprocess.Popen(
        [sys.executable, os.path.join(source, "tools", "station.py"), "--port", "0",
         "--max-run-seconds", "300"] + extra,
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    match = re.search(r"Serving on http://([0-9.:]+)", line)
    if not match:
        proc.kill()
        fail("station did not start: " + line)
    return proc, match.group(1)


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def windows_of(pid):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                       capture_output=True, text=True, timeout=20)
    return [w for w in r.stdout.split()]


def window_name(window):
    r = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True,
                       timeout=20)
    return r.stdout.strip()


def main_window(pid):
    for w in windows_of(pid):
        if window_name(w).startswith("Zorvi 96,8 FM"):
            return w
    return None


def click_play(window):
    subprocess.run(["xdotool", "mousemove", "--window", window, str(PLAY_X), str(PLAY_Y),
                    "click", "1"], check=True, timeout=20)


def goertzel(samples, frequency):
    """Amplitude (0..1 of full scale) of a sine of `frequency` in `samples`."""
    n = len(samples)
    if n == 0:
        return 0.0
    w = 2 * math.pi * frequency / RATE
    coeff = 2 * math.cos(w)
    s1 = s2 = 0.0
    for x in samples:
        s0 = x + coeff * s1 - s2
        s2, s1 = s1, s0
    power = s1 * s1 + s2 * s2 - coeff * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / n / 32768


def last_second(path):
    with open(path, "rb") as f:
        data = f.read()
    frames = len(data) // 4
    if frames < RATE:
        return None
    tail = data[(frames - RATE) * 4:frames * 4]
    values = struct.unpack("<%dh" % (RATE * 2), tail)
    return values[0::2], values[1::2]


def tones(path):
    channels = last_second(path)
    if not channels:
        return None
    left, right = channels
    return {"l440": goertzel(left, 440), "l660": goertzel(left, 660),
            "r440": goertzel(right, 440), "r660": goertzel(right, 660)}


def wait_exit(proc, timeout):
    try:
        proc.wait(timeout=timeout)
        return True
    except subprocess.TimeoutExpired:
        return False


def sanitizer_report(text):
    return re.search(r"(AddressSanitizer|LeakSanitizer|ThreadSanitizer|runtime error:)", text)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["play", "space-bar", "close-connecting", "close-buffering",
                                      "close-error-box"])
    p.add_argument("--program", required=True)
    p.add_argument("--xclose", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--screenshot", default="/tmp/zorvi-playing.png")
    a = p.parse_args()
    for name in ("DISPLAY", "PULSE_SERVER"):
        if not os.environ.get(name):
            fail(name + " is not set: run under scripts/with-test-services.sh")

    station = None
    program = None
    recorder = None
    work = tempfile.mkdtemp(prefix="zorvi-e2e-")
    try:
        if a.mode in ("play", "space-bar"):
            station, host = start_station(a.source, ["--title-interval", "0"])
        elif a.mode == "close-connecting":
            station, host = start_station(a.source, ["--trickle"])
        elif a.mode == "close-buffering":
            station, host = start_station(a.source, ["--burst", "4096"])
        else:
            host = "127.0.0.1:%d" % closed_port()
        env = dict(os.environ, ZORVI_STATION_HOST=host, XDG_RUNTIME_DIR=work)
        env.pop("QT_QPA_PLATFORM", None)
        errors = open(os.path.join(work, "stderr.txt"), "w+")
        program = subprocess.Popen([a.program], env=env, stdout=subprocess.DEVNULL,
                                   stderr=errors)
        window = wait_for(lambda: main_window(program.pid), 30, "the main window")
        # Mapped is not yet ready for input on a loaded machine.
        time.sleep(0.5)

        if a.mode in ("play", "space-bar"):
            sink = os.path.join(work, "sink.raw")
            recorder = subprocess.Popen(
                ["parec", "-d", "test.monitor", "--raw", "--format=s16le", "--channels=2",
                 "--rate=%d" % RATE, sink], stderr=subprocess.DEVNULL)
            if a.mode == "play":
                click_play(window)
            else:
                subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True,
                               timeout=20)
                subprocess.run(["xdotool", "key", "--window", window, "space"], check=True,
                               timeout=20)

            def playing():
                t = tones(sink)
                return t if t and t["l440"] > 0.05 and t["r660"] > 0.05 else None

            wait_for(playing, 45, "440/660 Hz at the sink")
            time.sleep(1.5)  # the volume timer settles; measure a clean second
            t = tones(sink)
            print("sink, last second: left 440 Hz %.3f, 660 Hz %.3f; right 440 Hz %.3f, "
                  "660 Hz %.3f" % (t["l440"], t["l660"], t["r440"], t["r660"]), flush=True)
            if not (t["l440"] > 10 * t["l660"] and t["r660"] > 10 * t["r440"]):
                fail("the channels are not 440 Hz left and 660 Hz right")
            if a.mode == "play":
                subprocess.run(["import", "-window", window, a.screenshot], timeout=30,
                               check=True)
                print("screenshot: " + a.screenshot, flush=True)
            subprocess.run([a.xclose, window], timeout=20, check=True)
        elif a.mode in ("close-connecting", "close-buffering"):
            click_play(window)
            time.sleep(1.5)  # well before the buffer could be three-quarters full
            subprocess.run([a.xclose, window], timeout=20, check=True)
        else:
            click_play(window)
            box = wait_for(lambda: [w for w in windows_of(program.pid) if w != window], 30,
                           "the error box")[0]
            print("error box open: %r" % window_name(box), flush=True)
            subprocess.run([a.xclose, window], timeout=20, check=True)
            time.sleep(0.5)
            subprocess.run([a.xclose, box], timeout=20, check=True)
            # A window still there after its box closed is closed once more.
            time.sleep(0.5)
            if program.poll() is None and main_window(program.pid):
                print("the window stayed while its box was open; closed again", flush=True)
                subprocess.run([a.xclose, window], timeout=20)

        started = time.monotonic()
        if not wait_exit(program, 15):
            fail("the program did not exit after its window was closed")
        print("exited %.2f s after the close, code %d" % (time.monotonic() - started,
                                                           program.returncode), flush=True)
        errors.seek(0)
        text = errors.read()
        if sanitizer_report(text):
            fail("sanitizer report:\n" + text)
        if program.returncode != 0:
            fail("exit code %d\n%s" % (program.returncode, text))
        print("PASS", flush=True)
    finally:
        for proc in (recorder, program, station):
            if proc and proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                if not wait_exit(proc, 5):
                    proc.kill()
                    proc.wait()


if __name__ == "__main__":
    main()
