#!/usr/bin/env python3
"""What listening costs, side by side in one run against the local station (128 kbit/s MP3 on
loopback), a private PulseAudio null sink and Xvfb.

Alternating rounds (the machines are noisy; medians are printed) of: the player with its needle
meters, the same player with the level bars and minimised to the notification area, the engine
alone (zorviplay), mpg123, mpv, and a bare Qt Widgets window (also with an empty 10 ms timer, the
meters' pace: the floor of a shown player). For each: process CPU s, sound server CPU s and X
server CPU s over the steady seconds, PSS and RSS at the end. Then start-to-first-show medians of 10 (player, bare window) and
Play -> first sound at the null sink for each format the station sends.

Usage: bench/cost.py [--build build] [--rounds 3] [--seconds 30]
Without DISPLAY and PULSE_SERVER it re-runs itself under scripts/with-test-services.sh.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from zorvi_testing import (FIXTURES, RATE, Station, cpu_seconds,  # noqa: E402
                           first_audible_frame, record_sink)

HZ = os.sysconf("SC_CLK_TCK")
PLAYER_TITLE = "Zorvi 96,8 FM"
BARE_TITLE = "Zorvi bench bare window"


def memory_mb(pid):
    pss = rss = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith("Rss:"):
                    rss = int(line.split()[1])
    except OSError:
        pass
    return pss / 1024, rss / 1024


def find_pid(pattern):
    """The process whose command line contains `pattern`."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if pattern in cmdline:
            return int(entry)
    return None


def window_id(title):
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if f'"{title}' in line:
            return line.split()[0]
    return None


