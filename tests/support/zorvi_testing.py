"""Helpers shared by the Python tests and benchmarks: verdicts and waits with a
deadline, the local station, the processes a test starts, a private desktop
session, the program's windows, and what reaches the null sink.

A script finds this module with
    sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
"""
import argparse
import array
import atexit
import math
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
STATION = os.path.join(ROOT, "tools", "station.py")
FIXTURES = os.path.join(ROOT, "tools", "fixtures")
RATE = 44100  # the null sink's rate
PLAYER_TITLE = "Zorvi 96,8 FM"  # the start of the main window's title
PLAY_X, PLAY_Y = 591, 17  # the play icon at 584,10, 15x15

# Files printed with a failure (logs of what the test started).
DIAGNOSTICS = []


# --- verdicts and waits ----------------------------------------------------------------------

class Failure(SystemExit):
    """A test's verdict. Unless the test catches it, the script ends with status 1 once every
    `finally` on the way out has run."""

    def __init__(self, message):
        super().__init__(1)
        self.message = message

    def __str__(self):
        return self.message


def fail(message):
    print("FAIL: " + message, flush=True)
    for path in DIAGNOSTICS:
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                print(f"--- {os.path.basename(path)}:\n" + f.read(), flush=True)
    raise Failure(message)


def poll(condition, timeout, pump=None, interval=0.05):
    """The first true value of `condition` before the deadline; else its value at the deadline.
    `pump(seconds)`, when given, runs an event loop between looks instead of sleeping."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        if pump:
            pump(interval)
        else:
            time.sleep(interval)
    return condition()


def wait_for(condition, timeout, description, pump=None, interval=0.05):
    """The first true value of `condition`; fails the test if none comes before the deadline."""
    value = poll(condition, timeout, pump, interval)
    if not value:
        fail("timed out waiting for " + description)
    return value


def program_arguments(source=True):
    """The arguments every test of the real program takes: --program, and --source (the
    repository) unless `source` is false."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    if source:
        parser.add_argument("--source", required=True)
    return parser.parse_args()


def require_env(*names):
    for name in names:
        if not os.environ.get(name):
            fail(name + " is not set: run under scripts/with-test-services.sh")


# --- processes -------------------------------------------------------------------------------

def stop_process(proc, sig=signal.SIGTERM, timeout=5):
    """Ends `proc` with `sig`, then SIGKILL if it is still there after `timeout` seconds."""
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(sig)
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def first_line(proc, timeout):
    """The first line `proc` writes to its stdout pipe (bytes), or what came of it within
    `timeout` seconds: a server that hangs before announcing itself must not hang its caller.
    Read byte by byte, so that nothing after the line is taken from the pipe."""
    line = b""
    deadline = time.monotonic() + timeout
    while not line.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], 0.1)
        if ready:
            byte = os.read(proc.stdout.fileno(), 1)
            if not byte:
                break
            line += byte
    return line


def exited(proc, timeout):
    """True if `proc` ends within `timeout` seconds."""
    try:
        proc.wait(timeout=timeout)
        return True
    except subprocess.TimeoutExpired:
        return False


def run(args, env=None, timeout=20):
    """Standard output of a short command, stripped."""
    r = subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
    return r.stdout.strip()


def sanitizer_report(text):
    return re.search(r"(AddressSanitizer|LeakSanitizer|ThreadSanitizer|runtime error:)", text)


