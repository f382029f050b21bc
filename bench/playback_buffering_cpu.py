#!/usr/bin/env python3
"""CPU the player spends while its connection worker buffers a slow stream.

Run under scripts/with-test-services.sh (an X server and the null sink):
  scripts/with-test-services.sh python3 bench/playback_buffering_cpu.py build/bin/radiozorvi

The station sends a small burst and then paces the stream at its bitrate, so
the buffer takes seconds to pass three-quarters. Prints the player's CPU
seconds over the first seconds after Play, and when sound reached the sink.
"""
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.dirname(here)
sys.path.insert(0, os.path.join(source, "tests", "playback"))
import e2e_player as e2e  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(source, "build", "bin",
                                                                 "radiozorvi")
    window_seconds = 4.0
    station, host = e2e.start_station(source, ["--burst", "4096", "--title-interval", "0"])
    work = tempfile.mkdtemp(prefix="zorvi-bench-")
    env = dict(os.environ, ZORVI_STATION_HOST=host, XDG_RUNTIME_DIR=work)
    env.pop("QT_QPA_PLATFORM", None)
    player = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    sink = os.path.join(work, "sink.raw")
    recorder = None
    try:
        window = e2e.wait_for(lambda: e2e.main_window(player.pid), 30, "the main window")
        time.sleep(1.0)
        recorder = subprocess.Popen(["parec", "-d", "test.monitor", "--raw", "--format=s16le",
                                     "--channels=2", "--rate=44100", sink],
                                    stderr=subprocess.DEVNULL)
        idle_before = cpu_seconds(player.pid)
        time.sleep(window_seconds)
        idle = cpu_seconds(player.pid) - idle_before
        before = cpu_seconds(player.pid)
        clicked = time.monotonic()
        e2e.click_play(window)
        time.sleep(window_seconds)
        busy = cpu_seconds(player.pid) - before
        e2e.wait_for(lambda: (e2e.tones(sink) or {}).get("l440", 0) > 0.05, 30, "sound")
        heard = time.monotonic() - clicked
        print("player CPU over %.0f s: %.2f s idle, %.2f s from Play on (buffering, then "
              "playing); the 440/660 Hz tones at the sink within %.1f s of Play"
              % (window_seconds, idle, busy, heard))
    finally:
        for proc in (recorder, player, station):
            if proc and proc.poll() is None:
                proc.terminate()
                proc.wait(timeout=10)


if __name__ == "__main__":
    main()
