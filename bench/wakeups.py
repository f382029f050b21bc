#!/usr/bin/env python3
"""What listening costs a battery: wake-ups (context switches, voluntary and involuntary, over all
threads of a process) per second, side by side in one run against a 128 kbit/s MP3 stream on
loopback, a private PulseAudio null sink, Xvfb with openbox and a D-Bus notification area.

The stream comes from a real Icecast2 server (tools/icecast_relay.py: Debian's icecast2, fed in
real time), as a listener meets it; the local station still serves the player's playlist (naming
the Icecast2 mount) and statistics. `--server station` plays the local station's own stream
instead, which sends a packet every 0.1 s where Icecast2 passes on its source's 50 ms pieces: a
reader that wakes per packet (mpg123) wakes about half as often there.

Subjects: the player shown and playing (needles moving), the same player minimised to the
notification area, the idle window (shown, not playing), the engine alone (zorviplay), mpg123
and mpv. For each: the process's wake-ups per second, each thread's, and the sound server's over
the same seconds. Rounds alternate the order; medians are printed, then the goals against mpg123.

Usage: bench/wakeups.py [--build build] [--rounds 3] [--seconds 20] [--server icecast|station]
Without DISPLAY and PULSE_SERVER it re-runs itself under scripts/with-test-services.sh.
"""
import base64
import collections
import os
import re
import statistics
import subprocess
import sys
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from cost import (Bench, arguments, end_processes, run_under_test_services,  # noqa: E402
                  start_desktop)
from zorvi_testing import first_line, stop_process  # noqa: E402

ICECAST_RELAY = os.path.join(ROOT, "tools", "icecast_relay.py")
ICECAST_MOUNT = "/zorvi.mp3"
ICECAST_ADMIN = "admin:zorvi"

SNI_WATCHER = os.path.join(ROOT, "tests", "desktop", "sni_watcher.py")


