#!/usr/bin/env python3
"""The Debian package as a listener gets it, on the machine itself (CI's is
disposable), under the X server, sound server and session bus of
scripts/with-test-services.sh.

  run      1. The package's tree, unpacked into a temporary folder, plays from
              there: the engine is found relative to the program.
           2. apt-get installs the package; `radiozorvi`, started from PATH,
              plays the local station: the labels show the station's name,
              bitrate and song (read through AT-SPI), 440 Hz left and 660 Hz
              right reach the null sink, and the engine is the installed one; its
              media card shows the station with the installed icon.
           3. apt-get removes it with --purge: no file of it is left.
  cleanup  removes the package if a run installed it and did not remove it
           (a CTest cleanup step, so a failed or killed run leaves nothing).

A copy installed by anyone else is never touched: the run refuses to start.
"""
import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zorvi_testing import (PLAYER_TITLE, Failure, Processes,  # noqa: E402
                           accessible_application, accessible_descendants,
                           check_station_tones, click_play, fail, glib_pump, main_window, poll,
                           record_sink, require_env, start_accessibility_bus, use_private_sink, wait_for)

PACKAGE = "radiozorvi"
APP_ID = "pl.zorvi.RadioZorvi"
FIRST_TITLE = "Zorvi Band - Pierwsza piosenka"
BITRATE_TEXT = "Przepływność:128 kbps"


def as_root(command):
    if os.geteuid() == 0:
        return command
    if shutil.which("sudo"):
        return ["sudo", "-n"] + command
    fail("installing a package needs root or sudo")


def apt_get(*args):
    command = as_root(["env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-y", "-q",
                       "-o", "DPkg::Lock::Timeout=300", "-o", "Dpkg::Use-Pty=0", *args])
    print("$ " + " ".join(command), flush=True)
    result = subprocess.run(command, capture_output=True, text=True, timeout=400)
    # dpkg's progress through its database is noise here.
    output = re.sub(r"\(Reading database \.\.\. [^\n]*\n", "", result.stdout + result.stderr)
    print(output, flush=True)
    if result.returncode != 0:
        fail("apt-get %s failed (%d)" % (args[0], result.returncode))


def installed():
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", PACKAGE],
                            capture_output=True, text=True)
    return result.returncode == 0 and "installed" in result.stdout.split()[-1:]


def known_to_dpkg():
    """Installed or with configuration files left."""
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", PACKAGE],
                            capture_output=True, text=True)
    return result.returncode == 0 and "not-installed" not in result.stdout


def remove_package():
    apt_get("remove", "--purge", PACKAGE)
    if known_to_dpkg():
        fail("dpkg still knows the package after the purge")


# --- the desktop --------------------------------------------------------------

class Desktop(Processes):
    """The accessibility bus on the environment's session bus, the local
    station, and the processes started for one run."""

    def __init__(self, work):
        super().__init__()
        self.work = work
        start_accessibility_bus(self)
        # pyatspi reaches its registry through the session bus when imported.
        import pyatspi
        self.atspi = pyatspi
        self.pump = glib_pump()

    def labels(self, pid):
        """Names of the labels of the program's windows."""
        app = accessible_application(self.atspi, pid)
        return [node.name for node in accessible_descendants(app)
                if node.getRoleName() == "label"] if app else []


def engine_of(pid):
    with open(f"/proc/{pid}/maps") as f:
        paths = {line.split()[-1] for line in f if line.rstrip().endswith("libbass.so")}
    return sorted(paths)


def media_card(pid):
    """The Metadata that the program with this process id publishes as a media player."""
    import dbus
    bus = dbus.SessionBus()
    daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                            "org.freedesktop.DBus")
    for name in daemon.ListNames():
        if str(name).startswith("org.mpris.MediaPlayer2.radiozorvi") and \
                daemon.GetConnectionUnixProcessID(name) == pid:
            player = dbus.Interface(bus.get_object(name, "/org/mpris/MediaPlayer2"),
                                    dbus.PROPERTIES_IFACE)
            return {str(k): str(v) for k, v in
                    player.Get("org.mpris.MediaPlayer2.Player", "Metadata").items()}
    return None


