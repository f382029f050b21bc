#!/usr/bin/python3
"""The real player on a desktop the test builds itself: its own Xvfb with the
openbox window manager, its own session bus with a D-Bus notification area
(sni_watcher.py), the local station and the null sink of the environment.

Drives the media-player interface with playerctl (play, status, metadata,
volume, stop), minimises the window through the window manager, activates the
notification-area item as a host would, brings the window back with Raise,
checks the PropertiesChanged signals on the bus and ends the program with Quit.
Every wait is bounded; everything started here is stopped on the way out.
"""
import os
import re
import subprocess
import sys
import time

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zorvi_testing import (FIXTURES, Session, fail, goertzel, last_frames,  # noqa: E402
                           main_window, program_arguments, record_sink, require_env, run,
                           use_private_sink, wait_for)

PLAYER = "radiozorvi"
TITLES = ["Artysta Pierwszy - Piosenka A", "Zespół Drugi - Piosenka B - wersja radiowa"]
SINGLE_CLICK = "Kliknij ikonę w zasobniku systemowym, aby przywrócić okno."


def left_440(path):
    """Amplitude of 440 Hz in the left channel over the last half second."""
    channels = last_frames(path, 0.5)
    return goertzel(channels[0], 440) if channels else None


def geometry(window, env):
    info = run(["xwininfo", "-id", window], env)
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    state = re.search(r"Map State:\s+(\w+)", info).group(1)
    return x, y, state