def wait_shown(title, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        wid = window_id(title)
        if wid:
            info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
            if "IsViewable" in info:
                return int(wid, 16)
        time.sleep(0.005)
    return None


def listeners(port, sid=1):
    try:
        out = subprocess.run(["curl", "-s", f"http://127.0.0.1:{port}/stats?sid={sid}"],
                             capture_output=True, text=True, timeout=5).stdout
    except subprocess.TimeoutExpired:
        return 0
    m = re.search(r"<CURRENTLISTENERS>(\d+)<", out)
    return int(m.group(1)) if m else 0


def click(wid, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", str(wid), str(x), str(y), "click", "1"],
                   check=False)


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.pulse = find_pid("socket=" + os.environ["PULSE_SERVER"].removeprefix("unix:"))
        self.xvfb = find_pid(f"Xvfb {os.environ['DISPLAY']} ")
        self.station = Station("--title-interval", "10", *self.station_arguments())
        self.port = self.station.port
        self.host = f"127.0.0.1:{self.port}"
        self.url = f"http://{self.host}/stream/1"
        self.runtime = tempfile.mkdtemp()
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, ZORVI_STATION_HOST=self.host,
                        QT_QPA_PLATFORM="xcb")

    def station_arguments(self):
        """More arguments for the local station."""
        return []

    def listening(self):
        """How many listeners the server that plays the stream has now."""
        return listeners(self.port)

    def close(self):
        self.station.stop()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def measure(self, pid):
        """CPU of the process, the sound server and the X server over the steady seconds."""
        a = (cpu_seconds(pid), cpu_seconds(self.pulse), cpu_seconds(self.xvfb))
        time.sleep(self.args.seconds)
        b = (cpu_seconds(pid), cpu_seconds(self.pulse), cpu_seconds(self.xvfb))
        pss, rss = memory_mb(pid)
        return {"cpu": b[0] - a[0], "pulse": b[1] - a[1], "x": b[2] - a[2], "pss": pss, "rss": rss}

    def player(self, measure=None, idle=False, bars=True, settle=1.0):
        """The player in one process, measured by `measure` (default: CPU and memory) in each of
        its states in turn: the idle window before Play (with `idle`), playing with its needles,
        with the level bars (with `bars`), and minimised to the notification area. `settle`
        seconds pass after each change of view. A dict by state: "idle window", "needles",
        "level bars", "tray"."""
        measure = measure or self.measure
        proc = subprocess.Popen([os.path.join(self.build, "bin", "radiozorvi")], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        got = {}
        try:
            wid = wait_shown(PLAYER_TITLE)
            if not wid:
                raise RuntimeError("the player's window did not appear")
            if idle:
                time.sleep(self.args.warmup)
                got["idle window"] = measure(proc.pid)
            click(wid, 591, 17)  # Play
            deadline = time.monotonic() + 20
            while self.listening() < 1 and time.monotonic() < deadline:
                time.sleep(0.1)
            time.sleep(self.args.warmup)
            got["needles"] = measure(proc.pid)
            if bars:
                click(wid, 592, 167)  # the visualiser switch: level bars
                time.sleep(settle)
                got["level bars"] = measure(proc.pid)
            # Minimised: the window goes to the notification area, where it spends most days.
            subprocess.run(["xdotool", "windowminimize", str(wid)], check=False)
            time.sleep(settle)
            got["tray"] = measure(proc.pid)
            return got
        finally:
            proc.terminate()
            proc.wait()
            # The station notices a listener leaving at once; wait so rounds do not overlap.
            deadline = time.monotonic() + 10
            while self.listening() > 0 and time.monotonic() < deadline:
                time.sleep(0.1)

    def command(self, cmd, needs_stream=True, measure=None):
        """Runs `cmd` until measured (by `measure`, or CPU and memory) and stops it."""
        proc = subprocess.Popen(cmd, env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            if needs_stream:
                deadline = time.monotonic() + 20
                while self.listening() < 1 and time.monotonic() < deadline:
                    time.sleep(0.1)
            else:
                wait_shown(BARE_TITLE)
            time.sleep(self.args.warmup)
            return (measure or self.measure)(proc.pid)
        finally:
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            # The station notices a listener leaving at once; wait so rounds do not overlap.
            deadline = time.monotonic() + 10
            while needs_stream and self.listening() > 0 and time.monotonic() < deadline:
                time.sleep(0.1)

    def rounds(self):
        zorviplay = os.path.join(self.build, "bin", "zorviplay")
        bare = os.path.join(self.build, "bin", "bench_bare_window")
        subjects = {
            "zorviplay": lambda: self.command([zorviplay, self.url, "--device", "-1"]),
            "mpg123": lambda: self.command(["mpg123", "-q", "-o", "pulse", self.url]),
            "mpv": lambda: self.command(["mpv", "--no-video", "--no-terminal", "--ao=pulse",
                                         self.url]),
            "bare Qt window": lambda: self.command([bare], needs_stream=False),
            "bare, 10 ms timer": lambda: self.command([bare, "--tick"], needs_stream=False),
        }
        results = {name: [] for name in
                   ["player, needles", "player, level bars", "player, in the tray", *subjects]}
        order = ["player", *subjects]
        for r in range(self.args.rounds):
            # Each round in a different order, so no subject always follows the same one.
            rotated = order[r % len(order):] + order[:r % len(order)]
            for name in rotated:
                if name == "player":
                    got = self.player()
                    results["player, needles"].append(got["needles"])
                    results["player, level bars"].append(got["level bars"])
                    results["player, in the tray"].append(got["tray"])
                    print(f"  round {r + 1}: player {got['needles']['cpu']:.2f}/"
                          f"{got['level bars']['cpu']:.2f}/{got['tray']['cpu']:.2f} s",
                          flush=True)
                else:
                    m = subjects[name]()
                    results[name].append(m)
                    print(f"  round {r + 1}: {name} {m['cpu']:.2f} s", flush=True)
        return results

    def start_to_show(self, cmd, title, runs=10):
        times = []
        for _ in range(runs):
            runtime = tempfile.mkdtemp()
            os.chmod(runtime, 0o700)
            start = time.monotonic()
            proc = subprocess.Popen(cmd, env=dict(self.env, XDG_RUNTIME_DIR=runtime),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shown = wait_shown(title)
            elapsed = time.monotonic() - start
            proc.terminate()
            proc.wait()
            shutil.rmtree(runtime, ignore_errors=True)
            if shown:
                times.append(elapsed)
        return statistics.median(times) if times else float("nan")

    def first_sound(self):
        """Play -> first sound at the null sink, per format: zorviplay started at the moment of
        Play (its start, connection and decoding included)."""
        tmp = tempfile.mkdtemp()
        opus = os.path.join(tmp, "tone.opus")
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*660*t):s=48000:d=6",
                        "-c:a", "libopus", "-b:a", "96k", opus], check=True)
        station = Station("--audio", f"1={FIXTURES}/stereo-440l-660r.mp3",
                          "--audio", f"2={FIXTURES}/stereo-440l-660r.ogg",
                          "--audio", f"3={FIXTURES}/stereo-440l-660r.aac")
        station2 = Station("--audio", f"1={opus}")
        formats = [("MP3", station.port, 1), ("AAC (ADTS)", station.port, 3),
                   ("Ogg Vorbis", station.port, 2), ("Ogg Opus", station2.port, 1)]
        zorviplay = os.path.join(self.build, "bin", "zorviplay")
        out = {}
        try:
            for name, p, sid in formats:
                samples = []
                for _ in range(self.args.sound_runs):
                    samples.append(self.one_first_sound(
                        [zorviplay, f"http://127.0.0.1:{p}/stream/{sid}", "--seconds", "4"], tmp))
                valid = [s for s in samples if s is not None]
                out[name] = statistics.median(valid) if valid else None
        finally:
            for s in (station, station2):
                s.stop()
            shutil.rmtree(tmp, ignore_errors=True)
        return out

    def one_first_sound(self, cmd, tmp):
        path = os.path.join(tmp, "rec.raw")
        open(path, "wb").close()
        rec = record_sink(path, latency_ms=10)
        deadline = time.monotonic() + 10
        while os.path.getsize(path) < 4 * RATE // 10 and time.monotonic() < deadline:
            time.sleep(0.005)
        frame0 = os.path.getsize(path) // 4
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        proc.wait()
        rec.terminate()
        rec.wait()
        frame = first_audible_frame(path, frame0, 0.05)
        return None if frame is None else (frame - frame0) / RATE