def cpu_seconds(pid):
    """User and system CPU seconds of a running process (fields 14 and 15 of its stat)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Processes:
    """The processes one test started, stopped in reverse order on close()."""

    def __init__(self):
        self.procs = []

    def start(self, args, **kw):
        proc = subprocess.Popen(args, **kw)
        self.procs.append(proc)
        return proc

    def start_station(self, *args, **kw):
        """A Station (below) stopped with the rest on close(); its log goes nowhere."""
        kw.setdefault("stderr", subprocess.DEVNULL)
        station = Station(*args, **kw)
        self.procs.append(station.proc)
        return station

    def close(self):
        for proc in reversed(self.procs):
            stop_process(proc)
            for pipe in (proc.stdin, proc.stdout, proc.stderr):
                if pipe:
                    try:
                        pipe.close()
                    except OSError:  # the reader is gone: nothing left to flush
                        pass


# --- the local station -----------------------------------------------------------------------

class Station:
    """tools/station.py on a free port (or `port`), with extra arguments. It ends when its stdin
    closes, so it ends with the test however that ends. Use as a context manager, or call
    stop(). With `netns` it runs in that network namespace, listening on `bind`."""

    def __init__(self, *args, port=0, netns=None, bind=None, stderr=None, timeout=10.0):
        prefix = ["ip", "netns", "exec", netns] if netns else []
        command = prefix + [sys.executable, STATION, "--port", str(port), "--exit-on-stdin-eof"]
        if bind:
            command += ["--bind", bind]
        self.proc = subprocess.Popen(command + list(args), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=stderr)
        line = first_line(self.proc, timeout)
        match = re.match(rb"Serving on http://([0-9.]+):([0-9]+)", line)
        if not match:
            self.stop()
            raise RuntimeError(f"the station did not start: {line!r}")
        self.host, self.port = match.group(1).decode(), int(match.group(2))
        self.host_port = f"{self.host}:{self.port}"
        self.ready = time.monotonic()

    def url(self, path):
        return f"http://{self.host_port}{path}"

    def get(self, path, timeout=10.0):
        """Body of a plain GET; raises urllib.error.HTTPError on an error status."""
        direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with direct.open(self.url(path), timeout=timeout) as r:
            return r.read()

    def set_title(self, sid, text):
        self.get("/control/title?" + urllib.parse.urlencode({"sid": sid, "text": text}))

    def stop(self, sig=signal.SIGTERM, timeout=5.0):
        """Stops the station (`sig`, then SIGKILL) and returns its exit status."""
        stop_process(self.proc, sig, timeout)
        for pipe in (self.proc.stdout, self.proc.stdin):
            try:
                pipe.close()
            except OSError:  # the station is gone: nothing left to flush
                pass
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def closed_port():
    """A port on loopback with nothing listening."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- a private desktop -----------------------------------------------------------------------

