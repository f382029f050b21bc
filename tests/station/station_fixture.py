"""Starts tools/station.py on a free port for a test and stops it afterwards."""

import os
import select
import signal
import subprocess
import sys
import time
import urllib.parse
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
STATION = os.path.join(ROOT, "tools", "station.py")
FIXTURES = os.path.join(ROOT, "tools", "fixtures")


class Station:
    """A running local station. Use as a context manager, or call stop()."""

    def __init__(self, *args, timeout=10.0):
        # The station stops when its stdin closes, so it ends with the test however that ends.
        self.proc = subprocess.Popen(
            [sys.executable, STATION, "--port", "0", "--exit-on-stdin-eof", *args],
            stdout=subprocess.PIPE, stdin=subprocess.PIPE)
        line = b""
        deadline = time.monotonic() + timeout
        while not line.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.1)
            if ready:
                byte = os.read(self.proc.stdout.fileno(), 1)
                if not byte:
                    break
                line += byte
        prefix = b"Serving on http://127.0.0.1:"
        if not line.startswith(prefix):
            self.stop()
            raise RuntimeError(f"station did not start: {line!r}")
        self.port = int(line[len(prefix):].strip().rstrip(b"/"))
        self.host_port = f"127.0.0.1:{self.port}"

    def url(self, path):
        return f"http://{self.host_port}{path}"

    def get(self, path, timeout=10.0):
        """Body of a plain GET; raises urllib.error.HTTPError on an error status."""
        with urllib.request.urlopen(self.url(path), timeout=timeout) as r:
            return r.read()

    def set_title(self, sid, text):
        self.get("/control/title?" + urllib.parse.urlencode({"sid": sid, "text": text}))

    def stop(self, timeout=5.0):
        """Stops the station (SIGTERM, then SIGKILL) and returns its exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout)
        self.proc.stdout.close()
        self.proc.stdin.close()
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
