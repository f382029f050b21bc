#!/usr/bin/env python3
"""Soak: the whole program for a long while against the local station, with a
title change every second and a station restart every 2 minutes.

Prints the player's RSS growth after its first minute (sampled every 5 s),
how many restarts were recovered (sound at the null sink again) and in how
long, and the stuck states: a minute or more without sound while the station
was up.

Usage: bench/soak.py [--minutes 30] [--build build] [--restart-every 120] [--heaptrack FILE]

With --heaptrack, heaptrack attaches to the player after its first minute and
writes FILE.zst: `heaptrack_print --print-leaks 1 FILE.zst` lists what was
allocated since then and is still held at the end.
Without DISPLAY or PULSE_SERVER it runs itself under scripts/with-test-services.sh.
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "resilience"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from e2e_reconnect import Player, Sink, start_station  # noqa: E402
from zorvi_testing import rss_kib, wait_for  # noqa: E402

STUCK_AFTER = 60.0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--minutes", type=float, default=30)
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--restart-every", type=float, default=120, metavar="SECONDS")
    p.add_argument("--down-for", type=float, default=2, metavar="SECONDS",
                   help="how long the station stays away at each restart")
    p.add_argument("--heaptrack", metavar="FILE",
                   help="attach heaptrack after the first minute, writing FILE.zst")
    a = p.parse_args()
    if not os.environ.get("DISPLAY") or not os.environ.get("PULSE_SERVER"):
        os.execv(os.path.join(ROOT, "scripts", "with-test-services.sh"),
                 [os.path.join(ROOT, "scripts", "with-test-services.sh"), sys.executable,
                  os.path.abspath(__file__)] + sys.argv[1:])
    program = os.path.join(os.path.abspath(a.build), "bin", "radiozorvi")
    work = tempfile.mkdtemp(prefix="zorvi-soak-")
    station_args = ["--title-interval", "1"]
    cleanup = []
    try:
        station = start_station(station_args)
        cleanup.append(lambda: station.stop())
        sink = Sink(work)
        cleanup.append(sink.stop)
        player = Player(program, station.host_port, work)
        cleanup.append(player.stop)
        start = time.monotonic()
        player.play()
        wait_for(lambda: sink.sound_since(start), 60, "the first sound")
        end = start + a.minutes * 60
        baseline = None
        rss = []
        restarts, recovered, recover_times, stuck = 0, 0, [], 0
        next_restart = start + a.restart_every
        last_sound_check = time.monotonic()
        print("soak: %.0f min, restart every %.0f s (down %.0f s), titles every second"
              % (a.minutes, a.restart_every, a.down_for), flush=True)
        while time.monotonic() < end:
            time.sleep(5)
            now = time.monotonic()
            if player.proc.poll() is not None:
                print("the player ended: code %s" % player.proc.returncode, flush=True)
                break
            kib = rss_kib(player.proc.pid)
            rss.append((now - start, kib))
            if baseline is None and now - start >= 60:
                baseline = kib
                if a.heaptrack:
                    tracker = subprocess.Popen(
                        ["heaptrack", "-o", a.heaptrack, "-p", str(player.proc.pid)],
                        stdout=subprocess.DEVNULL)
                    # heaptrack finishes its file once the player has ended.
                    cleanup.insert(0, lambda: tracker.wait(timeout=120))
            if now >= next_restart:
                restarts += 1
                killed = time.monotonic()
                station.stop(signal.SIGKILL)
                time.sleep(a.down_for)
                station = start_station(station_args, port=station.port)
                returned = station.ready
                # The buffer plays on after the kill; the stream ends when it runs dry.
                lost = back = None
                deadline = killed + 90
                while back is None and time.monotonic() < deadline:
                    time.sleep(0.2)
                    lost = lost or sink.silence_since(killed - 0.5)
                    back = sink.sound_since(lost) if lost else None
                if back is not None:
                    recovered += 1
                    recover_times.append(back - lost)
                    print("restart %d at %.0f s: station down %.1f s, sound lost %.1f s after "
                          "the kill, silent %.2f s, back %.2f s after the station"
                          % (restarts, killed - start, returned - killed, lost - killed,
                             back - lost, back - returned), flush=True)
                else:
                    stuck += 1
                    print("restart %d: no sound within 90 s" % restarts, flush=True)
                next_restart = time.monotonic() + a.restart_every
                last_sound_check = time.monotonic()
                continue
            # Silence for a minute while the station was up is a stuck state.
            if now - last_sound_check >= STUCK_AFTER:
                if sink.sound_since(now - STUCK_AFTER) is None:
                    stuck += 1
                    print("stuck: no sound for %.0f s at %.0f s" % (STUCK_AFTER, now - start),
                          flush=True)
                last_sound_check = now
        final = rss[-1][1] if rss else 0
        peak = max((k for _, k in rss), default=0)
        print("RSS: first minute %s KiB, end %d KiB, growth %s KiB, peak %d KiB"
              % (baseline, final, (final - baseline) if baseline else "n/a", peak), flush=True)
        if rss:
            marks = [r for r in rss if int(r[0]) % 300 < 5]
            print("RSS every 5 min: " + ", ".join("%.0f min %d KiB" % (t / 60, k)
                                                  for t, k in marks), flush=True)
        print("restarts: %d, recovered %d; silence at the sink per restart: %s" % (
            restarts, recovered,
            ("min %.2f s, max %.2f s, mean %.2f s" % (min(recover_times), max(recover_times),
                                                      sum(recover_times) / len(recover_times)))
            if recover_times else "n/a"), flush=True)
        print("stuck states: %d" % stuck, flush=True)
        if player.boxes():
            print("a box is open in the player", flush=True)
    finally:
        for action in reversed(cleanup):
            try:
                action()
            except Exception as e:
                print("cleanup: %s" % e, flush=True)


if __name__ == "__main__":
    main()
