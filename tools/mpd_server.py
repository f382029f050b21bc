#!/usr/bin/env python3
"""Debian's mpd on 127.0.0.1 for tests and benchmarks: a real streaming server that keeps no
backlog (a listener gets the stream's headers and then the audio as it is encoded, in real
time), playing a local file over and over through its HTTP outputs:

  mp3     LAME at 128 kbit/s
  vorbis  libvorbis by quality (--vorbis-quality, default 5; -1 is about 12 kbit/s on a tone)
  opus    libopus at --opus-bitrate bit/s (default 64000)

each on a port of its own, bound to 127.0.0.1; the control socket is a Unix socket in a
private folder. Prints "Serving mp3=PORT vorbis=PORT opus=PORT pid PID" once every output
answers; stops on SIGTERM or when standard input closes.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "fixtures", "stereo-440l-660r.mp3")

OUTPUT = """audio_output {{
  type "httpd"
  name "{name}"
  encoder "{encoder}"
  {setting}
  port "{port}"
  bind_to_address "127.0.0.1"
  format "{format}"
  always_on "yes"
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return False


class Control:
    """mpd's protocol over its Unix socket: one command, its answer lines."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.settimeout(10)
        self.sock.connect(path)
        self.file = self.sock.makefile("rwb")
        if not self.file.readline().startswith(b"OK MPD"):
            raise RuntimeError("mpd did not greet")

    def __call__(self, command):
        self.file.write(command.encode() + b"\n")
        self.file.flush()
        lines = []
        while True:
            line = self.file.readline().decode(errors="replace").rstrip("\n")
            if line == "OK":
                return lines
            if not line or line.startswith("ACK"):
                raise RuntimeError("mpd: %s: %s" % (command, line or "closed"))
            lines.append(line)


def answers(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--file", default=FIXTURE, help="the local file played over and over")
    p.add_argument("--vorbis-quality", type=float, default=5.0)
    p.add_argument("--opus-bitrate", type=int, default=64000)
    a = p.parse_args()
    if shutil.which("mpd") is None:
        sys.exit("mpd is missing (scripts/install-deps.sh installs it)")
    work = tempfile.mkdtemp(prefix="zorvi-mpd.")
    ports = {"mp3": free_port(), "vorbis": free_port(), "opus": free_port()}
    settings = {
        "mp3": ("lame", 'bitrate "128"', "44100:16:2"),
        "vorbis": ("vorbis", 'quality "%.1f"' % a.vorbis_quality, "44100:16:2"),
        "opus": ("opus", 'bitrate "%d"' % a.opus_bitrate, "48000:16:2"),
    }
    control_path = os.path.join(work, "control")
    with open(os.path.join(work, "mpd.conf"), "w") as f:
        # Nothing announced on the network, nothing but the control socket listened on.
        f.write('bind_to_address "%s"\nzeroconf_enabled "no"\nstate_file "%s"\nlog_file "%s"\n'
                % (control_path, os.path.join(work, "state"), os.path.join(work, "log")))
        for name, (encoder, setting, fmt) in settings.items():
            f.write(OUTPUT.format(name=name, encoder=encoder, setting=setting, port=ports[name],
                                  format=fmt))
    server = subprocess.Popen(["mpd", "--no-daemon", os.path.join(work, "mpd.conf")],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(work, "stderr"), "w"))
    stopping = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    signal.signal(signal.SIGINT, lambda *_: stopping.set())
    try:
        if not wait_until(lambda: os.path.exists(control_path) or server.poll() is not None, 10):
            raise RuntimeError("mpd made no control socket")
        control = Control(control_path)
        # A file:// URI is played for a client on the local socket without a database.
        control('add "file://%s"' % os.path.abspath(a.file))
        control("repeat 1")
        control("play")
        if not wait_until(lambda: all(answers(port) for port in ports.values()), 10):
            raise RuntimeError("an output of mpd does not answer")
        if not wait_until(lambda: any(line == "state: play" for line in control("status")), 10):
            raise RuntimeError("mpd does not play %s" % a.file)
        print("Serving %s pid %d" % (" ".join("%s=%d" % item for item in ports.items()),
                                     os.getpid()), flush=True)

        def watch_stdin():
            while os.read(0, 4096):
                pass
            stopping.set()
        threading.Thread(target=watch_stdin, daemon=True).start()
        while not stopping.wait(0.2):
            if server.poll() is not None:
                raise RuntimeError("mpd ended")
    finally:
        server.terminate()
        try:
            server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