def median_of(results, key):
    return statistics.median(m[key] for m in results) if results else float("nan")


def report_start_only(bench):
    """Start-to-show alone: three alternating medians of 10 each, player and bare window."""
    shows = {"player": [], "bare": []}
    for _ in range(3):
        shows["player"].append(bench.start_to_show(
            [os.path.join(bench.build, "bin", "radiozorvi")], PLAYER_TITLE))
        shows["bare"].append(bench.start_to_show(
            [os.path.join(bench.build, "bin", "bench_bare_window")], BARE_TITLE))
    player, bare = statistics.median(shows["player"]), statistics.median(shows["bare"])
    print(f"start to first show, medians of 3 x 10: player {player:.3f} s, bare Qt "
          f"window {bare:.3f} s: {player / bare:.2f}x (goal <= 2.0)")


def run_under_test_services():
    """Without DISPLAY and PULSE_SERVER, runs this script again under
    scripts/with-test-services.sh (and does not return)."""
    if not os.environ.get("DISPLAY") or not os.environ.get("PULSE_SERVER"):
        os.execv(os.path.join(ROOT, "scripts", "with-test-services.sh"),
                 ["with-test-services.sh", sys.executable, os.path.abspath(sys.argv[0]),
                  *sys.argv[1:]])


def start_desktop():
    """What the display needs for the whole run, to be ended with end_processes()."""
    # Xvfb resets when its last client leaves; hold a connection for the whole run.
    holder = subprocess.Popen(["xdotool", "sleep", "100000"])
    # A window manager, so that minimising reaches the player as it does on a desktop.
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return [holder, wm]


def end_processes(procs):
    """Ends `procs`, the last started first."""
    for p in reversed(procs):
        p.terminate()
        p.wait()


