#!/usr/bin/env python3
"""The player under Wine, as a Windows user has it: radiozorvi.exe on an X display of the test's
own with a window manager (openbox), its notification area (trayer) where the test needs one,
Wine's sound into a null sink of the test's own.

    player_wine.py prefix|window|looks|second|tray|boxes|installer|play

The tests share one Wine prefix (ZORVI_PLAYER_PREFIX, made by `prefix`), one test at a time
(CTest's resource lock): each starts the prefix's Wine server on its own display and ends it, as
Wine's desktop process (which docks notification-area icons) takes the display the server
started with. What the window shows is read from screenshots: its size, its look's colours, the
labels' text pixels; what it plays, at the sink.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import zorvi_testing as zt  # noqa: E402

TITLE = "Zorvi 96,8 FM"
FULL_NAME = "Radio Zorvi 96,8 FM"
WIDTH, HEIGHT = 600, 368
PERSONALIZE = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"
QT_DLLS = ["Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll", "Qt6Network.dll", "libstdc++-6.dll",
           "libgcc_s_seh-1.dll", "libwinpthread-1.dll"]
QT_PLUGINS = ["platforms/qwindows.dll", "imageformats/qjpeg.dll", "styles/qmodernwindowsstyle.dll"]
INSTALL_DIR = "drive_c/Program Files/Radio Zorvi"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\pl.zorvi.RadioZorvi"


def wine():
    for candidate in (shutil.which("wine64"), "/usr/lib/wine/wine64"):
        if candidate and os.path.exists(candidate):
            return candidate
    zt.fail("wine64 is not installed")


def wineserver():
    for candidate in (shutil.which("wineserver"), "/usr/lib/wine/wineserver"):
        if candidate and os.path.exists(candidate):
            return candidate
    zt.fail("wineserver is not installed")


def prefix_env(display=None, **extra):
    zt.require_env("ZORVI_PLAYER_PREFIX")
    env = dict(os.environ, WINEPREFIX=os.environ["ZORVI_PLAYER_PREFIX"], WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env["PATH"] = env.get("PATH", "") + ":/usr/lib/wine"
    env.pop("WINEPATH", None)
    if display:
        env["DISPLAY"] = display
    env.update(extra)
    return env


def quiet(args, env, timeout=60):
    return subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, errors="replace", timeout=timeout)


def make_prefix():
    env = prefix_env()
    if not os.path.exists(os.path.join(env["WINEPREFIX"], "system.reg")):
        os.makedirs(env["WINEPREFIX"], exist_ok=True)
        out = quiet([wine(), "wineboot", "-i"], env, 120)
        if out.returncode != 0:
            zt.fail("wineboot failed:\n" + out.stdout)
    # Qt logs to stderr only when told so in the prefix (Wine keeps QT_ variables out); a crash
    # ends the program instead of waiting in Wine's dialog.
    for args in (["HKCU\\Environment", "/v", "QT_FORCE_STDERR_LOGGING", "/t", "REG_SZ", "/d", "1"],
                 ["HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD",
                  "/d", "0"]):
        out = quiet([wine(), "reg", "add", *args, "/f"], env)
        if out.returncode != 0:
            zt.fail("reg add failed:\n" + out.stdout)
    # Wine keeps a sound device for every sink it has seen; the tests' sinks are new each run.
    for key in (r"HKLM\Software\Microsoft\Windows\CurrentVersion\MMDevices\Audio",
                r"HKCU\Software\Wine\Drivers\winepulse.drv\devices"):
        quiet([wine(), "reg", "delete", key, "/f"], env)
    quiet([wineserver(), "-w"], env)
    print("prefix ready:", env["WINEPREFIX"])


class WineDesktop(zt.Processes):
    """An X display with openbox (and trayer) and the prefix's Wine server started on it."""

    def __init__(self, tray=False):
        super().__init__()
        self.work = tempfile.mkdtemp(prefix="zorvi-wine-")
        self.display = zt.start_display(self)
        self.env = prefix_env(self.display)
        self.start(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        zt.wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in zt.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env), 10, "openbox")
        if tray:
            self.start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                        "--height", "24", "--SetDockType", "true"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            zt.wait_for(lambda: self.trayer(), 10, "trayer")
        # Started here, outside the program: its services get this folder's log, not a pipe.
        self.log = open(os.path.join(self.work, "wine.log"), "w")
        self.stop_server()
        self.start_server()

    def start_server(self):
        subprocess.run([wineserver(), "-p"], env=self.env, check=True)
        subprocess.run([wine(), "wineboot"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=self.log, stderr=self.log, timeout=120)

    def stop_server(self):
        """Ends the prefix's Wine server and its programs; the registry is on disk then."""
        subprocess.run([wineserver(), "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run([wineserver(), "-w"], env=self.env, stderr=subprocess.DEVNULL, timeout=60)

    def trayer(self):
        found = zt.run(["xdotool", "search", "--class", "trayer"], self.env).split()
        return found[0] if found else None

    def program(self, exe, *args, **extra):
        errors = open(os.path.join(self.work, "stderr-%d.txt" % len(self.procs)), "w+")
        proc = self.start([wine(), exe, *args], env=dict(self.env, **extra),
                          stdin=subprocess.DEVNULL, stdout=errors, stderr=errors)
        proc.errors = errors
        return proc

    def window(self, name=TITLE, timeout=30):
        def found():
            hits = zt.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                          self.env).split()
            return hits[0] if hits else None
        return zt.wait_for(found, timeout, "a window named " + name)

    def shot(self, name, crop=None):
        path = os.path.join(self.work, name + ".png")
        zt.screenshot(path, self.env, crop)
        return path

    def hang_report(self):
        """What a program that did not end was doing: its windows and every thread's stack of
        the prefix's programs (winedbg names Wine's own frames; Qt's are offsets)."""
        windows = zt.run(["xdotool", "search", "--name", "^%s$" % TITLE], self.env).split()
        visible = zt.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE],
                         self.env).split()
        try:
            stacks = subprocess.run([wine(), "winedbg", "--command", "bt all"], env=self.env,
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    errors="replace", timeout=60).stdout
        except subprocess.TimeoutExpired:
            stacks = "(winedbg did not answer within 60 s)"
        return "windows named %r: %d, of them visible: %d\n%s" % (
            TITLE, len(windows), len(visible), stacks[-20000:])

    def close(self):
        subprocess.run([wineserver(), "-k"], env=self.env, stderr=subprocess.DEVNULL)
        super().close()
        self.log.close()