def start_display(procs, screen="1024x768x24"):
    """An Xvfb of the test's own; the server chooses the display number. Returns ":N"."""
    r, w = os.pipe()
    procs.start(["Xvfb", "-displayfd", str(w), "-screen", "0", screen, "-nolisten", "tcp",
                 "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r, "rb") as pipe:
        number = pipe.readline().strip()
    if not number:
        fail("Xvfb did not start")
    return ":" + number.decode()


def start_session_bus(procs, folder, env=None):
    """A D-Bus session bus with its socket in `folder`; the services it starts on demand get
    `env` (the environment's by default), with this bus as their session bus: inheriting the
    caller's, a service started here (the accessibility bus launcher, for one) registered on
    another test's bus and took its name there. Returns its address."""
    path = os.path.join(folder, "bus")
    address = "unix:path=" + path
    env = dict(os.environ if env is None else env, DBUS_SESSION_BUS_ADDRESS=address)
    procs.start(["dbus-daemon", "--session", "--nofork", "--address=" + address], env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: unix_socket_accepts(path), 10, "the session bus")
    return address


def unix_socket_accepts(path):
    """True once a server listens on the Unix socket at `path`. Its file appears
    at bind(), a moment before listen(): a client that connects in between is
    refused."""
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(path)
        return True
    except OSError:
        return False
    finally:
        probe.close()


def start_accessibility_bus(procs, env=None):
    """The AT-SPI bus launcher on the session bus of `env` (the environment's by default)."""
    procs.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def bus_up():
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                            "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=env,
                           capture_output=True, text=True, timeout=10)
        return r.returncode == 0 and "unix:" in r.stdout

    wait_for(bus_up, 20, "the accessibility bus")


def glib_pump():
    """A `pump(seconds)` for wait_for that runs GLib's default main context meanwhile, so that
    the events of pyatspi and D-Bus arrive during a wait."""
    from gi.repository import GLib
    context = GLib.MainContext.default()

    def pump(seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if not context.iteration(False):
                time.sleep(0.01)

    return pump


def accessible_application(atspi, pid):
    """The application of process `pid` on the accessibility bus (`atspi` is pyatspi), or None."""
    for app in atspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def accessible_descendants(root):
    """Every node below `root` in an AT-SPI tree."""
    stack = [root]
    while stack:
        node = stack.pop()
        for child in node:
            if child is not None:
                stack.append(child)
                yield child


class Session(Processes):
    """A private desktop for one test of the real program: its own Xvfb and D-Bus session bus,
    optionally the accessibility bus. `env` is the environment of its clients. With
    `private_xdg`, XDG configuration, cache and data folders and GSettings of its own too, for
    desktop programs that write there (also those the bus starts on demand)."""

    def __init__(self, screen="1024x768x24", accessibility=False, private_xdg=False):
        super().__init__()
        self.work = tempfile.mkdtemp(prefix="zorvi-desktop-")
        os.chmod(self.work, 0o700)
        self.run_dir = os.path.join(self.work, "run")
        os.mkdir(self.run_dir, 0o700)
        xdg = {}
        if private_xdg:
            xdg["GSETTINGS_BACKEND"] = "keyfile"  # in XDG_CONFIG_HOME, not the user's dconf
            for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
                xdg[name] = os.path.join(self.work, name.lower())
                os.mkdir(xdg[name])
        try:
            self.display = start_display(self, screen)
            # Its services belong to this session: its display and runtime folder too.
            self.bus = start_session_bus(
                self, self.work,
                dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=self.run_dir, **xdg))
            self.env = dict(os.environ, DISPLAY=self.display,
                            DBUS_SESSION_BUS_ADDRESS=self.bus, XDG_RUNTIME_DIR=self.run_dir,
                            **xdg)
            for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS"):
                self.env.pop(name, None)
            if accessibility:
                start_accessibility_bus(self, self.env)
        except BaseException:
            self.close()
            raise

    def start_monitor(self, path, *rules):
        """dbus-monitor on this session's bus, logging what matches `rules` to `path` (kept
        among the diagnostics). Returns once its rules are in place: it logs the NameLost the
        bus sends as it becomes a monitor."""
        self.start(["dbus-monitor", "--address", self.bus, *rules], stdout=open(path, "w"),
                   stderr=subprocess.DEVNULL)
        DIAGNOSTICS.append(path)
        wait_for(lambda: "member=NameLost" in open(path).read(), 10, "dbus-monitor in place")
        return path

    def start_with_station(self, argv, env, errors_path):
        """`argv` with a station of its own, the 440/660 Hz tones (`env` gets the station's
        ZORVI_STATION_HOST), its errors in `errors_path` (kept among the diagnostics)."""
        station = self.start_station(
            "--max-run-seconds", "300",
            "--audio", "1=" + os.path.join(FIXTURES, "stereo-440l-660r.mp3"))
        env["ZORVI_STATION_HOST"] = station.host_port
        DIAGNOSTICS.append(errors_path)
        return self.start(argv, env=env, stdout=subprocess.DEVNULL, stderr=open(errors_path, "w"))

    def start_program(self, argv, **extra_env):
        """`argv` in the session, its stderr kept in a file of the session's folder."""
        env = dict(self.env, **extra_env)
        errors = open(os.path.join(self.work, "stderr-%d.txt" % len(self.procs)), "w+")
        return self.start(argv, env=env, stdout=subprocess.DEVNULL, stderr=errors)

    def window_of(self, pid, title_prefix=PLAYER_TITLE):
        return main_window(pid, self.env, title_prefix)

    def start_window_manager(self):
        """openbox on the session's display; ready once it has claimed the root window."""
        self.start(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env), 10, "openbox")

    def start_notification_area(self, *args):
        """The test's D-Bus notification area (tests/desktop/sni_watcher.py) on the session's
        bus, with `args`. Returns its control interface."""
        import dbus
        area = self.start([sys.executable, os.path.join(ROOT, "tests/desktop/sni_watcher.py"),
                           *args], env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          text=True)
        if area.stdout.readline().strip() != "ready":
            fail("the notification area did not start")
        return dbus.Interface(dbus.bus.BusConnection(self.bus).get_object(
            "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher"),
            "org.zorvi.test.TrayControl")


# --- the program's windows -------------------------------------------------------------------

def windows_of(pid, env=None):
    """The visible X windows of process `pid`."""
    return run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env).split()


def window_name(window, env=None):
    return run(["xdotool", "getwindowname", window], env)


def main_window(pid, env=None, title_prefix=PLAYER_TITLE):
    for window in windows_of(pid, env):
        if window_name(window, env).startswith(title_prefix):
            return window
    return None


def click(window, x, y, env=None, check=True):
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click",
                    "1"], env=env, check=check, timeout=20)


def click_play(window, env=None):
    click(window, PLAY_X, PLAY_Y, env)


def map_state(window, env=None):
    """"IsViewable", "IsUnMapped" or "IsUnviewable" for an X window."""
    return re.search(r"Map State:\s+(\w+)", run(["xwininfo", "-id", window], env)).group(1)


