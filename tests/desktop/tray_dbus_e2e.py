#!/usr/bin/python3
"""The real player with a notification area served over D-Bus (sni_watcher.py as the
StatusNotifierWatcher and its host) and a real notification service (dunst), on a display and
session bus of the test's own, with openbox, the local station and the null sink.

The icon's menu, driven over DBusMenu as a panel drives it: its entries and their texts, play,
mute, unmute and stop as the sink hears them, restore, and quit while the window is hidden. The
balloon: what the program sends to the notification service (its icon, normal urgency, the texts
and the display time, the number of the one it replaces), that the service shows one at a time
and takes it away when the window comes back, and that the icon keeps its picture, status and
tool tip meanwhile. Every wait is bounded; everything started here is stopped on the way out.
"""
import os
import subprocess
import sys
import time

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zorvi_testing import (DIAGNOSTICS, Session, close_calls, fail,  # noqa: E402
                           goertzel, last_frames, main_window, map_state, menu_entries,
                           notify_calls, parse_notify, program_arguments, record_sink,
                           require_env, run, use_private_sink, wait_for)

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
TITLE = "Przywracanie okna."
TEXT = "Kliknij ikonę w zasobniku systemowym, aby przywrócić okno."
APP_ID = "pl.zorvi.RadioZorvi"


def left_440(path):
    channels = last_frames(path, 0.5)
    return goertzel(channels[0], 440) if channels else 0.0


def bus_connections(daemon, pid):
    """The session bus's connections of process `pid`, as the bus daemon knows them."""
    count = 0
    for name in daemon.ListNames():
        if not str(name).startswith(":"):
            continue
        try:
            count += int(daemon.GetConnectionUnixProcessID(name)) == pid
        except dbus.DBusException:  # gone meanwhile
            pass
    return count