def player_folder(engine):
    """radiozorvi.exe as dist/ has it, with the stand-in engine `engine` (a folder of
    ZORVI_STAND_IN_ROOT) or none."""
    zt.require_env("ZORVI_WINDOWS_BIN", "ZORVI_WINDOWS_KIT", "ZORVI_STAND_IN_ROOT")
    folder = tempfile.mkdtemp(prefix="zorvi-player-")
    kit = os.environ["ZORVI_WINDOWS_KIT"]
    shutil.copy(os.path.join(os.environ["ZORVI_WINDOWS_BIN"], "radiozorvi.exe"), folder)
    for dll in QT_DLLS:
        shutil.copy(os.path.join(kit, "bin", dll), folder)
    for plugin in QT_PLUGINS:
        os.makedirs(os.path.join(folder, os.path.dirname(plugin)), exist_ok=True)
        shutil.copy(os.path.join(kit, "plugins", plugin), os.path.join(folder, plugin))
    shutil.copy(os.path.join(zt.ROOT, "packaging", "windows", "qt.conf"), folder)
    if engine:
        shutil.copy(os.path.join(os.environ["ZORVI_STAND_IN_ROOT"], engine, "bass.dll"), folder)
    return os.path.join(folder, "radiozorvi.exe")


def client_size(window, env):
    x, y, w, h = zt.window_geometry(window, env)
    return w, h


def mean_gray(path):
    rows = zt.gray_rows(path)
    values = [v for row in rows for v in row]
    return sum(values) / len(values)


def set_app_mode(desk, light):
    out = quiet([wine(), "reg", "add", PERSONALIZE, "/v", "AppsUseLightTheme", "/t", "REG_DWORD",
                 "/d", "1" if light else "0", "/f"], desk.env)
    if out.returncode != 0:
        zt.fail("reg add failed: " + out.stdout)