def switches(pid):
    """Context switches so far per thread of `pid`, by thread name and id."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            total = 0
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:  # the thread ended meanwhile
            continue
        out[(name, tid)] = total
    return out


def total(counts):
    return sum(counts.values())


class Icecast:
    """tools/icecast_relay.py: a real Icecast2 on loopback, ended when its stdin closes."""

    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, ICECAST_RELAY], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        # Its mounts go live one by one, each within 10 s.
        line = first_line(self.proc, 40).decode(errors="replace")
        match = re.match(r"Serving on (http://127\.0\.0\.1:(\d+))/", line)
        if not match:
            self.stop()
            raise RuntimeError(f"Icecast2 did not start: {line!r}")
        self.base, self.port = match.group(1), int(match.group(2))
        self.url = self.base + ICECAST_MOUNT

    def listeners(self):
        request = urllib.request.Request(f"{self.base}/admin/listclients?mount={ICECAST_MOUNT}")
        request.add_header("Authorization",
                           "Basic " + base64.b64encode(ICECAST_ADMIN.encode()).decode())
        # Straight to the server on loopback, whatever proxy the environment names.
        direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        try:
            with direct.open(request, timeout=5) as reply:
                m = re.search(rb"<Listeners>(\d+)</Listeners>", reply.read())
        except OSError:
            return 0
        return int(m.group(1)) if m else 0

    def stop(self):
        # SIGTERM: it stops its sources and the server, and removes its folder.
        stop_process(self.proc, timeout=10)


class WakeupBench(Bench):
    def __init__(self, args):
        self.icecast = Icecast() if args.server == "icecast" else None
        super().__init__(args)
        if self.icecast:
            self.url = self.icecast.url

    def station_arguments(self):
        # The player asks the station for its playlist, which then names the Icecast2 mount.
        return ["--playlist-stream", self.icecast.url] if self.icecast else []

    def listening(self):
        return self.icecast.listeners() if self.icecast else super().listening()

    def close(self):
        super().close()
        if self.icecast:
            self.icecast.stop()

    def wakeups(self, pid):
        """Wake-ups per second of the process (and per thread name) and of the sound server."""
        a, pa = switches(pid), total(switches(self.pulse))
        time.sleep(self.args.seconds)
        b, pb = switches(pid), total(switches(self.pulse))
        threads = collections.Counter()
        for key, n in b.items():
            threads[key[0]] += n - a.get(key, 0)
        return {"process": (total(b) - total(a)) / self.args.seconds,
                "server": (pb - pa) / self.args.seconds,
                "threads": {k: v / self.args.seconds for k, v in threads.items()}}

    def player(self):
        """Idle window, then playing, then minimised to the notification area, in one process."""
        got = super().player(measure=self.wakeups, idle=True, bars=False,
                             settle=self.args.warmup)
        return {"player, idle window": got["idle window"], "player, shown": got["needles"],
                "player, notification area": got["tray"]}

    def command(self, cmd):
        return super().command(cmd, measure=self.wakeups)

    def rounds(self):
        zorviplay = os.path.join(self.build, "bin", "zorviplay")
        subjects = {
            "player": self.player,
            "engine alone": lambda: self.command([zorviplay, self.url, "--device", "-1"]),
            "mpg123": lambda: self.command(["mpg123", "-q", "-o", "pulse", self.url]),
            "mpv": lambda: self.command(["mpv", "--no-video", "--no-terminal", "--ao=pulse",
                                         self.url]),
        }
        results = collections.defaultdict(list)
        order = list(subjects)
        for r in range(self.args.rounds):
            rotated = order[r % len(order):] + order[:r % len(order)]
            for name in rotated:
                got = subjects[name]()
                got = got if name == "player" else {name: got}
                for key, m in got.items():
                    results[key].append(m)
                    print(f"  round {r + 1}: {key}: {m['process']:.0f}/s "
                          f"(sound server {m['server']:.0f}/s)", flush=True)
        return results


def main():
    ap = arguments(20, "counted", "counting")
    ap.add_argument("--server", choices=["icecast", "station"], default="icecast",
                    help="where the stream comes from: a real Icecast2 (default) or the local "
                    "station")
    args = ap.parse_args()
    run_under_test_services()
    desktop = start_desktop()
    # A notification area on the session bus, so that minimising puts the player there.
    area = subprocess.Popen([sys.executable, SNI_WATCHER], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    area.stdout.readline()
    desktop.append(area)
    bench = WakeupBench(args)
    try:
        source = "a real Icecast2" if bench.icecast else "the local station"
        print(f"{args.rounds} alternating rounds of {args.seconds:.0f} s, 128 kbit/s MP3 from "
              f"{source}, PulseAudio null sink, Xvfb + openbox, a D-Bus notification area",
              flush=True)
        results = bench.rounds()
        med = {}
        print(f"\n{'wake-ups per second':<28} {'process':>8} {'sound server':>13}   threads")
        for name, rs in results.items():
            med[name] = {k: statistics.median(m[k] for m in rs) for k in ("process", "server")}
            names = {t for m in rs for t in m["threads"]}
            threads = {t: statistics.median(m["threads"].get(t, 0) for m in rs) for t in names}
            busy = ", ".join(f"{t} {v:.0f}" for t, v in
                             sorted(threads.items(), key=lambda kv: -kv[1]) if v >= 0.5)
            print(f"{name:<28} {med[name]['process']:>8.1f} {med[name]['server']:>13.1f}   {busy}")
        anchor = med["mpg123"]["process"]
        print("\nGoals:")
        for name, goal in (("player, shown", 1.5), ("player, notification area", 1.0),
                           ("engine alone", 1.0)):
            ratio = med[name]["process"] / anchor if anchor else float("inf")
            print(f"  {name}: {ratio:.2f}x mpg123 (goal <= {goal}): "
                  f"{'met' if ratio <= goal else 'NOT met'}")
        idle = med["player, idle window"]["process"]
        print(f"  idle window: {idle:.1f}/s (goal <= 1): {'met' if idle <= 1 else 'NOT met'}")
        server, anchor_server = med["player, shown"]["server"], med["mpg123"]["server"]
        print(f"  sound server for the player: {server:.0f}/s, for mpg123 {anchor_server:.0f}/s "
              f"(goal: no more): {'met' if server <= anchor_server else 'NOT met'}")
    finally:
        bench.close()
        end_processes(desktop)


if __name__ == "__main__":
    main()
