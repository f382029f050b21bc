#!/usr/bin/python3
"""The real player on a real XFCE desktop: xfwm4, the XFCE panel with its notification-area
plugin, xfce4-notifyd and xfconf, on a display, session bus and XDG folders of the test's own,
with the local station and the null sink.

What a user sees and does: minimising puts the program's picture into the panel and
xfce4-notifyd shows the balloon with the same picture; the item keeps its picture, status and
tool tip meanwhile; a click on the icon brings the window back and takes the balloon away; a
right click opens the menu the panel draws, and its entries, clicked with the mouse, restore,
play and stop (as the sink hears), mute and unmute, and quit. Every wait is bounded; everything
started here is stopped on the way out.
"""
import glob
import os
import subprocess
import sys
import time

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zorvi_testing import (DIAGNOSTICS, Session, close_calls,  # noqa: E402
                           closed_signals, content_box, fail, goertzel, gray_rows, icon_at,
                           last_frames, main_window, map_state, notify_calls, parse_notify, poll,
                           program_arguments, record_sink, require_env, run, screenshot,
                           text_rows, use_private_sink, wait_for, window_geometry)

ITEM = "org.kde.StatusNotifierItem"
WATCHER = "org.kde.StatusNotifierWatcher"
APP_ID = "pl.zorvi.RadioZorvi"
TITLE = "Przywracanie okna."
TEXT = "Kliknij ikonę w zasobniku systemowym, aby przywrócić okno."
NOTIFYD = "/usr/lib/*/xfce4/notifyd/xfce4-notifyd"  # under the machine's multiarch folder
# The largest difference (zorvi_testing.icon_at) from the program's own picture still taken as
# that picture: about 0.1 for the program's icon, 0.3 and more for another.
SAME_PICTURE = 0.2

# One panel along the top with nothing but the notification area; the balloon logged always.
CHANNELS = {
    "xfce4-panel": """
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>""",
    "xfce4-notifyd": """
  <property name="notification-log" type="bool" value="true"/>
  <property name="log-level" type="uint" value="1"/>""",
    "xfwm4": """
  <property name="general" type="empty">
    <property name="use_compositing" type="bool" value="false"/>
  </property>""",
}


def write_channels(config_home):
    folder = os.path.join(config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(folder)
    for name, body in CHANNELS.items():
        with open(os.path.join(folder, name + ".xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<channel name="%s" version="1.0">'
                    '%s\n</channel>\n' % (name, body))


def left_440(path):
    channels = last_frames(path, 0.5)
    return goertzel(channels[0], 440) if channels else 0.0


def visible_windows(env, **match):
    """Visible X windows whose class (`cls`) matches, or of a window type (`kind`)."""
    if "cls" in match:
        return run(["xdotool", "search", "--onlyvisible", "--class", match["cls"]], env).split()
    found = []
    for window in run(["xdotool", "search", "--onlyvisible", "--name", ""], env).split():
        if match["kind"] in run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], env):
            found.append(window)
    return found