def broadcast(desk, area="ImmersiveColorSet"):
    helper = os.path.join(os.environ["ZORVI_WINDOWS_BIN"], "broadcast_setting.exe")
    out = quiet([wine(), helper, area], desk.env, 30)
    if out.returncode != 0:
        zt.fail("the broadcast failed: " + out.stdout)


def tool_tip_gray(desk, window, name):
    """The mean grey of the Play picture's tool tip, whose colours are the look's (the window's
    own picture and labels keep theirs in both looks)."""
    x, y, w, h = zt.window_geometry(window, desk.env)
    subprocess.run(["xdotool", "mousemove", str(x + 300), str(y + 150)], env=desk.env,
                   check=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "mousemove", str(x + zt.PLAY_X), str(y + zt.PLAY_Y)],
                   env=desk.env, check=True)

    def tip():
        for candidate in zt.run(["xdotool", "search", "--onlyvisible", "--class",
                                 "radiozorvi.exe"], desk.env).split():
            if candidate == window:
                continue
            geometry = zt.window_geometry_if_there(candidate, desk.env)
            if geometry and 8 < geometry[3] < 60 and geometry[2] > 20:
                return geometry
        return None
    box = zt.wait_for(tip, 10, "the Play picture's tool tip")
    gray = mean_gray(desk.shot(name, box))
    subprocess.run(["xdotool", "mousemove", str(x + 300), str(y + 150)], env=desk.env,
                   check=True)
    zt.wait_for(lambda: not tip(), 10, "the tool tip gone")
    return gray


def close_window(desk, window):
    """The system's close request to the program's windows (taskkill without /f posts WM_CLOSE,
    as the window's close button gives it)."""
    del window
    subprocess.run([wine(), "taskkill", "/im", "radiozorvi.exe"], env=desk.env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)


def exit_code(desk, proc, timeout, what):
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        zt.fail(what + " did not end within %d s\n" % timeout + desk.hang_report())


# --- the tests ----------------------------------------------------------------------------------

def test_window():
    """Start to window: 600 x 368 at 96 DPI, titled, a taskbar-less openbox frame around it."""
    exe = player_folder("v0204")
    with_desktop(False, lambda desk: check_window(desk, exe))


def check_window(desk, exe):
    started = time.monotonic()
    proc = desk.program(exe)
    window = desk.window()
    shown = time.monotonic() - started
    size = client_size(window, desk.env)
    print("start to window: %.2f s; client area %dx%d" % (shown, *size))
    if size != (WIDTH, HEIGHT):
        zt.fail("the window's client area is %dx%d, not %dx%d" % (*size, WIDTH, HEIGHT))
    close_window(desk, window)
    if exit_code(desk, proc, 20, "the program after its window was closed") != 0:
        zt.fail("the program did not end with 0 after its window was closed")


def test_looks():
    """The app mode at start, and its change by the registry and the broadcast, no restart; a
    broadcast for another area leaves the look."""
    exe = player_folder("v0204")

    def run(desk):
        set_app_mode(desk, light=False)
        proc = desk.program(exe)
        window = desk.window()
        time.sleep(1)
        dark_at_start = tool_tip_gray(desk, window, "dark-at-start")
        set_app_mode(desk, light=True)
        broadcast(desk, "Policy")
        time.sleep(1)
        other_area = tool_tip_gray(desk, window, "other-area")
        broadcast(desk)
        time.sleep(1)
        light = tool_tip_gray(desk, window, "light")
        set_app_mode(desk, light=False)
        broadcast(desk, "immersivecolorset")
        time.sleep(1)
        dark = tool_tip_gray(desk, window, "dark")
        print("tool tip grey: dark at start %.1f, after another area %.1f, light %.1f, "
              "dark again %.1f" % (dark_at_start, other_area, light, dark))
        if not light > dark_at_start + 40:
            zt.fail("the light look is not lighter than the dark one")
        if abs(other_area - dark_at_start) > 3:
            zt.fail("a broadcast for another area changed the look")
        if abs(dark - dark_at_start) > 3:
            zt.fail("the dark look did not come back")
        close_window(desk, window)
        exit_code(desk, proc, 20, "the program")

    try:
        with_desktop(False, run)
    finally:
        quiet([wine(), "reg", "delete", PERSONALIZE, "/v", "AppsUseLightTheme", "/f"],
              prefix_env())