def window_geometry(window, env=None):
    """x, y, width, height of an X window on the screen."""
    geometry = window_geometry_if_there(window, env)
    if geometry is None:
        fail("no X window %s" % window)
    return geometry


def window_geometry_if_there(window, env=None):
    """As window_geometry, or None for a window gone meanwhile (a tool tip, a menu)."""
    info = run(["xwininfo", "-id", str(window)], env)
    found = [re.search(field + r":\s+(-?\d+)", info) for field in (
        "Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    if not all(found):
        return None
    return tuple(int(match.group(1)) for match in found)


# --- what a user sees ------------------------------------------------------------------------

def screenshot(path, env, crop=None):
    """The X screen of `env` (or the `crop` (x, y, width, height) of it) into a PNG at `path`."""
    subprocess.run(["import", "-window", "root", path], env=env, check=True, timeout=30)
    if crop:
        x, y, width, height = crop
        subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                        "+repage", path], check=True, timeout=30)
    return path


def image_difference(first, second):
    """Normalised root-mean-square difference of the colours of two pictures of the same size
    (0: equal, 1: as far apart as can be)."""
    r = subprocess.run(["compare", "-metric", "RMSE", first, second, "null:"],
                       capture_output=True, text=True, timeout=30)
    match = re.search(r"\(([0-9.e-]+)\)", r.stderr)
    if not match:
        fail("compare %s %s: %s" % (first, second, r.stderr.strip()))
    return float(match.group(1))


def gray_rows(path):
    """The pixels of a picture as rows of grey levels (0..255)."""
    r = subprocess.run(["convert", path, "-colorspace", "gray", "-depth", "8", "pgm:-"],
                       capture_output=True, timeout=30, check=True)
    header = re.match(rb"P5\s+(\d+)\s+(\d+)\s+255\s", r.stdout)
    width, height = int(header.group(1)), int(header.group(2))
    data = r.stdout[header.end():]
    return [data[y * width:(y + 1) * width] for y in range(height)]


def content_box(path, background, tolerance=24, columns=None):
    """x, y, width, height of what differs from the grey level `background` in a picture (in
    its `columns` (first, last) only, when given), or None where nothing does."""
    rows = gray_rows(path)
    first, last = columns or (0, len(rows[0]) - 1)
    hits = [(x, y) for y, row in enumerate(rows) for x, level in enumerate(row)
            if first <= x <= last and abs(level - background) > tolerance]
    if not hits:
        return None
    xs, ys = [x for x, _ in hits], [y for _, y in hits]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def trimmed_box(path, fuzz=10):
    """x, y, width, height of what differs in colour by more than `fuzz` per cent from a
    picture's corner colour (ImageMagick's trim), or None where nothing does. Unlike
    content_box, it tells a dark blue from a dark grey of the same brightness."""
    r = subprocess.run(["convert", path, "-fuzz", "%d%%" % fuzz, "-trim", "-format",
                        "%w %h %X %Y", "info:"], capture_output=True, text=True, timeout=30,
                       check=True)
    w, h, x, y = (int(v) for v in r.stdout.split())
    full = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                          text=True, timeout=30, check=True).stdout.split()
    # Nothing to trim leaves a 1x1 picture; a picture of one colour throughout stays whole.
    if (w, h) == (1, 1) or [str(w), str(h)] == full:
        return None
    return x, y, w, h


def text_rows(path, dark=110, gap=4, light=False):
    """The lines of text in a picture of a menu, as (first, last) row numbers: pixels darker
    than `dark` (with `light`, lighter than 255 - `dark`). Marks below a line (ę's ogonek) less
    than `gap` rows away belong to it; a separator's faint line is no text."""
    bands = []
    for y, row in enumerate(gray_rows(path)):
        if not any((255 - level if light else level) < dark for level in row):
            continue
        if bands and y - bands[-1][1] <= gap:
            bands[-1] = (bands[-1][0], y)
        else:
            bands.append((y, y))
    return bands


