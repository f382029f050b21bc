"""A private desktop for one test of the real program: its own Xvfb and its
own D-Bus session bus, optionally with the accessibility bus launcher, and the
local station. Everything is started here and stopped on the way out."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def wait_for(what, timeout, description, pump=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = what()
        if value:
            return value
        if pump:
            pump(0.05)
        else:
            time.sleep(0.05)
    fail("timed out waiting for " + description)


class Session:
    def __init__(self, screen="1024x768x24", accessibility=False):
        self.work = tempfile.mkdtemp(prefix="zorvi-desktop-")
        self.run_dir = os.path.join(self.work, "run")
        os.mkdir(self.run_dir, 0o700)
        self.procs = []
        # The display number is chosen by the server itself.
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", screen,
                                 "-nolisten", "tcp", "-noreset"], pass_fds=(w,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.procs.append(xvfb)
        number = b""
        with os.fdopen(r, "rb") as pipe:
            number = pipe.readline().strip()
        if not number:
            fail("Xvfb did not start")
        self.display = ":" + number.decode()
        bus_path = os.path.join(self.work, "bus")
        self.bus = "unix:path=" + bus_path
        self.procs.append(subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--address=" + self.bus],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: os.path.exists(bus_path), 10, "the session bus")
        self.env = dict(os.environ, DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus,
                        XDG_RUNTIME_DIR=self.run_dir)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("AT_SPI_BUS_ADDRESS", None)
        if accessibility:
            self.procs.append(subprocess.Popen(
                ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=self.env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

            def bus_up():
                r = subprocess.run(["dbus-send", "--session", "--print-reply",
                                    "--dest=org.a11y.Bus", "/org/a11y/bus",
                                    "org.a11y.Bus.GetAddress"], env=self.env,
                                   capture_output=True, text=True, timeout=10)
                return r.returncode == 0 and "unix:" in r.stdout

            wait_for(bus_up, 20, "the accessibility bus")

    def start_station(self, source, extra=()):
        proc = subprocess.Popen(
            [sys.executable, os.path.join(source, "tools", "station.py"), "--port", "0",
             "--max-run-seconds", "300"] + list(extra),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(proc)
        line = proc.stdout.readline()
        match = re.search(r"Serving on http://([0-9.:]+)", line)
        if not match:
            fail("station did not start: " + line)
        return match.group(1)

    def start(self, argv, **extra_env):
        env = dict(self.env, **extra_env)
        errors = open(os.path.join(self.work, "stderr-%d.txt" % len(self.procs)), "w+")
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=errors)
        self.procs.append(proc)
        return proc

    def window_of(self, pid, title_prefix="Zorvi 96,8 FM"):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           env=self.env, capture_output=True, text=True, timeout=20)
        for w in r.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", w], env=self.env,
                                  capture_output=True, text=True, timeout=20).stdout
            if name.startswith(title_prefix):
                return w
        return None

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