def test_second():
    """A second start restores the first copy's minimised window and ends with 0; once the first
    copy has been killed, the next start is a first copy again."""
    exe = player_folder("v0204")

    def run(desk):
        first = desk.program(exe)
        window = desk.window()
        subprocess.run(["xdotool", "windowminimize", window], env=desk.env, check=True)
        zt.wait_for(lambda: zt.map_state(window, desk.env) != "IsViewable", 10, "minimised")
        started = time.monotonic()
        second = desk.program(exe)
        code = exit_code(desk, second, 30, "the second copy")
        print("second copy ended with %d after %.2f s" % (code, time.monotonic() - started))
        if code != 0:
            zt.fail("the second copy ended with %d" % code)
        zt.wait_for(lambda: zt.map_state(window, desk.env) == "IsViewable", 10,
                    "the first copy's window shown again")
        if first.poll() is not None:
            zt.fail("the first copy ended")
        # A crash of the first copy: its marker is abandoned, its window gone with it.
        subprocess.run([wine(), "taskkill", "/f", "/im", "radiozorvi.exe"], env=desk.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        exit_code(desk, first, 20, "the killed first copy")
        third = desk.program(exe)
        window = desk.window()
        if third.poll() is not None:
            zt.fail("the copy after a crashed first copy did not stay")
        close_window(desk, window)
        exit_code(desk, third, 20, "the third copy")
        # Two started at once: one is the first, the other finds it while it is still starting,
        # waits until it listens, hands over and ends with 0.
        pair = [desk.program(exe), desk.program(exe)]
        ended = zt.wait_for(lambda: [p for p in pair if p.poll() is not None], 30,
                            "one of two copies started at once to end")
        if len(ended) != 1 or ended[0].returncode != 0:
            zt.fail("of two copies started at once, %d ended (codes %s)" % (
                len(ended), [p.returncode for p in ended]))
        window = desk.window()
        time.sleep(1)
        if [p for p in pair if p.poll() is None] != [p for p in pair if p not in ended]:
            zt.fail("the copy that stayed ended too")
        close_window(desk, window)
        for proc in pair:
            exit_code(desk, proc, 20, "a copy of the pair")

    with_desktop(False, run)


def tray_icons(desk):
    """The icon windows docked in trayer (its sockets and what they hold), as (window id, x, y,
    width, height); trayer itself has none while nothing is docked."""
    icons = []
    for tray in zt.run(["xdotool", "search", "--class", "trayer"], desk.env).split():
        for line in zt.run(["xwininfo", "-tree", "-id", tray], desk.env).splitlines():
            line = line.strip()
            if not line.startswith("0x"):
                continue
            window = line.split()[0]
            x, y, w, h = zt.window_geometry(window, desk.env)
            if 8 <= w <= 64 and 8 <= h <= 64 and zt.map_state(window, desk.env) == "IsViewable":
                icons.append((window, x, y, w, h))
    return icons


def balloon(desk):
    """(x, y, width, height) of Wine's balloon (a window of its desktop process wider and taller
    than an icon), or None."""
    for candidate in zt.run(["xdotool", "search", "--onlyvisible", "--class", "explorer.exe"],
                            desk.env).split():
        geometry = zt.window_geometry_if_there(candidate, desk.env)
        if geometry and geometry[2] > 100 and geometry[3] > 30:
            return geometry
    return None


def test_tray():
    """Minimise: the window and its taskbar entry go, the icon comes into the notification area
    with the balloon beside it; a double-click on the icon brings the window back and takes the
    icon away."""
    exe = player_folder("v0204")

    def run(desk):
        proc = desk.program(exe)
        window = desk.window()
        if tray_icons(desk):
            zt.fail("an icon is in the notification area before the first minimise")
        subprocess.run(["xdotool", "windowminimize", window], env=desk.env, check=True)
        zt.wait_for(lambda: tray_icons(desk), 15, "the icon in trayer")
        zt.wait_for(lambda: zt.map_state(window, desk.env) != "IsViewable", 10, "window hidden")
        # trayer places a docked icon in a few steps: clicked once it has kept its place for
        # half a second, or the clicks would land where it was.
        seen = {"at": None, "since": time.monotonic()}

        def settled():
            icons = tray_icons(desk)
            place = icons[0][1:] if icons else None
            if place != seen["at"]:
                seen["at"], seen["since"] = place, time.monotonic()
            return place and time.monotonic() - seen["since"] >= 0.5
        zt.wait_for(settled, 15, "the icon settled in trayer")
        # The minimise's balloon: Wine draws it by the icon, over part of it, and a click there
        # goes to the balloon. A click on the balloon puts it away, as on Windows.
        box = zt.wait_for(lambda: balloon(desk), 15, "the balloon by the icon")
        print("balloon at %d,%d %dx%d" % box)
        bx, by, bw, bh = box
        subprocess.run(["xdotool", "mousemove", "--sync", str(bx + bw // 3), str(by + bh // 2),
                        "click", "1"], env=desk.env, check=True, timeout=20)
        zt.wait_for(lambda: not balloon(desk), 10, "the balloon gone after a click on it")
        if zt.map_state(window, desk.env) == "IsViewable":
            zt.fail("a click on the balloon restored the window")
        # Where the icon is now: the balloon's going may have trayer lay its icons out again.
        seen["at"] = None
        zt.wait_for(settled, 15, "the icon settled after the balloon went")
        _, x, y, w, h = tray_icons(desk)[0]
        print("icon in trayer at %d,%d %dx%d once the balloon went" % (x, y, w, h))
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2),
                        "click", "--repeat", "2", "--delay", "80", "1"], env=desk.env,
                       check=True, timeout=20)
        try:
            zt.wait_for(lambda: zt.map_state(window, desk.env) == "IsViewable", 10,
                        "the window back after a double-click")
        except BaseException:
            # What a failure leaves to go on: where the icon and the pointer are, and whether
            # a balloon came back.
            pointer = zt.run(["xdotool", "getmouselocation"], desk.env).strip()
            under = pointer.rsplit("window:", 1)[-1]
            print("icons now: %s; balloon: %s; pointer: %s; the window there: %s %s" % (
                tray_icons(desk), balloon(desk), pointer,
                zt.window_geometry_if_there(under, desk.env),
                " ".join(zt.run(["xprop", "-id", under, "WM_CLASS", "WM_NAME"],
                                desk.env).split())))
            raise
        zt.wait_for(lambda: not tray_icons(desk), 10, "the icon gone")
        close_window(desk, window)
        exit_code(desk, proc, 20, "the program")

    with_desktop(True, run)