def icon_at(screen, box, icon, work, name):
    """How far the `box` (x, y, width, height) of the picture `screen` is from the picture
    file `icon` laid on the screen's colour at the box's corner. Both are compared at 8x8
    pixels, where a host's scaling, sharpening and a pixel of margin matter little: the program's
    icon in the XFCE panel is 0.10 from its file there, other icons (XFCE's, the "dialog-
    information" bulb) 0.30 to 0.49."""
    x, y, w, h = box
    shown = os.path.join(work, name + "-shown.png")
    subprocess.run(["convert", screen, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                    "-resize", "8x8!", shown], check=True, timeout=30)
    corner = subprocess.run(["convert", screen, "-format", "%%[pixel:p{%d,%d}]" % (x, y),
                             "info:"], capture_output=True, text=True, timeout=30,
                            check=True).stdout.strip()
    expected = os.path.join(work, name + "-expected.png")
    subprocess.run(["convert", icon, "-background", corner, "-flatten", "-resize", "8x8!",
                    expected], check=True, timeout=30)
    return image_difference(shown, expected)


# --- a notification-area item's menu over DBusMenu -------------------------------------------

def menu_entries(menu):
    """The top-level entries of a DBusMenu (`menu`, a dbus.Interface of com.canonical.dbusmenu)
    as a panel reads them: {label: number} for each visible entry in the menu's order, and under
    "-" the numbers of its separators."""
    import dbus
    _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
    found = {}
    for child in layout[2]:
        number, properties = int(child[0]), child[1]
        if str(properties.get("type", "standard")) == "separator":
            found.setdefault("-", []).append(number)
        elif properties.get("visible", True):
            found[str(properties.get("label", ""))] = number
    return found


# --- notifications as dbus-monitor saw them --------------------------------------------------

def _calls(log, member):
    """The calls of `member` to the notification service's name, each as its arguments in
    dbus-monitor's words (not those the service passes on inside the desktop, as GNOME Shell
    does, to a connection's unique name)."""
    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    return [block for block in text.split("\nmethod call ")
            if "member=" + member in block.split("\n", 1)[0]
            and "destination=org.freedesktop.Notifications " in block.split("\n", 1)[0]]


def notify_calls(log):
    """The Notify calls on the bus, each as its arguments in dbus-monitor's words."""
    return _calls(log, "Notify")


def close_calls(log):
    """The ids of the CloseNotification calls on the bus."""
    return [int(re.search(r"uint32 (\d+)", block).group(1))
            for block in _calls(log, "CloseNotification")]


def closed_signals(log, sender):
    """(id, reason) of each NotificationClosed that `sender` (a unique name) sent; reason 3 is
    "withdrawn by a call to CloseNotification", 1 "expired"."""
    with open(log, encoding="utf-8", errors="replace") as f:
        return [(int(n), int(r)) for n, r in re.findall(
            r"sender=%s -> [^\n]*member=NotificationClosed\n\s+uint32 (\d+)\n\s+uint32 (\d+)"
            % re.escape(sender), f.read())]


def parse_notify(block):
    """app_name, replaces_id, app_icon, summary, body, urgency hint, expire_timeout."""
    strings = re.findall(r'^\s{3}string "(.*)"$', block, re.M)
    uints = re.findall(r"^\s{3}uint32 (\d+)$", block, re.M)
    ints = re.findall(r"^\s{3}int32 (-?\d+)$", block, re.M)
    urgency = re.search(r'string "urgency"\s+variant\s+byte (\d+)', block)
    entry = re.search(r'string "desktop-entry"\s+variant\s+string "(.*)"', block)
    return {"app": strings[0], "replaces": int(uints[0]), "icon": strings[1],
            "summary": strings[2], "body": strings[3],
            "urgency": int(urgency.group(1)) if urgency else None,
            "entry": entry.group(1) if entry else None, "timeout": int(ints[-1])}


# --- sound at the null sink ------------------------------------------------------------------

def goertzel(samples, frequency, rate=RATE):
    """Amplitude (0..1 of full scale) of a sine of `frequency` in `samples`."""
    n = len(samples)
    if n == 0:
        return 0.0
    coeff = 2 * math.cos(2 * math.pi * frequency / rate)
    s1 = s2 = 0.0
    for x in samples:
        s0 = x + coeff * s1 - s2
        s2, s1 = s1, s0
    return 2 * math.sqrt(max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0)) / n / 32768


