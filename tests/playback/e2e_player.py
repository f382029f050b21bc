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
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zorvi_testing import (Processes, check_station_tones, click_play, closed_port,  # noqa: E402
                           exited, fail, main_window, record_sink, require_env,
                           sanitizer_report, start_display, use_private_sink, wait_for, window_name,
                           windows_of)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["play", "space-bar", "close-connecting", "close-buffering",
                                      "close-error-box"])
    p.add_argument("--program", required=True)
    p.add_argument("--xclose", required=True)
    p.add_argument("--screenshot", default="/tmp/zorvi-playing.png")
    a = p.parse_args()
    require_env("PULSE_SERVER")
    use_private_sink()

    procs = Processes()
    work = tempfile.mkdtemp(prefix="zorvi-e2e-")
    try:
        # A display of its own: the clicks reach no other test's window.
        os.environ["DISPLAY"] = start_display(procs)
        station_args = {"play": ["--title-interval", "0"], "space-bar": ["--title-interval", "0"],
                        "close-connecting": ["--trickle"], "close-buffering": ["--burst", "4096"]}
        if a.mode in station_args:
            station = procs.start_station("--max-run-seconds", "300", *station_args[a.mode])
            host = station.host_port
        else:
            host = "127.0.0.1:%d" % closed_port()
        env = dict(os.environ, ZORVI_STATION_HOST=host, XDG_RUNTIME_DIR=work)
        env.pop("QT_QPA_PLATFORM", None)
        errors = open(os.path.join(work, "stderr.txt"), "w+")
        program = procs.start([a.program], env=env, stdout=subprocess.DEVNULL, stderr=errors)
        window = wait_for(lambda: main_window(program.pid), 30, "the main window")
        # Mapped is not yet ready for input on a loaded machine.
        time.sleep(0.5)

        if a.mode in ("play", "space-bar"):
            sink = os.path.join(work, "sink.raw")
            record_sink(sink, procs)
            if a.mode == "play":
                click_play(window)
            else:
                subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True,
                               timeout=20)
                subprocess.run(["xdotool", "key", "--window", window, "space"], check=True,
                               timeout=20)
            check_station_tones(sink)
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
        if not exited(program, 15):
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
        procs.close()


if __name__ == "__main__":
    main()
