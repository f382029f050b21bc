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
sys.path.insert(0, os.path.join(source, "tests", "support"))
from zorvi_testing import (Processes, click_play, cpu_seconds, main_window,  # noqa: E402
                           record_sink, tones, wait_for)


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(source, "build", "bin",
                                                                 "radiozorvi")
    window_seconds = 4.0
    procs = Processes()
    try:
        station = procs.start_station("--burst", "4096", "--title-interval", "0")
        work = tempfile.mkdtemp(prefix="zorvi-bench-")
        env = dict(os.environ, ZORVI_STATION_HOST=station.host_port, XDG_RUNTIME_DIR=work)
        env.pop("QT_QPA_PLATFORM", None)
        player = procs.start([program], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        sink = os.path.join(work, "sink.raw")
        window = wait_for(lambda: main_window(player.pid), 30, "the main window")
        time.sleep(1.0)
        record_sink(sink, procs)
        idle_before = cpu_seconds(player.pid)
        time.sleep(window_seconds)
        idle = cpu_seconds(player.pid) - idle_before
        before = cpu_seconds(player.pid)
        clicked = time.monotonic()
        click_play(window)
        time.sleep(window_seconds)
        busy = cpu_seconds(player.pid) - before
        wait_for(lambda: (tones(sink) or {}).get("l440", 0) > 0.05, 30, "sound")
        heard = time.monotonic() - clicked
        print("player CPU over %.0f s: %.2f s idle, %.2f s from Play on (buffering, then "
              "playing); the 440/660 Hz tones at the sink within %.1f s of Play"
              % (window_seconds, idle, busy, heard))
    finally:
        procs.close()

if __name__ == "__main__":
    main()