def last_frames(path, seconds=1.0):
    """The left and right samples of the last `seconds` of a raw s16le stereo recording, or None
    while it holds less."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:  # the recorder has not connected yet
        return None
    frames = len(data) // 4
    count = int(RATE * seconds)
    if frames < count:
        return None
    values = struct.unpack("<%dh" % (count * 2), data[(frames - count) * 4:frames * 4])
    return values[0::2], values[1::2]


def tones(path, seconds=1.0):
    """440 and 660 Hz in each channel over the last `seconds` of a recording, or None."""
    channels = last_frames(path, seconds)
    if not channels:
        return None
    left, right = channels
    return {"l440": goertzel(left, 440), "l660": goertzel(left, 660),
            "r440": goertzel(right, 440), "r660": goertzel(right, 660)}


def start_private_pulse(folder, sink, rate, socket_path):
    """A PulseAudio server of the caller's own, its home and runtime folders in `folder`, with a
    null sink `sink` (stereo, `rate`), answering on the Unix socket `socket_path`: the process,
    once it answers. Off the session bus: a server there takes the bus name org.PulseAudio1,
    and every other private server beside it then fails to start."""
    home, run_dir = os.path.join(folder, "home"), os.path.join(folder, "run")
    for sub in (home, run_dir):
        os.makedirs(sub, mode=0o700, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_RUNTIME_DIR=run_dir,
               DBUS_SESSION_BUS_ADDRESS="disabled:")
    proc = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
         "--realtime=false", "--high-priority=false",
         "--log-target=file:" + os.path.join(folder, "pulse.log"),
         "--load=module-null-sink sink_name=%s rate=%d channels=2" % (sink, rate),
         "--load=module-native-protocol-unix socket=%s auth-anonymous=1" % socket_path],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: subprocess.run(["pactl", "--server", "unix:" + socket_path, "info"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    timeout=10).returncode == 0,
             20, "the private sound server to answer")
    return proc


_private_sink_module = None


def use_private_sink():
    """Loads a null sink of this test's own (RATE, stereo) into the sound server of PULSE_SERVER
    and makes it the default of the processes started from now on (PULSE_SINK), so that tests
    running side by side do not hear each other. Unloaded at exit. Call it before starting the
    program."""
    global _private_sink_module
    if _private_sink_module is not None:
        return
    require_env("PULSE_SERVER")
    name = "zorvi_test_%d" % os.getpid()
    out = subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=" + name,
                          "rate=%d" % RATE, "channels=2"], capture_output=True, text=True,
                         timeout=20)
    if out.returncode != 0 or not out.stdout.strip().isdigit():
        fail("the sound server refused a null sink of this test's own: " + out.stderr.strip())
    _private_sink_module = out.stdout.strip()
    os.environ["PULSE_SINK"] = name

    def unload():
        subprocess.run(["pactl", "unload-module", _private_sink_module],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
    atexit.register(unload)


def sink_monitor():
    """The monitor of the sink the test's programs play into."""
    return (os.environ.get("PULSE_SINK") or "test") + ".monitor"


def record_sink(path, procs=None, latency_ms=None):
    """parec on the null sink's monitor into `path` (raw s16le stereo at RATE), started in
    `procs` when given. Returns the recorder's process."""
    args = ["parec", "-d", sink_monitor(), "--raw", "--format=s16le", "--channels=2",
            "--rate=%d" % RATE]
    if latency_ms:
        args.append("--latency-msec=%d" % latency_ms)
    start = procs.start if procs else subprocess.Popen
    return start(args + [path], stderr=subprocess.DEVNULL)


def first_audible_frame(path, first_frame=0, threshold=0.01):
    """The first frame from `first_frame` on of a raw s16le stereo recording whose absolute value
    in either channel exceeds `threshold` (0..1), or None."""
    samples = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[:len(data) // 4 * 4])
    limit = threshold * 32768
    for frame in range(max(0, first_frame), len(samples) // 2):
        if abs(samples[2 * frame]) > limit or abs(samples[2 * frame + 1]) > limit:
            return frame
    return None


def check_station_tones(path):
    """Waits for the station's tones (440 Hz left, 660 Hz right) at the sink, lets the volume
    settle, and checks a clean second of them. Returns the measured tones."""
    def playing():
        t = tones(path)
        return t if t and t["l440"] > 0.05 and t["r660"] > 0.05 else None

    wait_for(playing, 45, "440/660 Hz at the sink")
    time.sleep(1.5)  # the volume timer settles; measure a clean second
    t = tones(path)
    print("sink, last second: left 440 Hz %.3f, 660 Hz %.3f; right 440 Hz %.3f, "
          "660 Hz %.3f" % (t["l440"], t["l660"], t["r440"], t["r660"]), flush=True)
    if not (t["l440"] > 10 * t["l660"] and t["r660"] > 10 * t["r440"]):
        fail("the channels are not 440 Hz left and 660 Hz right")
    return t
