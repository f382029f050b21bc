#!/usr/bin/env python3
"""zorviplay, the command-line player, against the local station and a null sink of this test's
own. Each case plays the station's stream and expects the player to end by itself, with exit
code 0, for the reason the case gives:

  end      the station closes the stream after a few seconds of audio: the player ends once that
           audio has been played out.
  seconds  an endless stream and --seconds 2.
  sigint   an endless stream, SIGINT once its sound reaches the sink.
  sigterm  the same with SIGTERM.
  opening  a stream that trickles a few bytes a second, SIGINT while the player still opens it.

Every wait is bounded; the station and the player are stopped on the way out.
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zorvi_testing import (DIAGNOSTICS, Processes, exited, fail, first_audible_frame,  # noqa: E402
                           record_sink, require_env, use_private_sink, wait_for)

# case: (station arguments, player arguments, signal sent once the sound is heard; for "opening"
# once the player says it opens the stream)
CASES = {
    # About 2.5 s of the 128 kbit/s stream.
    "end": (["--close-after-bytes", "40000"], [], None),
    "seconds": ([], ["--seconds", "2"], None),
    "sigint": ([], [], signal.SIGINT),
    "sigterm": ([], [], signal.SIGTERM),
    "opening": (["--trickle"], [], signal.SIGINT),
}

def heard(recording):
    """Something audible in the recording (none before the recorder made its file)."""
    return os.path.exists(recording) and first_audible_frame(recording) is not None


def steps(path):
    """The steps the player has written on standard error (with ZORVIPLAY_TIMING)."""
    with open(path) as f:
        return {line.split(" s ", 1)[1].strip() for line in f if " s " in line}


# Far beyond any case's own length: a player that misses its reason to end is stopped here.
EXIT_LIMIT = 30


def main():
    p = argparse.ArgumentParser()
    p.add_argument("case", choices=sorted(CASES))
    p.add_argument("--player", required=True)
    a = p.parse_args()
    station_args, player_args, stop_signal = CASES[a.case]
    require_env("PULSE_SERVER")
    use_private_sink()

    procs = Processes()
    work = tempfile.mkdtemp(prefix="zorviplay-test-")
    recording = os.path.join(work, "sink.raw")
    errors_path = os.path.join(work, "stderr.txt")
    DIAGNOSTICS.append(errors_path)
    try:
        station = procs.start_station("--max-run-seconds", "120", "--title-interval", "0",
                                      *station_args)
        record_sink(recording, procs)
        errors = open(errors_path, "w")
        # Its steps on standard error: "opening", "created", "playing", "freeing", "freed".
        player = procs.start([a.player, station.url("/stream/1"), *player_args],
                             env=dict(os.environ, ZORVIPLAY_TIMING="1"),
                             stdout=subprocess.DEVNULL, stderr=errors)
        opening = a.case == "opening"
        if stop_signal is not None:
            if opening:
                wait_for(lambda: player.poll() is not None or steps(errors_path) & {"opening"},
                         EXIT_LIMIT, "the player opening the stream")
            else:
                wait_for(lambda: player.poll() is not None or heard(recording), EXIT_LIMIT,
                         "the stream's sound at the sink")
            if player.poll() is not None:
                fail("the player ended before it was signalled (exit code %d)" % player.returncode)
            player.send_signal(stop_signal)
        if not exited(player, EXIT_LIMIT):
            fail("the player did not end within %d s" % EXIT_LIMIT)
        if player.returncode != 0:
            fail("exit code %d" % player.returncode)
        if opening:
            # Stopped before the stream opened: it was never played.
            if "created" in steps(errors_path):
                fail("the trickling stream opened before the signal")
        elif not heard(recording):
            fail("nothing audible reached the sink")
        print("%s: exit code 0" % a.case, flush=True)
    finally:
        procs.close()


if __name__ == "__main__":
    main()
