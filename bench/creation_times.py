#!/usr/bin/env python3
"""How long stream creation waits on servers that send no backlog, per format: the engine's
BASS_StreamCreateURL with its default prebuffer (three quarters of the buffer), timed from the
call to its return, on real servers on loopback, each format beside MP3 from the same server:

  mpd          Debian's mpd (tools/mpd_server.py): MP3, Vorbis by quality, Opus
  mpd-low      the same with Vorbis at quality -1 (about 12 kbit/s on the fixture's tone)
  station      the local station (tools/station.py) with --burst 0: MP3, AAC, Vorbis and Opus
               fixtures, each announced with the station's icy-br of 128
  station-bare the same without icy-br
  icecast      Debian's icecast2 (tools/icecast_relay.py --burst-size 0): MP3, AAC, Vorbis

For each stream: the median and the largest creation time over the rounds, the buffer's size and
the rate it stands for (5 s of audio), the share buffered when creation returned (below 75 %:
it gave up at its deadline), and the median's distance from MP3's on the same server.

Usage: bench/creation_times.py [--engine build/bin/libbass.so] [--rounds 3] [--only NAME...]
"""
import argparse
import ctypes
import os
import socket
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tools", "fixtures")
BASS_CONFIG_NET_PLAYLIST = 21
BASS_STREAM_BLOCK = 0x100000
BASS_FILEPOS_END = 2
BASS_FILEPOS_BUFFER = 5
BUFFER_MS = 5000  # the engine's default


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """A server started by its script, stopped by closing its input."""

    def __init__(self, command, ready):
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        if ready is None:
            return
        line = self.proc.stdout.readline()
        if ready not in line:
            self.close()
            sys.exit("%s did not start: %r" % (command[1], line))
        self.line = line

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def station(audio, bare):
    port = free_port()
    command = [sys.executable, os.path.join(ROOT, "tools", "station.py"), "--port", str(port),
               "--burst", "0", "--exit-on-stdin-eof", "--audio", "1=" + audio]
    if bare:
        command.append("--no-icy-br")
    server = Server(command, None)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.05)
    return server, "http://127.0.0.1:%d/listen.pls?sid=1" % port


def measure(lib, url, rounds):
    times, shares, sizes = [], [], []
    for _ in range(rounds):
        start = time.monotonic()
        handle = lib.BASS_StreamCreateURL(url.encode(), 0, BASS_STREAM_BLOCK, None, None)
        seconds = time.monotonic() - start
        if not handle:
            return None, "error %d" % lib.BASS_ErrorGetCode()
        size = lib.BASS_StreamGetFilePosition(handle, BASS_FILEPOS_END)
        buffered = lib.BASS_StreamGetFilePosition(handle, BASS_FILEPOS_BUFFER)
        lib.BASS_StreamFree(handle)
        times.append(seconds)
        shares.append(100.0 * buffered / size if size else 0)
        sizes.append(size)
    return (statistics.median(times), max(times), statistics.median(sizes), min(shares)), None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--engine", default=os.path.join(ROOT, "build", "bin", "libbass.so"))
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--only", nargs="*")
    a = p.parse_args()
    lib = ctypes.CDLL(os.path.abspath(a.engine))
    lib.BASS_StreamCreateURL.restype = ctypes.c_uint32
    lib.BASS_StreamGetFilePosition.restype = ctypes.c_uint64
    if not lib.BASS_Init(0, 44100, 0, None, None):  # device 0: no sound, the engine's clock
        sys.exit("BASS_Init failed: %d" % lib.BASS_ErrorGetCode())
    lib.BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1)

    def mpd(quality):
        server = Server([sys.executable, os.path.join(ROOT, "tools", "mpd_server.py"),
                         "--vorbis-quality", str(quality)], "Serving")
        ports = dict(item.split("=") for item in server.line.split()[1:4])
        return server, {name: "http://127.0.0.1:%s/" % port for name, port in ports.items()}

    def icecast():
        server = Server([sys.executable, os.path.join(ROOT, "tools", "icecast_relay.py"),
                         "--burst-size", "0"], "Serving on")
        base = server.line.split()[2]
        return server, {"mp3": base + "zorvi.mp3", "aac": base + "zorvi.aac",
                        "vorbis": base + "zorvi.ogg"}

    station_audio = {"mp3": "stereo-440l-660r.mp3", "aac": "stereo-440l-660r.aac",
                     "vorbis": "stereo-440l-660r.ogg", "opus": "stereo-440l-660r.opus"}
    servers = [
        ("mpd", lambda: [mpd(5)]),
        ("mpd-low", lambda: [mpd(-1)]),
        ("station", lambda: [(s, {n: u}) for n, f in station_audio.items()
                             for s, u in [station(os.path.join(FIXTURES, f), False)]]),
        ("station-bare", lambda: [(s, {n: u}) for n, f in station_audio.items()
                                  for s, u in [station(os.path.join(FIXTURES, f), True)]]),
        ("icecast", lambda: [icecast()]),
    ]
    print("engine %s, %d round(s)" % (a.engine, a.rounds))
    print("%-13s %-7s %8s %8s %8s %6s %9s %11s" % ("server", "format", "median", "max", "buffer",
                                                   "kbps", "buffered", "vs MP3"))
    for name, start in servers:
        if a.only and name not in a.only:
            continue
        started = start()
        try:
            results = {}
            for _, urls in started:
                for fmt, url in urls.items():
                    if name == "mpd-low" and fmt != "vorbis" and fmt != "mp3":
                        continue
                    results[fmt], error = measure(lib, url, a.rounds)
                    if error:
                        print("%-13s %-7s %s" % (name, fmt, error), flush=True)
                        continue
                    median, largest, size, share = results[fmt]
                    mp3 = results.get("mp3")
                    versus = "%+.2f s" % (median - mp3[0]) if mp3 and fmt != "mp3" else ""
                    print("%-13s %-7s %6.2f s %6.2f s %8d %6.0f %8.0f %% %11s"
                          % (name, fmt, median, largest, size, size * 8 / BUFFER_MS, share,
                             versus), flush=True)
        finally:
            for server, _ in started:
                server.close()
    lib.BASS_Free()


if __name__ == "__main__":
    main()