def main():
    a = program_arguments()
    require_env("PULSE_SERVER")
    use_private_sink()

    # A display and bus of our own: the window manager must not reach other tests.
    session = Session()
    start, work, env = session.start, session.work, session.env
    bus_address = session.bus
    try:
        session.start_window_manager()
        control = session.start_notification_area()
        bus = dbus.bus.BusConnection(bus_address)

        station = session.start_station(
            "--max-run-seconds", "300",
            "--audio", "1=" + os.path.join(FIXTURES, "stereo-440l-660r.mp3"),
            "--titles", "1=" + "|".join(TITLES), "--title-interval", "3")
        env["ZORVI_STATION_HOST"] = station.host_port

        # Every PropertiesChanged the player sends, as the bus delivers it.
        monitor_log = open(os.path.join(work, "monitor.txt"), "w")
        start(["dbus-monitor", "--address", bus_address,
               "type='signal',interface='org.freedesktop.DBus.Properties',"
               "member='PropertiesChanged',path='/org/mpris/MediaPlayer2'"],
              stdout=monitor_log, stderr=subprocess.DEVNULL)
        errors = open(os.path.join(work, "stderr.txt"), "w+")
        program = start([a.program], env=env, stdout=subprocess.DEVNULL, stderr=errors)
        window = wait_for(lambda: main_window(program.pid, env), 30, "the main window")
        players = wait_for(lambda: PLAYER in run(["playerctl", "-l"], env).split() and
                           run(["playerctl", "-l"], env), 20, "playerctl -l to list the player")
        print("playerctl -l: " + " ".join(players.split()), flush=True)

        def ctl(*args):
            return run(["playerctl", "-p", PLAYER] + list(args), env)

        if ctl("status") != "Stopped":
            fail("status before Play: " + ctl("status"))
        # Stopped, the media card shows the station and its picture: the build tree's copy of
        # the icon, in the place the package installs it relative to the program.
        art = ctl("metadata", "mpris:artUrl")
        icon = os.path.realpath(os.path.join(os.path.dirname(a.program), "..", "share", "icons",
                                             "hicolor", "256x256", "apps",
                                             "pl.zorvi.RadioZorvi.png"))
        print("stopped: title %r, artUrl %s" % (ctl("metadata", "title"), art), flush=True)
        if ctl("metadata", "title") != "Radio Zorvi 96,8 FM":
            fail("title while stopped: %r" % ctl("metadata", "title"))
        if not art.startswith("file://") or os.path.realpath(art[7:]) != icon or \
                not os.path.isfile(icon):
            fail("artUrl %r, expected the file %s" % (art, icon))
        sink = os.path.join(work, "sink.raw")
        record_sink(sink, session)
        ctl("play")
        wait_for(lambda: (left_440(sink) or 0) > 0.05, 45, "440 Hz at the sink after play")
        print("play: status %s, left 440 Hz %.3f" % (ctl("status"), left_440(sink)), flush=True)
        if ctl("status") != "Playing":
            fail("status while playing: " + ctl("status"))
        first = wait_for(lambda: ctl("metadata", "title"), 20, "a title in the metadata")
        changed = wait_for(lambda: (ctl("metadata", "title") not in ("", first)) and
                           ctl("metadata", "title"), 20, "the title to change")
        artist = ctl("metadata", "artist")
        album = ctl("metadata", "album")
        trackid = ctl("metadata", "mpris:trackid").strip("'")
        print("after the title change: title %r, artist %r, album %r, trackid %s, artUrl %s"
              % (changed, artist, album, trackid, ctl("metadata", "mpris:artUrl")), flush=True)
        expected = {t.split(" - ", 1)[1]: t.split(" - ", 1)[0] for t in TITLES}
        if expected.get(changed) != artist:
            fail("title and artist do not match a song: %r / %r" % (changed, artist))
        if trackid != "/pl/zorvi/RadioZorvi/stream/1":
            fail("trackid " + trackid)
        if ctl("metadata", "mpris:artUrl") != art:
            fail("artUrl while playing: " + ctl("metadata", "mpris:artUrl"))

        def volume_read(expected):
            try:
                return abs(float(ctl("volume")) - expected) < 1e-9 and ctl("volume")
            except ValueError:
                return None

        def settled_tone():
            time.sleep(1.5)  # the new volume in what the recorder has written
            return sorted(left_440(sink) for _ in range(3) if not time.sleep(0.3))[1]

        heard = {}
        for setting in ("1.0", "0.3"):
            ctl("volume", setting)
            wait_for(lambda: volume_read(float(setting)), 10, "Volume to read " + setting)
            heard[setting] = settled_tone()
        print("volume 1.0: left 440 Hz %.3f; volume %s: %.3f (ratio %.2f)"
              % (heard["1.0"], ctl("volume"), heard["0.3"], heard["0.3"] / heard["1.0"]),
              flush=True)
        if not 0.2 < heard["0.3"] / heard["1.0"] < 0.4:
            fail("the sink does not follow the slider to 30 %")

        # Minimise through the window manager: hidden, the item registered.
        x, y, _ = geometry(window, env)
        run(["xdotool", "windowminimize", window], env)
        wait_for(lambda: geometry(window, env)[2] == "IsUnMapped", 10, "the window to unmap")
        items = wait_for(lambda: list(control.Items()), 10, "the item to register")
        service, _, path = str(items[0]).partition("/")
        item = bus.get_object(service, "/" + (path or "StatusNotifierItem"))
        props = dbus.Interface(item, dbus.PROPERTIES_IFACE)
        # While the balloon asks for attention (its 10 s), Qt shows its title there.
        def tool_tip():
            tip = props.Get("org.kde.StatusNotifierItem", "ToolTip")
            return str(tip[2]).startswith("Radio Zorvi") and "\n".join(
                t for t in (str(tip[2]), str(tip[3])) if t)
        tip_text = wait_for(tool_tip, 20, "the item's tool tip")
        notes = [str(n) for n in control.Notes()]
        print("minimised: unmapped; item %s; tool tip %r; balloon %r"
              % (items[0], tip_text, notes[-1] if notes else None), flush=True)
        if tip_text.split("\n")[0] != "Radio Zorvi 96,8 FM" or \
                tip_text.split("\n")[1:] not in ([t] for t in TITLES):
            fail("tool tip %r" % tip_text)
        if not notes or notes[-1] != "Przywracanie okna.\n" + SINGLE_CLICK:
            fail("balloon %r" % notes)

        dbus.Interface(item, "org.kde.StatusNotifierItem").Activate(0, 0)
        wait_for(lambda: geometry(window, env)[2] == "IsViewable", 10, "the window to map")
        nx, ny, _ = geometry(window, env)
        wm_state = run(["xprop", "-id", window, "WM_STATE"], env)
        wait_for(lambda: not list(control.Items()), 10, "the item to go")
        print("activated: mapped at %d,%d (was %d,%d), %s" % (nx, ny, x, y,
                                                              wm_state.splitlines()[1].strip()),
              flush=True)
        if (nx, ny) != (x, y) or "Normal" not in wm_state:
            fail("not back in its place in the normal state")

        ctl("stop")
        wait_for(lambda: ctl("status") == "Stopped", 10, "status Stopped")
        # A new recording: an idle sink may deliver nothing at all, or silence.
        after_stop = os.path.join(work, "after-stop.raw")
        recorder = record_sink(after_stop, session)
        time.sleep(1.5)
        recorder.terminate()
        recorder.wait(timeout=5)
        if (left_440(after_stop) or 0) > 0.005:
            fail("still heard after stop: %.3f" % left_440(after_stop))
        if ctl("metadata", "title") != "Radio Zorvi 96,8 FM":
            fail("title after stop: %r" % ctl("metadata", "title"))
        print("stop: status Stopped, sink silent", flush=True)

        # Raise brings the window back from the notification area too.
        run(["xdotool", "windowminimize", window], env)
        wait_for(lambda: geometry(window, env)[2] == "IsUnMapped", 10, "the window to unmap")
        wait_for(lambda: list(control.Items()), 10, "the item to register")
        root = dbus.Interface(bus.get_object("org.mpris.MediaPlayer2." + PLAYER,
                                             "/org/mpris/MediaPlayer2"),
                              "org.mpris.MediaPlayer2")
        root.Raise()
        wait_for(lambda: geometry(window, env)[2] == "IsViewable", 10, "Raise to map the window")
        wait_for(lambda: not list(control.Items()), 10, "the item to go after Raise")
        print("raise: mapped at %d,%d, item gone" % geometry(window, env)[:2], flush=True)

        signals = [block for block in open(monitor_log.name).read().split("\nsignal ")
                   if "PropertiesChanged" in block]
        volume_signals = [b for b in signals if re.search(r'string "Volume"\s+variant\s+'
                                                          r'double 0\.3\b', b)]
        stopped_signals = [b for b in signals if re.search(r'string "PlaybackStatus"\s+variant'
                                                           r'\s+string "Stopped"', b)]
        title_signals = [b for b in signals if 'string "xesam:title"' in b]
        print("PropertiesChanged: %d signals; Volume 0.3 in %d, Stopped in %d, a title in %d"
              % (len(signals), len(volume_signals), len(stopped_signals), len(title_signals)),
              flush=True)
        if len(volume_signals) != 1 or len(stopped_signals) != 1 or len(title_signals) < 2:
            fail("PropertiesChanged signals:\n" + "\n".join(signals))
        if any(b.count('string "Volume"') > 1 or b.count('string "Metadata"') > 1
               for b in signals):
            fail("a property twice in one signal")

        root.Quit()
        try:
            program.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("Quit did not end the program")
        errors.seek(0)
        if program.returncode != 0:
            fail("exit code %d\n%s" % (program.returncode, errors.read()))
        print("quit: exit code 0", flush=True)
        print("PASS", flush=True)
    finally:
        session.close()


if __name__ == "__main__":
    main()