def check_media_card(pid, engine):
    """Stopped, the media card shows the station with the icon the package installed."""
    card = wait_for(lambda: media_card(pid), 20, "the media player on the bus")
    prefix = os.path.dirname(os.path.dirname(os.path.dirname(engine)))
    icon = os.path.join(prefix, "share/icons/hicolor/256x256/apps", APP_ID + ".png")
    print("media card while stopped: %s" % card, flush=True)
    if card.get("xesam:title") != "Radio Zorvi 96,8 FM":
        fail("title while stopped: %r" % card.get("xesam:title"))
    if card.get("mpris:artUrl") != "file://" + os.path.realpath(icon) or not os.path.isfile(icon):
        fail("artUrl %r, expected the installed %s" % (card.get("mpris:artUrl"), icon))


def play(desktop, command, engine, xclose, what, wm_class=None):
    """Starts the program, plays, checks labels, sound and engine, closes it;
    with wm_class, also that the desktop can match the window to its entry."""
    print(f"==> {what}: {' '.join(command)}", flush=True)
    station = desktop.start_station("--title-interval", "0", "--max-run-seconds", "300")
    run_dir = tempfile.mkdtemp(prefix="run-", dir=desktop.work)
    os.chmod(run_dir, 0o700)
    env = dict(os.environ, ZORVI_STATION_HOST=station.host_port, XDG_RUNTIME_DIR=run_dir,
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", ZORVI_DEBUG_MESSAGES="1")
    for name in ("QT_QPA_PLATFORM", "LD_LIBRARY_PATH", "LD_PRELOAD"):
        env.pop(name, None)
    err_path = os.path.join(desktop.work, "stderr-%d.txt" % len(desktop.procs))
    with open(err_path, "w") as err:
        program = desktop.start(command, env=env, stdout=subprocess.DEVNULL, stderr=err)

    def stderr_text():
        with open(err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    try:
        window = wait_for(lambda: main_window(program.pid) or program.poll() is not None, 30,
                          "the main window")
        if program.poll() is not None:
            fail("the program ended at start (%d):\n%s" % (program.returncode,
                                                                    stderr_text()))
        time.sleep(0.5)  # mapped is not yet ready for input on a loaded machine
        mapped = engine_of(program.pid)
        print("engine mapped: %s" % mapped, flush=True)
        if mapped != [engine]:
            fail(f"the program loaded {mapped}, expected {engine}")
        if wm_class:
            prop = subprocess.run(["xprop", "-id", window, "WM_CLASS"], capture_output=True,
                                  text=True, timeout=20).stdout.strip()
            print(prop, flush=True)
            if f'"{wm_class}"' not in prop:
                fail(f"the window's WM_CLASS lacks the entry's StartupWMClass {wm_class}")

        check_media_card(program.pid, engine)

        sink = os.path.join(desktop.work, "sink-%d.raw" % len(desktop.procs))
        recorder = record_sink(sink, desktop)
        click_play(window)
        check_station_tones(sink)
        recorder.terminate()

        wanted = (PLAYER_TITLE, FIRST_TITLE, BITRATE_TEXT)
        seen = []

        def labels_shown():
            seen[:] = desktop.labels(program.pid)
            return seen if all(w in seen for w in wanted) else None

        names = poll(labels_shown, 30, desktop.pump)
        if not names:
            fail("timed out waiting for labels %s; the last look saw %s" % (wanted, seen))
        print("labels: %s" % [n for n in names if n], flush=True)

        subprocess.run([xclose, window], timeout=20, check=True)
        try:
            program.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("the program did not exit after its window was closed")
        if program.returncode != 0 or "message box:" in stderr_text():
            fail("exit code %d\n%s" % (program.returncode, stderr_text()))
        print(f"{what}: played and exited with 0", flush=True)
    except Failure:
        print("--- program's stderr:\n" + stderr_text(), flush=True)
        raise


def leftovers(paths):
    """Paths of the package still on disk: files at all, folders that no other
    package owns."""
    left = []
    for path in paths:
        if not os.path.lexists(path):
            continue
        if os.path.isdir(path) and not os.path.islink(path):
            owner = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
            if owner.returncode == 0:
                continue  # shared with another package
        left.append(path)
    return left


def run(a):
    debs = glob.glob(os.path.join(a.deb_dir, PACKAGE + "_*.deb"))
    if len(debs) != 1:
        fail("expected one %s_*.deb in %s, found %s" % (PACKAGE, a.deb_dir, debs))
    deb = os.path.abspath(debs[0])
    require_env("DISPLAY", "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS")
    use_private_sink()
    if known_to_dpkg() and not os.path.exists(a.marker):
        fail("%s is installed on this machine already, not by this test; remove it "
                      "first (apt-get remove --purge %s)" % (PACKAGE, PACKAGE))
    if os.path.exists(a.marker):
        print("==> removing the copy a previous run left", flush=True)
        remove_package()
        os.remove(a.marker)

    work = tempfile.mkdtemp(prefix="zorvi-installed-")
    desktop = None
    try:
        desktop = Desktop(work)

        # 1. Relocated: the unpacked tree under a folder of its own.
        root = os.path.join(work, "moved", "tree")
        os.makedirs(root)
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        play(desktop, [os.path.join(root, "usr/bin/radiozorvi")],
             os.path.join(root, "usr/lib/radiozorvi/libbass.so"), a.xclose,
             "unpacked tree, moved")

        # 2. Installed.
        with open(a.marker, "w") as f:
            f.write(deb + "\n")
        apt_get("install", "--no-install-recommends", deb)
        if not installed():
            fail("dpkg does not list the package as installed")
        files = subprocess.run(["dpkg", "-L", PACKAGE], capture_output=True, text=True,
                               check=True).stdout.split("\n")
        files = [f for f in files if f and f != "/."]
        print("installed files:\n  " + "\n  ".join(f for f in files if not os.path.isdir(f)),
              flush=True)
        found = shutil.which(PACKAGE)
        print(f"{PACKAGE} on PATH: {found}", flush=True)
        if found != "/usr/bin/radiozorvi":
            fail(f"{PACKAGE} on PATH is {found}, expected /usr/bin/radiozorvi")
        entry = f"/usr/share/applications/{APP_ID}.desktop"
        with open(entry, encoding="utf-8") as f:
            text = f.read()
        if not re.search(r"^Exec=radiozorvi$", text, re.M) or \
                not re.search(rf"^Icon={re.escape(APP_ID)}$", text, re.M):
            fail("the installed desktop entry does not start radiozorvi with its icon")
        wm_class = re.search(r"^StartupWMClass=(.*)$", text, re.M)
        if not wm_class:
            fail("the installed desktop entry names no StartupWMClass")
        icons = sorted(glob.glob(f"/usr/share/icons/hicolor/*/apps/{APP_ID}.*"))
        print("icons: " + ", ".join(i.split("/")[5] for i in icons), flush=True)
        if len(icons) != 8:
            fail(f"expected 8 theme icons, found {icons}")

        play(desktop, [PACKAGE], "/usr/lib/radiozorvi/libbass.so", a.xclose,
             "installed, started from PATH", wm_class.group(1))

        # 3. Removed.
        remove_package()
        os.remove(a.marker)
        left = leftovers(files)
        if left:
            fail("left after removal: %s" % left)
        print("removed: none of the %d paths the package listed is left" % len(files),
              flush=True)
    finally:
        if desktop:
            desktop.close()
        if os.path.exists(a.marker):
            print("==> removing the package after a failure", flush=True)
            try:
                remove_package()
                os.remove(a.marker)
            except Failure as e:
                print("cleanup: " + str(e), flush=True)
        shutil.rmtree(work, ignore_errors=True)
    print("PASS", flush=True)


def cleanup(a):
    if not os.path.exists(a.marker):
        print("nothing to remove: no run left the package installed")
        return
    if known_to_dpkg():
        remove_package()
        print("removed the package a run left installed")
    os.remove(a.marker)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["run", "cleanup"])
    p.add_argument("--deb-dir")
    p.add_argument("--xclose")
    p.add_argument("--marker", required=True)
    a = p.parse_args()
    # A termination (CTest's time-out) unwinds through the removal above.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    run(a) if a.mode == "run" else cleanup(a)


if __name__ == "__main__":
    main()