def arguments(seconds, done, doing):
    """The options of every benchmark run here: the build folder, the rounds, the steady
    `seconds` (`done`: what is done with them) and the warm-up before `doing` it."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=seconds, help="steady seconds " + done)
    ap.add_argument("--warmup", type=float, default=3, help="seconds before " + doing)
    return ap


def main():
    ap = arguments(30, "measured", "measuring")
    ap.add_argument("--sound-runs", type=int, default=3, help="first-sound runs per format")
    ap.add_argument("--start-only", action="store_true",
                    help="only the start-to-show medians (player, bare window), alternated")
    args = ap.parse_args()
    run_under_test_services()
    desktop = start_desktop()
    bench = Bench(args)
    try:
        if args.start_only:
            report_start_only(bench)
            return
        print(f"{args.rounds} alternating rounds of {args.seconds:.0f} s steady state, "
              f"128 kbit/s MP3 from the local station, PulseAudio null sink, Xvfb", flush=True)
        results = bench.rounds()
        print()
        print(f"{'':<20} {'process CPU s':>13} {'server CPU s':>12} {'X CPU s':>8} "
              f"{'PSS MB':>7} {'RSS MB':>7}")
        med = {}
        for name, rs in results.items():
            med[name] = {k: median_of(rs, k) for k in ("cpu", "pulse", "x", "pss", "rss")}
            m = med[name]
            print(f"{name:<20} {m['cpu']:>13.2f} {m['pulse']:>12.2f} {m['x']:>8.2f} "
                  f"{m['pss']:>7.1f} {m['rss']:>7.1f}")
        libbass = os.path.join(bench.build, "bin", "libbass.so")
        libs = subprocess.run(["ldd", libbass], capture_output=True, text=True).stdout
        print(f"\nlibbass.so loads {len(libs.strip().splitlines())} shared libraries (ldd)")

        player_show = bench.start_to_show([os.path.join(bench.build, "bin", "radiozorvi")],
                                          PLAYER_TITLE)
        bare_show = bench.start_to_show([os.path.join(bench.build, "bin", "bench_bare_window")],
                                        BARE_TITLE)
        print(f"start to first show, median of 10: player {player_show:.3f} s, "
              f"bare Qt window {bare_show:.3f} s")
        sounds = bench.first_sound()
        print("Play -> first sound at the null sink (median):")
        for name, s in sounds.items():
            print(f"  {name:<12} {'none' if s is None else f'{s:.3f} s'}")

        def whole(name, with_x=True):
            m = med[name]
            return m["cpu"] + m["pulse"] + (m["x"] if with_x else 0)

        anchor = whole("mpg123", with_x=False)
        print("\nGoals:")
        for name in ("player, needles", "player, level bars", "player, in the tray"):
            ratio = whole(name) / anchor if anchor else float("inf")
            print(f"  whole-system CPU, {name}: {ratio:.2f}x mpg123 (goal <= 2.0): "
                  f"{'met' if ratio <= 2.0 else 'NOT met'}")
        floor = whole("zorviplay", with_x=False) + whole("bare, 10 ms timer")
        print(f"  (floor of a shown player: the engine + an empty 10 ms timer = "
              f"{floor / anchor if anchor else float('inf'):.2f}x mpg123)")
        ratio = whole("zorviplay", with_x=False) / anchor if anchor else float("inf")
        print(f"  engine alone CPU: {ratio:.2f}x mpg123 (goal <= 1.3): "
              f"{'met' if ratio <= 1.3 else 'NOT met'}")
        over = med["player, needles"]["pss"] - med["bare Qt window"]["pss"]
        print(f"  player PSS: bare window + {over:.1f} MB (goal <= +15): "
              f"{'met' if over <= 15 else 'NOT met'}")
        ratio = med["zorviplay"]["pss"] / med["mpg123"]["pss"] if med["mpg123"]["pss"] else 0
        print(f"  engine PSS: {ratio:.2f}x mpg123 (goal <= 3): {'met' if ratio <= 3 else 'NOT met'}")
        ratio = player_show / bare_show if bare_show else float("inf")
        print(f"  start to show: {ratio:.2f}x bare window (goal <= 2): "
              f"{'met' if ratio <= 2 else 'NOT met'}")
        slow = [n for n, s in sounds.items() if s is None or s > 1.0]
        print(f"  first sound within 1 s for every format: "
              f"{'met' if not slow else 'NOT met (' + ', '.join(slow) + ')'}")
    finally:
        bench.close()
        end_processes(desktop)


if __name__ == "__main__":
    main()
