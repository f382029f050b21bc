"""Measures zorviplay against ffplay and mpg123 on the local station; see engine.sh."""
import argparse
import os
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from zorvi_testing import (RATE, Station, first_audible_frame, record_sink,  # noqa: E402
                           rss_kib)


class Recorder:
    """parec on the null sink's monitor; maps wall-clock time to recorded frames."""

    def __init__(self, path):
        self.path = path
        open(path, "wb").close()
        self.proc = record_sink(path, latency_ms=10)
        deadline = time.monotonic() + 10
        while os.path.getsize(path) == 0 and time.monotonic() < deadline:
            time.sleep(0.005)
        self.t0 = time.monotonic()
        self.frame0 = os.path.getsize(path) // 4

    def first_audible_after(self, t):
        self.proc.terminate()
        self.proc.wait()
        start = self.frame0 + int((t - self.t0) * RATE)
        frame = first_audible_frame(self.path, start)
        return None if frame is None else (frame - start) / RATE


def run_player(name, cmd, seconds, env):
    rec = Recorder(f"/tmp/zorvi-bench-{name}.raw")
    t = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    timer = threading.Timer(seconds, lambda: proc.send_signal(signal.SIGINT))
    timer.start()
    _, status, usage = os.wait4(proc.pid, 0)
    timer.cancel()
    first = rec.first_audible_after(t)
    os.unlink(rec.path)
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, first


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--minutes", type=int, default=10)
    args = ap.parse_args()
    zorviplay = os.path.join(ROOT, args.build, "bin", "zorviplay")
    env = dict(os.environ, SDL_AUDIODRIVER="pulseaudio")

    station = Station("--title-interval", "10")
    url = station.url("/stream/1")
    players = [
        ("zorviplay", [zorviplay, url, "--device", "-1", "--seconds", str(args.seconds + 5)]),
        ("ffplay", ["ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", url]),
        ("mpg123", ["mpg123", "-q", url]),
    ]
    print(f"{args.seconds:.0f} s of the local 128 kbit/s MP3 stream, PulseAudio null sink")
    print(f"{'player':<10} {'CPU s':>7} {'peak RSS MiB':>13} {'first audio s':>14}")
    try:
        for name, cmd in players:
            cpu, rss, first = run_player(name, cmd, args.seconds, env)
            first_text = f"{first:.3f}" if first is not None else "none"
            print(f"{name:<10} {cpu:7.2f} {rss:13.1f} {first_text:>14}", flush=True)
    finally:
        station.stop()

    if args.minutes <= 0:
        return
    station = Station("--title-interval", "1")
    url = station.url("/listen.pls?sid=1")
    print(f"\n{args.minutes} min at device 0, a title change every second")
    print(f"{'minute':>6} {'RSS KiB':>9} {'titles':>7}")
    proc = subprocess.Popen([zorviplay, url, "--device", "0", "--seconds",
                             str(args.minutes * 60 + 5)], stdout=subprocess.PIPE, text=True)
    titles = [0]
    reader = threading.Thread(target=lambda: [titles.__setitem__(0, titles[0] + 1)
                                              for line in proc.stdout if line.startswith("meta:")])
    reader.start()
    try:
        start = time.monotonic()
        for minute in range(args.minutes + 1):
            while time.monotonic() - start < minute * 60:
                time.sleep(0.5)
            if proc.poll() is not None:
                print("zorviplay ended early")
                break
            print(f"{minute:>6} {rss_kib(proc.pid):>9} {titles[0]:>7}", flush=True)
    finally:
        proc.send_signal(signal.SIGINT)
        proc.wait()
        reader.join()
        station.stop()


if __name__ == "__main__":
    main()
