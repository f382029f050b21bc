#!/usr/bin/python3
"""The real program started in a Wayland session that has an X server beside the compositor (as
XWayland is): a headless weston and an Xvfb of the test's own, with openbox on the X display and
a D-Bus notification area (sni_watcher.py) on a session bus of the test's own.

Without a platform of the user's, the program's window opens on the X server, and a minimise by
the window manager puts it into the notification area (no Wayland compositor tells the program
of a minimise). With QT_QPA_PLATFORM=wayland it stays a Wayland client, and without a
compositor it cannot start. Every wait is bounded; everything started here is stopped on the way out.
"""
import os
import re
import subprocess
import sys

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zorvi_testing import (DIAGNOSTICS, Session, fail, main_window,  # noqa: E402
                           program_arguments, run, unix_socket_accepts, wait_for)

SOCKET = "wayland-zorvi"


def main():
    a = program_arguments()

    session = Session()
    start, work, env = session.start, session.work, session.env
    try:
        weston_log = os.path.join(work, "weston.log")
        DIAGNOSTICS.append(weston_log)
        start(["weston", "--backend=headless-backend.so", "--socket=" + SOCKET, "--idle-time=0"],
              env=env, stdout=open(weston_log, "w"), stderr=subprocess.STDOUT)
        wait_for(lambda: unix_socket_accepts(os.path.join(session.run_dir, SOCKET)), 20,
                 "weston")
        session.start_window_manager()
        control = session.start_notification_area()
        wayland = dict(env, WAYLAND_DISPLAY=SOCKET, XDG_SESSION_TYPE="wayland")

        # The user's own platform is kept: told to be a Wayland client of a compositor that is
        # not there, the program cannot start, rather than open its window on the X server.
        errors = os.path.join(work, "stderr-wayland.txt")
        chosen = start([a.program], env=dict(wayland, QT_QPA_PLATFORM="wayland",
                                             WAYLAND_DISPLAY="wayland-absent"),
                       stdout=subprocess.DEVNULL, stderr=open(errors, "w"))
        try:
            chosen.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail("QT_QPA_PLATFORM=wayland without a compositor: the program runs")
        with open(errors, errors="replace") as f:
            said = f.read()
        if chosen.returncode == 0 or "wayland" not in said:
            fail("QT_QPA_PLATFORM=wayland was not kept (exit %d):\n%s"
                 % (chosen.returncode, said))
        print("QT_QPA_PLATFORM=wayland kept: no compositor, no start (exit %d)"
              % chosen.returncode, flush=True)

        # Its own choice in a Wayland session: the X server, and the notification area works.
        errors = os.path.join(work, "stderr-session.txt")
        DIAGNOSTICS.append(errors)
        program = start([a.program], env=wayland, stdout=subprocess.DEVNULL,
                        stderr=open(errors, "w"))
        window = wait_for(lambda: main_window(program.pid, env), 30,
                          "the main window on the X server")
        run(["xdotool", "windowminimize", window], env)
        wait_for(lambda: re.search(r"Map State:\s+IsUnMapped",
                                   run(["xwininfo", "-id", window], env)), 10,
                 "the window to unmap")
        items = wait_for(lambda: list(control.Items()), 10, "the item to register")
        print("Wayland session: window %s on the X server, minimised into the notification "
              "area (item %s)" % (window, items[0]), flush=True)
        # Quit over the media-player interface, hidden as it is.
        dbus.Interface(dbus.bus.BusConnection(session.bus).get_object(
            "org.mpris.MediaPlayer2.radiozorvi", "/org/mpris/MediaPlayer2"),
            "org.mpris.MediaPlayer2").Quit()
        try:
            program.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("Quit while in the notification area did not end the program")
        if program.returncode != 0:
            fail("exit code %d after Quit" % program.returncode)
        print("PASS", flush=True)
    finally:
        session.close()


if __name__ == "__main__":
    main()