def test_boxes():
    """A missing engine and an engine of another version: each its box, then the end."""
    def run(desk):
        for engine, expected, title in ((None, 1, FULL_NAME), ("v0203", 0, None)):
            exe = player_folder(engine)
            proc = desk.program(exe)
            # The wrong-version box has no title of its own: Qt names it after the program.
            box = desk.window(title or FULL_NAME)
            x, y, w, h = zt.window_geometry(box, desk.env)
            print("%s: box %dx%d" % (engine or "no engine", w, h))
            # OK, as the user presses it (the key through the server, to the focused box).
            subprocess.run(["xdotool", "windowactivate", "--sync", box], env=desk.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
            subprocess.run(["xdotool", "key", "Return"], env=desk.env, check=True, timeout=20)
            code = exit_code(desk, proc, 20, "the program after its box")
            if code != expected:
                zt.fail("%s: exit code %d, not %d" % (engine or "no engine", code, expected))

    with_desktop(False, run)


def prefix_state(env):
    """The prefix's files under drive_c (outside temporary folders) and its registry's keys."""
    root = os.path.join(env["WINEPREFIX"], "drive_c")
    files = set()
    for folder, _, names in os.walk(root):
        rel = os.path.relpath(folder, root)
        if "/Temp" in "/" + rel or rel.startswith("windows/temp") or "/Recent" in rel:
            continue
        for name in names:
            files.add(os.path.join(rel, name))
    keys = set()
    for hive in ("system.reg", "user.reg"):
        with open(os.path.join(env["WINEPREFIX"], hive), encoding="utf-8",
                  errors="replace") as f:
            keys |= {hive + ":" + line.split("]")[0] for line in f if line.startswith("[")}
    # Wine keeps keys per PulseAudio device it has seen (its driver's and the system's device
    # list): the null sinks of the tests running beside this one come and go there.
    keys = {key for key in keys
            if not any(part in key.replace("\\\\", "\\")
                       for part in ("\\Wine\\Drivers\\", "\\MMDevices\\Audio\\"))}
    return files, keys


def test_installer():
    zt.require_env("ZORVI_WINDOWS_INSTALLER")
    setup = os.environ["ZORVI_WINDOWS_INSTALLER"]
    if not os.path.exists(setup):
        zt.fail(setup + " is not built (cmake --build <build> --target zorvi_installer)")

    def run(desk):
        desk.stop_server()
        before = prefix_state(desk.env)
        desk.start_server()
        started = time.monotonic()
        out = quiet([wine(), setup, "/S"], desk.env, 120)
        print("silent install: %d in %.2f s; installer %.2f MB" % (
            out.returncode, time.monotonic() - started, os.path.getsize(setup) / 1e6))
        if out.returncode != 0:
            zt.fail("the silent install ended with %d: %s" % (out.returncode, out.stdout))
        folder = os.path.join(desk.env["WINEPREFIX"], INSTALL_DIR)
        for name in ["radiozorvi.exe", "bass.dll", "uninstall.exe", "qt.conf",
                     "platforms/qwindows.dll", "licenses/radiozorvi/LICENSE.txt",
                     "licenses/qtbase/LGPL-3.0-only.txt", "licenses/faad2-2.10.1/COPYING"]:
            if not os.path.exists(os.path.join(folder, name)):
                zt.fail("not installed: " + name)
        shortcut = os.path.join(desk.env["WINEPREFIX"], "drive_c/ProgramData/Microsoft/Windows/"
                                "Start Menu/Programs/Radio Zorvi 96,8 FM.lnk")
        if not os.path.exists(shortcut):
            zt.fail("no Start-menu shortcut " + shortcut)
        key = quiet([wine(), "reg", "query", UNINSTALL_KEY], desk.env).stdout
        for value in ("DisplayName", "DisplayVersion", "Publisher", "DisplayIcon",
                      "UninstallString", "QuietUninstallString", "EstimatedSize", "NoModify",
                      "NoRepair"):
            if value not in key:
                zt.fail("the Uninstall key lacks " + value + ":\n" + key)
        if "Radio Zorvi 96,8 FM" not in key:
            zt.fail("DisplayName is not the program's:\n" + key)
        # One version everywhere: the installer's name, Apps & features, the program's resource.
        version = os.path.basename(setup).split("-")[2]
        if not re.search(r"DisplayVersion\s+REG_SZ\s+%s\b" % re.escape(version), key):
            zt.fail("DisplayVersion is not %s:\n%s" % (version, key))
        resource = subprocess.run(["wrestool", "-x", "--raw", "--type=16", os.path.join(
            folder, "radiozorvi.exe")], capture_output=True, timeout=30).stdout
        if version.encode("utf-16-le") not in resource:
            zt.fail("radiozorvi.exe's version resource does not say " + version)
        # A second run over the first (as an upgrade does) removes and reinstalls the same files.
        files_once = prefix_state(desk.env)[0]
        out = quiet([wine(), setup, "/S"], desk.env, 120)
        if out.returncode != 0 or prefix_state(desk.env)[0] != files_once:
            zt.fail("a second install did not leave the same files")
        # The installed program starts from its folder alone.
        started = time.monotonic()
        proc = desk.program("C:\\Program Files\\Radio Zorvi\\radiozorvi.exe")
        window = desk.window()
        print("installed program: window after %.2f s" % (time.monotonic() - started))
        close_window(desk, window)
        exit_code(desk, proc, 20, "the installed program")
        # A file of the user's own in the folder stays, and so does the folder.
        mine = os.path.join(folder, "notes.txt")
        with open(mine, "w") as f:
            f.write("kept")
        out = quiet([wine(), "C:\\Program Files\\Radio Zorvi\\uninstall.exe", "/S"], desk.env,
                    60)
        zt.wait_for(lambda: not os.path.exists(os.path.join(folder, "radiozorvi.exe")), 30,
                    "the uninstaller's end")
        zt.wait_for(lambda: os.listdir(folder) == ["notes.txt"], 30, "only the user's file")
        os.remove(mine)
        os.rmdir(folder)
        desk.stop_server()
        after = prefix_state(desk.env)
        added_files = sorted(after[0] - before[0])
        added_keys = sorted(after[1] - before[1])
        print("after uninstall: %d files and %d registry keys more than before" % (
            len(added_files), len(added_keys)))
        leftovers = [f for f in added_files if "zorvi" in f.lower()] + \
                    [k for k in added_keys if "zorvi" in k.lower()]
        if leftovers:
            zt.fail("left behind: " + ", ".join(leftovers))
        taken = sorted((before[0] - after[0]) | (before[1] - after[1]))
        if taken:
            zt.fail("removed what it had not installed: " + ", ".join(taken[:20]))

    with_desktop(False, run)


def test_play():
    """Play on the real engine: the station's tones at the sink, the labels filled; Stop."""
    zt.require_env("PULSE_SERVER", "ZORVI_WINDOWS_DIST")
    exe = os.path.join(os.environ["ZORVI_WINDOWS_DIST"], "radiozorvi.exe")
    if not os.path.exists(os.path.join(os.environ["ZORVI_WINDOWS_DIST"], "bass.dll")):
        zt.fail("dist/ has no bass.dll (cmake --build <build> --target zorvi_dist)")
    zt.use_private_sink()

    def run(desk):
        station = desk.start_station(
            "--audio", "1=" + os.path.join(zt.FIXTURES, "stereo-440l-660r.mp3"))
        recording = os.path.join(desk.work, "sink.raw")
        zt.record_sink(recording, desk)
        proc = desk.program(exe, ZORVI_STATION_HOST=station.host_port)
        window = desk.window()
        x, y, w, h = zt.window_geometry(window, desk.env)
        # The station's name, the bitrate and the title, each in its own box of the window.
        labels = {"name": (235, 20, 175, 46), "bitrate": (232, 80, 225, 26),
                  "title": (0, 125, 460, 26)}

        def shots(state):
            return {label: desk.shot("%s-%s" % (label, state), (x + lx, y + ly, lw, lh))
                    for label, (lx, ly, lw, lh) in labels.items()}
        before = shots("stopped")
        clicked = time.monotonic()
        zt.click_play(window, desk.env)
        zt.wait_for(lambda: zt.first_audible_frame(recording) is not None, 45,
                    "sound at the sink")
        print("Play to sound: %.2f s" % (time.monotonic() - clicked))
        zt.check_station_tones(recording)
        playing = shots("playing")
        for label in labels:
            difference = zt.image_difference(before[label], playing[label])
            print("%s label, stopped vs playing: %.3f" % (label, difference))
            if difference < 0.01:
                zt.fail("the %s label shows nothing while the station plays" % label)
        zt.click(window, 591, 47, desk.env)  # Stop
        time.sleep(2)
        close_window(desk, window)
        exit_code(desk, proc, 20, "the program")

    with_desktop(False, run)


def with_desktop(tray, body):
    desk = WineDesktop(tray)
    try:
        body(desk)
    except BaseException:
        for name in sorted(os.listdir(desk.work)):
            if name.endswith(".txt"):
                with open(os.path.join(desk.work, name), errors="replace") as f:
                    print("--- " + name + "\n" + f.read()[-3000:])
        raise
    finally:
        desk.close()


GROUPS = {"prefix": make_prefix, "window": test_window, "looks": test_looks,
          "second": test_second, "tray": test_tray, "boxes": test_boxes,
          "installer": test_installer, "play": test_play}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in GROUPS:
        sys.exit(__doc__)
    GROUPS[sys.argv[1]]()
    print("ok")