def main():
    a = program_arguments()
    require_env("PULSE_SERVER")
    use_private_sink()

    # XDG folders of the test's own: the panel, xfconf and xfce4-notifyd read and write nothing
    # of the machine's.
    session = Session(private_xdg=True)
    start, work, env = session.start, session.work, session.env
    try:
        write_channels(env["XDG_CONFIG_HOME"])
        bus = dbus.bus.BusConnection(session.bus)
        daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                                "org.freedesktop.DBus")

        def log_of(name):
            path = os.path.join(work, name + ".log")
            DIAGNOSTICS.append(path)
            return open(path, "w")

        start(["xfwm4"], env=env, stdout=subprocess.DEVNULL, stderr=log_of("xfwm4"))
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env), 20, "xfwm4")
        # Started here, not through the bus: another notification service may be installed.
        notifyd = glob.glob(NOTIFYD)
        if not notifyd:
            fail("no %s: run scripts/install-deps.sh" % NOTIFYD)
        start(notifyd[:1], env=env, stdout=subprocess.DEVNULL, stderr=log_of("xfce4-notifyd"))
        wait_for(lambda: daemon.NameHasOwner("org.freedesktop.Notifications"), 20,
                 "xfce4-notifyd")
        server = dbus.Interface(bus.get_object("org.freedesktop.Notifications",
                                               "/org/freedesktop/Notifications"),
                                "org.freedesktop.Notifications").GetServerInformation()
        if "Xfce" not in str(server[0]):
            fail("the notification service is %s" % (server,))
        start(["xfce4-panel", "--disable-wm-check"], env=env, stdout=subprocess.DEVNULL,
              stderr=log_of("xfce4-panel"))

        def watcher_property(name):
            if not daemon.NameHasOwner(WATCHER):
                return None
            return bus.get_object(WATCHER, "/StatusNotifierWatcher").Get(
                WATCHER, name, dbus_interface=dbus.PROPERTIES_IFACE)

        wait_for(lambda: watcher_property("IsStatusNotifierHostRegistered"), 30,
                 "the panel's notification area")
        panel = wait_for(lambda: visible_windows(env, cls="xfce4-panel"), 10, "the panel")[0]
        px, py, pw, ph = window_geometry(panel, env)
        print("XFCE: xfwm4, %s, the panel at %d,%d %dx%d" % (server[0], px, py, pw, ph),
              flush=True)

        # The withdrawals the program hears come from the owner of the service's name.
        service_owner = str(daemon.GetNameOwner("org.freedesktop.Notifications"))
        monitor_log = session.start_monitor(
            os.path.join(work, "monitor.txt"),
            "type='method_call',interface='org.freedesktop.Notifications'",
            "type='signal',interface='org.freedesktop.Notifications'")
        program = session.start_with_station([a.program], env,
                                             os.path.join(work, "radiozorvi.log"))
        window = wait_for(lambda: main_window(program.pid, env), 30, "the main window")
        sink = os.path.join(work, "sink.raw")
        record_sink(sink, session)
        icon_file = os.path.realpath(os.path.join(
            os.path.dirname(a.program), "..", "share", "icons", "hicolor", "256x256", "apps",
            APP_ID + ".png"))

        def balloons():
            return visible_windows(env, cls="xfce4-notifyd")

        def minimise():
            before = len(notify_calls(monitor_log))
            run(["xdotool", "windowminimize", window], env)
            wait_for(lambda: map_state(window, env) == "IsUnMapped", 10, "the window to unmap")
            items = wait_for(lambda: list(watcher_property("RegisteredStatusNotifierItems")), 10,
                             "the item to register with the panel")
            wait_for(lambda: len(notify_calls(monitor_log)) > before, 10, "a Notify")
            wait_for(balloons, 10, "xfce4-notifyd to show the balloon")
            service, _, path = str(items[0]).partition("/")
            return bus.get_object(service, "/" + path)

        def crop(screen, box, name):
            x, y, w, h = box
            path = os.path.join(work, name + ".png")
            subprocess.run(["convert", screen, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                            path], check=True, timeout=30)
            return path

        # --- the icon and the balloon --------------------------------------------------------
        started = time.monotonic()
        item = minimise()
        # One picture of the screen while the balloon is up, and the item's state then; both are
        # looked at closely after the click on the icon, which comes before the balloon's 10 s
        # are over.
        balloon = balloons()[0]
        balloon_box = window_geometry(balloon, env)
        screen = screenshot(os.path.join(work, "screen.png"), env)
        up = bool(balloons())
        props = dbus.Interface(item, dbus.PROPERTIES_IFACE)
        status, tip = str(props.Get(ITEM, "Status")), props.Get(ITEM, "ToolTip")
        attention = str(props.Get(ITEM, "AttentionIconName"))
        withdrawn = close_calls(monitor_log)
        # Inside the panel's frame line, what is not the panel's colour is the icon.
        panel = crop(screen, (px + 2, py + 2, pw - 4, ph - 4), "panel")
        shown = content_box(panel, gray_rows(panel)[ph // 2][pw - 8])
        if not shown:
            fail("the panel shows nothing (%s)" % panel)
        icon_x, icon_y = px + 2 + shown[0] + shown[2] // 2, py + 2 + shown[1] + shown[3] // 2

        # A click on the icon: the window back, the balloon withdrawn (not left to time out).
        run(["xdotool", "mousemove", str(icon_x), str(icon_y), "click", "1"], env)
        wait_for(lambda: map_state(window, env) == "IsViewable", 10, "the window to map")
        wait_for(lambda: not balloons(), 5, "the balloon to go")
        closed = wait_for(lambda: closed_signals(monitor_log, service_owner), 5,
                          "NotificationClosed")
        print("a click on the icon: the window back after %.1f s, CloseNotification %s, "
              "NotificationClosed (id, reason) %s" % (time.monotonic() - started,
                                                      close_calls(monitor_log), closed),
              flush=True)

        difference = icon_at(panel, shown, icon_file, work, "panel")
        print("while the balloon was up: the panel showed %dx%d at %d,%d, %.3f from the "
              "program's picture; status %s, tool tip %r, attention icon %r"
              % (shown[2], shown[3], shown[0], shown[1], difference, status, str(tip[2]),
                 attention), flush=True)
        if difference > SAME_PICTURE:
            fail("the panel's icon is not the program's picture (%.3f)" % difference)
        if status != "Active" or str(tip[2]) != "Radio Zorvi 96,8 FM" or attention:
            fail("the item changed while the balloon is up")
        # The balloon's picture stands in a square at its left, on the balloon's colour.
        bx, by, bw, bh = balloon_box
        square = crop(screen, (bx + 6, by + 6, bh - 12, bh - 12), "balloon-square")
        box = content_box(square, gray_rows(square)[2][2])
        balloon_difference = icon_at(square, box, icon_file, work, "balloon") if box else 1.0
        note = parse_notify(notify_calls(monitor_log)[0])
        with open(os.path.join(env["XDG_CACHE_HOME"], "xfce4", "notifyd", "log"),
                  encoding="utf-8", errors="replace") as f:
            logged = f.read()
        print("balloon %dx%d at %d,%d; its picture %s, %.3f from the program's; Notify %s"
              % (bw, bh, bx, by, box, balloon_difference, note), flush=True)
        if not up or withdrawn:
            fail("the balloon went while the window was hidden (CloseNotification %s)"
                 % withdrawn)
        if balloon_difference > SAME_PICTURE:
            fail("the balloon's picture is not the program's (%.3f)" % balloon_difference)
        # The single click named is the panel's: the watcher is its, and no GNOME Shell runs.
        watcher_pid = int(daemon.GetConnectionUnixProcessID(daemon.GetNameOwner(WATCHER)))
        with open("/proc/%d/comm" % watcher_pid) as f:
            watcher_process = f.read().strip()
        print("the watcher's owner: %s; org.gnome.Shell owned: %s"
              % (watcher_process, bool(daemon.NameHasOwner("org.gnome.Shell"))), flush=True)
        if "panel" not in watcher_process or daemon.NameHasOwner("org.gnome.Shell"):
            fail("the watcher is %s's" % watcher_process)
        for line in ("summary=" + TITLE, "body=" + TEXT, "app_icon=file://" + icon_file):
            if line not in logged:
                fail("xfce4-notifyd logged no %r:\n%s" % (line, logged))
        if note["urgency"] != 1 or note["icon"] != "file://" + icon_file:
            fail("Notify %s" % note)
        # Withdrawn by the program, not expired (reason 1).
        if len(close_calls(monitor_log)) != 1 or closed != [(close_calls(monitor_log)[0], 3)]:
            fail("CloseNotification calls %s, NotificationClosed (id, reason) %s"
                 % (close_calls(monitor_log), closed))
        wait_for(lambda: not watcher_property("RegisteredStatusNotifierItems"), 10,
                 "the item to go")

        # --- the menu the panel draws --------------------------------------------------------
        def choose(row, expected_rows=4):
            """Right click on the icon, then a click on the `row`th entry of the menu."""
            run(["xdotool", "mousemove", str(icon_x), str(icon_y), "click", "3"], env)
            menu = wait_for(lambda: visible_windows(env, kind="POPUP_MENU"), 10,
                            "the panel's menu")[0]
            # Off the icon, whose tool tip would otherwise come up over the menu.
            run(["xdotool", "mousemove", str(px + pw - 10), str(icon_y)], env)
            mx, my, mw, mh = window_geometry(menu, env)

            def rows():
                # Mapped a moment before it is drawn on a busy machine.
                shot = screenshot(os.path.join(work, "menu.png"), env, (mx, my, mw, mh))
                return text_rows(shot)
            found = poll(lambda: (lambda r: r if len(r) == expected_rows else None)(rows()), 10,
                         interval=0.2)
            if not found:
                fail("the menu shows %s, expected %d entries" % (rows(), expected_rows))
            first, last = found[row - 1]
            x, y = mx + mw // 2, my + (first + last) // 2
            # Clicked once the menu has taken the pointer's arrival (it lights the entry up): a
            # click that comes before it is lost on a busy machine.
            background = gray_rows(os.path.join(work, "menu.png"))[y - my][8]
            run(["xdotool", "mousemove", str(x), str(y)], env)
            wait_for(lambda: abs(gray_rows(screenshot(
                os.path.join(work, "entry.png"), env, (mx + 8, y, 1, 1)))[0][0] - background) > 40,
                10, "the entry under the pointer to light up", interval=0.1)
            run(["xdotool", "click", "1"], env)
            wait_for(lambda: not visible_windows(env, kind="POPUP_MENU"), 10,
                     "the menu to close")

        minimise()
        choose(2)  # Odtwarzaj
        wait_for(lambda: left_440(sink) > 0.05, 45, "440 Hz at the sink after the menu's play")
        time.sleep(1.5)  # the volume timer has set the slider's volume
        playing = left_440(sink)
        choose(3)  # Wycisz dźwięk
        wait_for(lambda: left_440(sink) < 0.005, 10, "silence after the menu's mute")
        choose(3)  # Włącz dźwięk
        wait_for(lambda: left_440(sink) > 0.5 * playing, 10, "the sound back after unmute")
        print("menu: play %.3f, mute silent, unmute %.3f" % (playing, left_440(sink)),
              flush=True)
        choose(2)  # Zatrzymaj odtwarzanie
        wait_for(lambda: run(["playerctl", "-p", "radiozorvi", "status"], env) == "Stopped", 10,
                 "the player to stop")
        if map_state(window, env) != "IsUnMapped":
            fail("a playback entry showed the window")
        choose(1)  # Przywróć okno
        wait_for(lambda: map_state(window, env) == "IsViewable", 10, "the window to map")
        wait_for(lambda: not balloons(), 5, "the balloon to go after the menu's restore")
        print("menu: stop (player Stopped), restore (window back, balloon gone)", flush=True)

        minimise()
        choose(4)  # Zakończ
        try:
            program.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("the menu's quit did not end the program")
        if program.returncode != 0:
            fail("exit code %d" % program.returncode)
        wait_for(lambda: not balloons(), 5, "the balloon to go with the program")
        print("menu: quit, exit code 0, no balloon left", flush=True)
        print("PASS", flush=True)
    finally:
        session.close()


if __name__ == "__main__":
    main()