def main():
    a = program_arguments()
    require_env("PULSE_SERVER")
    use_private_sink()

    session = Session()
    start, work, env = session.start, session.work, session.env
    try:
        session.start_window_manager()
        control = session.start_notification_area("--no-notifications")
        bus = dbus.bus.BusConnection(session.bus)

        # The notification service, with a configuration of its own (none of the machine's).
        dunst_log = os.path.join(work, "dunst.log")
        DIAGNOSTICS.append(dunst_log)
        config = os.path.join(work, "dunstrc")
        with open(config, "w") as f:
            f.write("[global]\n    monitor = 0\n    follow = none\n")
        start(["dunst", "-config", config], env=env, stdout=open(dunst_log, "w"),
              stderr=subprocess.STDOUT)
        daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                                "org.freedesktop.DBus")
        wait_for(lambda: daemon.NameHasOwner("org.freedesktop.Notifications"), 10, "dunst")

        def displayed():
            return int(run(["dunstctl", "count", "displayed"], env) or -1)

        monitor_log = session.start_monitor(
            os.path.join(work, "monitor.txt"),
            "type='method_call',interface='org.freedesktop.Notifications'")
        errors_path = os.path.join(work, "stderr.txt")
        program = session.start_with_station([a.program], env, errors_path)
        window = wait_for(lambda: main_window(program.pid, env), 30, "the main window")
        sink = os.path.join(work, "sink.raw")
        record_sink(sink, session)

        def minimise():
            before = len(notify_calls(monitor_log))
            run(["xdotool", "windowminimize", window], env)
            wait_for(lambda: map_state(window, env) == "IsUnMapped", 10, "the window to unmap")
            items = wait_for(lambda: list(control.Items()), 10, "the item to register")
            call = wait_for(lambda: notify_calls(monitor_log)[before:], 10, "a Notify")
            if len(call) != 1:
                fail("%d Notify calls for one minimise" % len(call))
            wait_for(lambda: displayed() == 1, 10, "dunst to show the notification")
            service, _, path = str(items[0]).partition("/")
            return service, "/" + (path or "StatusNotifierItem"), parse_notify(call[0])

        # Qt gives the icon a bus connection of its own while it is shown; before the first
        # minimise there is no icon to have one.
        connections_at_start = bus_connections(daemon, program.pid)

        # --- the balloon ---------------------------------------------------------------------
        service, path, note = minimise()
        print("minimised: item %s%s; Notify %s" % (service, path, note), flush=True)
        icon = os.path.realpath(os.path.join(os.path.dirname(a.program), "..", "share", "icons",
                                             "hicolor", "256x256", "apps", APP_ID + ".png"))
        expected = {"app": "Radio Zorvi 96,8 FM", "replaces": 0, "icon": "file://" + icon,
                    "summary": TITLE, "body": TEXT, "urgency": 1, "entry": APP_ID,
                    "timeout": 10000}
        if note != expected or not os.path.isfile(icon):
            fail("Notify %s, expected %s" % (note, expected))
        item = bus.get_object(service, path)
        props = dbus.Interface(item, dbus.PROPERTIES_IFACE)
        # While the notification is up the icon stays as it is: no attention request, the
        # program's picture, its own tool tip.
        time.sleep(1.0)
        status = str(props.Get(ITEM, "Status"))
        tip = props.Get(ITEM, "ToolTip")
        pixmaps = props.Get(ITEM, "IconPixmap")
        attention = str(props.Get(ITEM, "AttentionIconName"))
        print("item while notified: status %s, tool tip %r, %d icon sizes, attention icon %r"
              % (status, str(tip[2]), len(pixmaps), attention), flush=True)
        if status != "Active" or str(tip[2]) != "Radio Zorvi 96,8 FM" or not pixmaps or \
                attention:
            fail("the icon changed while the notification is up")

        # --- the menu ------------------------------------------------------------------------
        menu_path = str(props.Get(ITEM, "Menu"))
        menu = dbus.Interface(bus.get_object(service, menu_path), MENU)

        def entries():
            return menu_entries(menu)

        def click(label):
            number = entries().get(label)
            if number is None:
                fail("no entry %r in %s" % (label, entries()))
            menu.Event(dbus.Int32(number), "clicked", dbus.Int32(0, variant_level=1),
                       dbus.UInt32(0))

        labels = [label for label in entries() if label != "-"]
        print("menu at %s: %s" % (menu_path, labels), flush=True)
        if labels != ["Przywróć okno", "Odtwarzaj", "Wycisz dźwięk", "Zakończ"]:
            fail("menu entries %s" % labels)

        click("Odtwarzaj")
        wait_for(lambda: left_440(sink) > 0.05, 45, "440 Hz at the sink after the menu's play")
        wait_for(lambda: "Zatrzymaj odtwarzanie" in entries(), 10, "the entry to read stop")
        time.sleep(1.5)  # the volume timer has set the slider's volume
        playing = left_440(sink)
        click("Wycisz dźwięk")
        wait_for(lambda: left_440(sink) < 0.005, 10, "silence after the menu's mute")
        wait_for(lambda: "Włącz dźwięk" in entries(), 10, "the entry to read unmute")
        click("Włącz dźwięk")
        wait_for(lambda: left_440(sink) > 0.5 * playing, 10, "the sound back after unmute")
        wait_for(lambda: "Wycisz dźwięk" in entries(), 10, "the entry to read mute")
        print("menu: play %.3f, mute silent, unmute %.3f" % (playing, left_440(sink)),
              flush=True)
        click("Zatrzymaj odtwarzanie")
        wait_for(lambda: run(["playerctl", "-p", "radiozorvi", "status"], env) == "Stopped", 10,
                 "the player to stop")
        # A new recording: an idle sink may deliver nothing at all, or silence.
        after_stop = os.path.join(work, "after-stop.raw")
        recorder = record_sink(after_stop, session)
        time.sleep(1.5)
        recorder.terminate()
        recorder.wait(timeout=5)
        if left_440(after_stop) > 0.005:
            fail("still heard after the menu's stop: %.3f" % left_440(after_stop))
        wait_for(lambda: "Odtwarzaj" in entries(), 10, "the entry to read play")
        if map_state(window, env) != "IsUnMapped":
            fail("a playback entry showed the window")
        print("menu: stop silent; the window stayed hidden", flush=True)

        # Restore: the window back, the icon gone, the notification withdrawn.
        click("Przywróć okno")
        wait_for(lambda: map_state(window, env) == "IsViewable", 10, "the window to map")
        wait_for(lambda: not list(control.Items()), 10, "the item to go")
        wait_for(lambda: displayed() == 0, 10, "the notification to be withdrawn")
        closed = close_calls(monitor_log)
        print("restored from the menu: CloseNotification %s, dunst shows %d"
              % (closed, displayed()), flush=True)
        if len(closed) != 1:
            fail("CloseNotification calls %s" % closed)
        first = closed[0]
        connections = bus_connections(daemon, program.pid)
        print("bus connections of the program: %d at the start, %d restored"
              % (connections_at_start, connections), flush=True)
        if connections != connections_at_start:
            fail("the program has %d bus connections restored, %d at the start"
                 % (connections, connections_at_start))

        # The next balloon replaces the last one; the host's activation withdraws it too.
        _, _, note = minimise()
        print("minimised again: Notify replaces %d" % note["replaces"], flush=True)
        if note["replaces"] != first:
            fail("the second Notify replaces %d, expected %d" % (note["replaces"], first))
        service, path = str(list(control.Items())[0]).partition("/")[::2]
        dbus.Interface(bus.get_object(service, "/" + (path or "StatusNotifierItem")),
                       ITEM).Activate(0, 0)
        wait_for(lambda: map_state(window, env) == "IsViewable", 10, "the window to map")
        wait_for(lambda: displayed() == 0, 10, "the notification to be withdrawn")
        if len(close_calls(monitor_log)) != 2:
            fail("CloseNotification calls %s" % close_calls(monitor_log))

        # Quit from the menu while the window is hidden ends the program.
        service, path, _ = minimise()
        menu = dbus.Interface(bus.get_object(service, str(dbus.Interface(
            bus.get_object(service, path), dbus.PROPERTIES_IFACE).Get(ITEM, "Menu"))), MENU)
        click("Zakończ")
        try:
            program.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("the menu's quit did not end the program")
        if program.returncode != 0:
            fail("exit code %d" % program.returncode)
        # The notification goes with the program (withdrawn, not left to time out).
        if len(close_calls(monitor_log)) != 3:
            fail("CloseNotification calls at the end %s" % close_calls(monitor_log))
        wait_for(lambda: displayed() == 0, 10, "the notification to go with the program")
        print("quit from the menu: exit code 0, no notification left", flush=True)
        print("PASS", flush=True)
    finally:
        session.close()


if __name__ == "__main__":
    main()
