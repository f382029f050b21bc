#!/usr/bin/python3
"""The real player in a real GNOME Shell 43 with the AppIndicator extension, as an X11 session on
an Xvfb of the test's own (--host x11) or as a headless Wayland session with its XWayland
(--host wayland); a session bus, a stand-in system bus (for the shell's logind questions), XDG
folders and settings of the test's own, the local station and the null sink.

One shell start serves every check of its host: the shell's window tracker names the window
"Radio Zorvi 96,8 FM" and the top bar shows that name and the program's picture (a Wayland
client, started with QT_QPA_PLATFORM=wayland, the name); minimising hides the window and
registers the item with the shell's watcher, and on X11 the top bar shows the program's picture;
the balloon reaches the shell with normal urgency, naming the double click that restores there
(on X11 one click opens the icon's menu and leaves the window hidden), and, on X11, shows as a
banner with the program's picture (on headless Wayland, with no input to end the user's idleness, the shell
keeps its own start-up banner up, so the balloon's is not looked for); bringing the window back
(on X11 a double click on the icon, on Wayland the item's Activate, and the menu's restore
entry) withdraws it; the next one replaces it.

Each entry of the icon's menu does its work: play and unmute heard at the null sink, mute and
stop silent (and the player Stopped), the window left hidden meanwhile, restore, and quit (the
program ends with 0 and its balloon is withdrawn). On X11 the right click and the entries'
clicks are the mouse's, in the menu the shell draws; headless Wayland has no input device, so
there the test makes the DBusMenu calls the shell makes on such a click (the menu opened, the
entry clicked, the menu closed). On X11 the shell's message list, opened with a click on the
clock, shows no entry of the program after three minimise/restore cycles and exactly one while
the window is hidden again. Every wait is bounded; everything started here is stopped on the
way out.
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import time

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zorvi_testing import (DIAGNOSTICS, Session, close_calls,  # noqa: E402
                           closed_signals, content_box, exited, fail, goertzel, gray_rows,
                           icon_at, image_difference, last_frames, main_window, map_state,
                           menu_entries, notify_calls, parse_notify, poll, record_sink,
                           require_env, run, screenshot, text_rows, trimmed_box,
                           unix_socket_accepts, use_private_sink, wait_for)

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
APP_ID = "pl.zorvi.RadioZorvi"
NAME = "Radio Zorvi 96,8 FM"
TITLE = "Przywracanie okna."
# The extension opens the icon's menu on one click and activates the item on two.
TEXT = "Kliknij dwukrotnie ikonę w zasobniku systemowym, aby przywrócić okno."
EXTENSION = "ubuntu-appindicators@ubuntu.com"
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
# The top bar's application menu as an uninstalled run should show it: the program's icon and
# "Radio Zorvi 96,8 FM" (x 110-430, y 0-31 of a 1280x800 screen, the same on X11 and Wayland).
# The same picture differs by nothing.
TOP_BAR_MENU = (110, 0, 320, 32)
SAME_TOP_BAR = 0.05
TOP_BAR_NAME_FROM = 40  # where the name starts, right of the icon
# Where a banner shows its picture: at the left of a 500-pixel box centred at the top.
BANNER_ICON = (398, 44, 56, 62)
SAME_PICTURE = 0.2  # zorvi_testing.icon_at
SMALLEST_ICON = 10  # the top bar's icons are 16 pixels high, its placeholder's dots 4
# The clock, in the middle of the top bar: a click opens the message list, whose entries show
# the picture of their application down this strip at its left.
CLOCK = (640, 16)
MESSAGE_ICONS = (300, 40, 52, 600)
MEDIA_CARD_PICTURE = 40  # its height; a notification's is 30
MESSAGE_PICTURE = 24  # the least height of either

# Anyone may own and call anything: the shell asks logind and others on it, and gets no
# answer but an error, as on a machine without them.
SYSTEM_BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="*"/>
    <allow receive_type="*"/>
  </policy>
</busconfig>
"""


def left_440(path):
    channels = last_frames(path, 0.5)
    return goertzel(channels[0], 440) if channels else 0.0


def data_dirs_without_program(work):
    """The machine's XDG data folders as seen through folders of links in `work`, leaving out
    any installed desktop entry of the program: a package test elsewhere on the machine may have
    it installed meanwhile, and the shell would then name the window by it."""
    mirrors = []
    for number, folder in enumerate(
            (os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share").split(":")):
        if not os.path.isdir(folder):
            continue
        mirror = os.path.join(work, "data-dir-%d" % number)
        os.mkdir(mirror)
        for name in os.listdir(folder):
            if name != "applications":
                os.symlink(os.path.join(folder, name), os.path.join(mirror, name))
        applications = os.path.join(folder, "applications")
        if os.path.isdir(applications):
            os.mkdir(os.path.join(mirror, "applications"))
            for name in os.listdir(applications):
                if not name.startswith(APP_ID):
                    os.symlink(os.path.join(applications, name),
                               os.path.join(mirror, "applications", name))
        mirrors.append(mirror)
    return ":".join(mirrors)


def check_top_bar(shell_picture, work, name_only=False):
    """The top bar's application menu as expected (its name only, with `name_only`)."""
    x, y, w, h = TOP_BAR_MENU
    skip = TOP_BAR_NAME_FROM if name_only else 0
    expected = os.path.join(DATA, "gnome-top-bar-menu.png")
    if name_only:
        expected = os.path.join(work, "top-bar-name-expected.png")
        subprocess.run(["convert", os.path.join(DATA, "gnome-top-bar-menu.png"), "-crop",
                        "%dx%d+%d+0" % (w - skip, h, skip), "+repage", expected], check=True,
                       timeout=30)

    def difference():
        shot = shell_picture("top-bar", (x + skip, y, w - skip, h))
        return image_difference(shot, expected)
    # The menu's name fades in.
    matched = poll(lambda: (lambda d: [d] if d <= SAME_TOP_BAR else None)(difference()), 10,
                   interval=0.3)
    found = matched[0] if matched else difference()
    print("the top bar's application menu%s: %.3f from the expected picture"
          % (" (its name)" if name_only else "", found), flush=True)
    if found > SAME_TOP_BAR:
        fail("the top bar's application menu is not the expected one (%s)"
             % os.path.join(work, "top-bar.png"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--host", choices=("x11", "wayland"), required=True)
    a = parser.parse_args()
    require_env("PULSE_SERVER")
    use_private_sink()

    session = Session(screen="1280x800x24", private_xdg=True)
    start, work, env = session.start, session.work, session.env
    try:
        env["XDG_DATA_DIRS"] = data_dirs_without_program(work)
        system_bus = os.path.join(work, "system_bus")
        with open(os.path.join(work, "system.conf"), "w") as f:
            f.write(SYSTEM_BUS % system_bus)
        start(["dbus-daemon", "--config-file=" + os.path.join(work, "system.conf"), "--nofork"],
              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: unix_socket_accepts(system_bus), 10, "the stand-in system bus")
        env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + system_bus
        subprocess.run(["gsettings", "set", "org.gnome.shell", "enabled-extensions",
                        "['%s']" % EXTENSION], env=env, check=True, timeout=30)

        shell_log = os.path.join(work, "gnome-shell.log")
        DIAGNOSTICS.append(shell_log)
        if a.host == "x11":
            command = ["gnome-shell", "--x11", "--replace", "--sm-disable"]
        else:
            command = ["gnome-shell", "--headless", "--wayland", "--wayland-display",
                       "wayland-zorvi", "--virtual-monitor", "1280x800", "--sm-disable"]
        started = time.monotonic()
        start(command, env=env, stdout=open(shell_log, "w"), stderr=subprocess.STDOUT)
        bus = dbus.bus.BusConnection(session.bus)
        daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                                "org.freedesktop.DBus")

        def watcher_property(name):
            if not daemon.NameHasOwner(WATCHER):
                return None
            return bus.get_object(WATCHER, "/StatusNotifierWatcher").Get(
                WATCHER, name, dbus_interface=dbus.PROPERTIES_IFACE)

        def shell_said(pattern):
            with open(shell_log, errors="replace") as f:
                return re.search(pattern, f.read())

        wait_for(lambda: shell_said("GNOME Shell started at"), 90, "GNOME Shell to start")
        wait_for(lambda: watcher_property("IsStatusNotifierHostRegistered"), 30,
                 "the AppIndicator extension")
        shell = bus.get_object("org.gnome.Shell", "/org/gnome/Shell")
        print("GNOME Shell (%s) with the AppIndicator extension up after %.1f s"
              % (a.host, time.monotonic() - started), flush=True)

        # The shell lets these names' owners take pictures of the screen and list its windows,
        # as it lets the screenshot tool and the desktop portal.
        bus.request_name("org.gnome.Screenshot")
        bus.request_name("org.freedesktop.impl.portal.desktop.gnome")
        introspect = dbus.Interface(bus.get_object("org.gnome.Shell.Introspect",
                                                   "/org/gnome/Shell/Introspect"),
                                    "org.gnome.Shell.Introspect")
        shell_screenshot = dbus.Interface(bus.get_object("org.gnome.Shell.Screenshot",
                                                         "/org/gnome/Shell/Screenshot"),
                                          "org.gnome.Shell.Screenshot")

        def shell_picture(name, crop=None):
            """What the shell shows (the `crop` (x, y, width, height) of it), as a PNG."""
            path = os.path.join(work, name + ".png")
            if a.host == "x11":
                return screenshot(path, env, crop)
            ok, _ = shell_screenshot.Screenshot(False, False, path)
            if not ok:
                fail("the shell took no screenshot")
            if crop:
                x, y, w, h = crop
                subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                                "+repage", path], check=True, timeout=30)
            return path

        def overview():
            return shell.Get("org.gnome.Shell", "OverviewActive",
                             dbus_interface=dbus.PROPERTIES_IFACE)

        # The shell opens the overview after start-up; Escape leaves it (on Wayland, with no
        # input device here, the shell's own property).
        wait_for(overview, 20, "the overview to open")
        if a.host == "x11":
            program_env = dict(env)
            display_env = env

            def leave_overview():
                run(["xdotool", "key", "Escape"], env)
                return not overview()
            wait_for(leave_overview, 20, "the overview to close", interval=0.5)
        else:
            shell.Set("org.gnome.Shell", "OverviewActive", False,
                      dbus_interface=dbus.PROPERTIES_IFACE)
            wait_for(lambda: not overview(), 20, "the overview to close")
            def xwayland():
                found = shell_said(r"Using public X11 display (:\d+)")
                auth = glob.glob(os.path.join(session.run_dir, ".mutter-Xwaylandauth.*"))
                return found and auth and (found.group(1), auth[0])
            x_display, x_auth = wait_for(xwayland, 30, "the shell's XWayland")
            # A Wayland session as a desktop's login sets it up.
            program_env = dict(env, WAYLAND_DISPLAY="wayland-zorvi", XDG_SESSION_TYPE="wayland",
                               DISPLAY=x_display, XAUTHORITY=x_auth)
            display_env = program_env

        # The withdrawals the program hears come from the owner of the service's name.
        service_owner = str(daemon.GetNameOwner("org.freedesktop.Notifications"))
        monitor_log = session.start_monitor(
            os.path.join(work, "monitor.txt"),
            "type='method_call',interface='org.freedesktop.Notifications'",
            "type='signal',interface='org.freedesktop.Notifications'")
        program = session.start_with_station([a.program], program_env,
                                             os.path.join(work, "radiozorvi.log"))
        sink = os.path.join(work, "sink.raw")
        record_sink(sink, session)

        def nudge(seconds):
            # A user at the desktop: the shell lets its start-up banners go meanwhile.
            if a.host == "x11":
                nudge.moves += 1
                run(["xdotool", "mousemove", str(600 + nudge.moves % 2 * 20), "500"], env)
            time.sleep(seconds)
        nudge.moves = 0
        window = wait_for(lambda: main_window(program.pid, display_env), 30,
                          "the main window on the shell's X display", pump=nudge, interval=0.2)

        # --- the name and picture the shell gives the window ---------------------------------
        def tracked():
            for properties in introspect.GetWindows().values():
                if str(properties.get("title", "")).startswith("Zorvi 96,8 FM"):
                    return {str(k): str(v) for k, v in properties.items()}
            return None
        seen = wait_for(tracked, 10, "the shell to track the window")
        print("the shell's window: %s" % seen, flush=True)
        # A window of no installed application is named by its class in the top bar.
        if seen["wm-class"] != NAME or not seen["app-id"].startswith("window:"):
            fail("the shell names the window %r (application %s)"
                 % (seen["wm-class"], seen["app-id"]))
        check_top_bar(shell_picture, work)

        # --- minimise into the shell's notification area -------------------------------------
        def minimise():
            before = len(notify_calls(monitor_log))
            icon_centre.seen = None  # a new item, which the extension places anew
            run(["xdotool", "windowminimize", window], display_env)
            wait_for(lambda: map_state(window, display_env) == "IsUnMapped", 10,
                     "the window to unmap")
            def items():
                # The shell's watcher names an item "service@path" (the freedesktop form is
                # "service/path"), and may still list one whose connection has gone.
                found = [re.match(r"([^@/]+)[@]?(/.*)", str(i)).groups()
                         for i in watcher_property("RegisteredStatusNotifierItems")]
                return [i for i in found if daemon.NameHasOwner(i[0])]
            service, path = wait_for(items, 10, "the item to register with the shell's watcher")[0]
            wait_for(lambda: len(notify_calls(monitor_log)) > before, 10, "a Notify")
            return bus.get_object(service, path), parse_notify(notify_calls(monitor_log)[-1])

        def restore(item, note_number, how):
            """The window back from the icon (`how`: "double-click" on it, on Wayland the
            item's Activate, or "menu", its menu's "Przywróć okno"), the balloon withdrawn: the
            `note_number`th withdrawal."""
            if how == "menu":
                choose(item, "Przywróć okno")
            elif a.host == "x11":
                # The extension opens the menu on a click and activates on a double one.
                x, y = icon_centre()
                run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", "2",
                     "--delay", "80", "1"], env)
            else:
                dbus.Interface(item, ITEM).Activate(0, 0)
            wait_for(lambda: map_state(window, display_env) == "IsViewable", 10,
                     "the window to map")
            wait_for(lambda: len(closed_signals(monitor_log, service_owner)) >= note_number, 10,
                     "the shell to withdraw the balloon")
            if a.host == "x11":
                # The icon goes with the item; the extension takes a moment to notice, and a
                # click on the picture it still shows would reach no one.
                wait_for(lambda: not [i for i in top_bar_icons() if i[4] <= SAME_PICTURE], 10,
                         "the program's picture to leave the top bar", interval=0.2)

        def entries(item):
            """The labels of the item's menu as the shell reads them, each with its number (the
            separator as "-")."""
            menu = dbus.Interface(bus.get_object(
                item.bus_name, str(dbus.Interface(item, dbus.PROPERTIES_IFACE).Get(ITEM, "Menu"))),
                MENU)
            return menu, menu_entries(menu)

        def choose(item, label):
            """The menu's entry `label` chosen as a user does: on X11 a right click on the icon,
            then a click on the entry in the menu the shell draws; on headless Wayland, with no
            input device, the calls the shell makes on that click (the menu opened, its entry
            clicked, the menu closed)."""
            wait_for(lambda: label in entries(item)[1], 10, "the menu to offer %r" % label)
            menu, numbers = entries(item)
            labels = [name for name in numbers if name != "-"]
            # On X11 an entry is found by its line: the entries in their order.
            if len(labels) != 4 or labels[0] != "Przywróć okno" or \
                    labels[1] not in ("Odtwarzaj", "Zatrzymaj odtwarzanie") or \
                    labels[2] not in ("Wycisz dźwięk", "Włącz dźwięk") or labels[3] != "Zakończ":
                fail("the menu's entries: %s" % labels)
            if a.host == "wayland":
                menu.Event(dbus.Int32(0), "opened", dbus.Int32(0, variant_level=1),
                           dbus.UInt32(0))
                menu.AboutToShow(dbus.Int32(0))
                menu.Event(dbus.Int32(numbers[label]), "clicked",
                           dbus.Int32(0, variant_level=1), dbus.UInt32(int(time.time())))
                # As the shell, not waiting for an answer: the restore entry takes the icon,
                # and its menu, away.
                menu.Event(dbus.Int32(0), "closed", dbus.Int32(0, variant_level=1),
                           dbus.UInt32(0), ignore_reply=True)
                return
            x, _ = icon_centre()
            run(["xdotool", "mousemove", str(x), "16", "click", "3"], env)
            rows = drawn_menu()
            first, last = rows[labels.index(label)]
            run(["xdotool", "mousemove", str(x), str(menu_area()[1] + (first + last) // 2),
                 "click", "1"], env)
            if label != "Przywróć okno":  # the window comes up there instead
                wait_for(lambda: menu_rows(0) is not None, 10, "the menu to close")

        def menu_area():
            # The shell draws the menu itself, below the icon: a line of text per entry.
            x, _ = icon_centre()
            return (x - 150, 36, 1280 - (x - 150), 220)

        def menu_rows(expected):
            shot = screenshot(os.path.join(work, "menu.png"), env, menu_area())
            rows = text_rows(shot, light=True)
            return rows if len(rows) == expected else None

        def drawn_menu():
            """The lines of the icon's menu once the shell has drawn it. It slides in: its
            lines where they were on the last look too."""
            seen = [None]

            def drawn():
                rows = menu_rows(4)
                settled = rows and rows == seen[0]
                seen[0] = rows
                return settled and rows
            return wait_for(drawn, 10, "the extension's menu with 4 entries", interval=0.1)

        def top_bar_icons():
            """Each icon among the top bar's at its right: its centre, its size and how far it
            is from the program's picture."""
            left = 800
            shot = screenshot(os.path.join(work, "indicators.png"), env, (left, 0, 1280 - left,
                                                                          32))
            rows = gray_rows(shot)
            columns = [x for x in range(len(rows[0])) if any(row[x] > 40 for row in rows)]
            groups = []
            for x in columns:
                if groups and x - groups[-1][-1] <= 3:
                    groups[-1].append(x)
                else:
                    groups.append([x])
            icons = []
            for group in groups:
                lines = [y for y, row in enumerate(rows)
                         if any(row[x] > 40 for x in range(group[0], group[-1] + 1))]
                box = (group[0], lines[0], group[-1] - group[0] + 1, lines[-1] - lines[0] + 1)
                # A dot of the extension's placeholder is no picture to compare.
                small = min(box[2], box[3]) < SMALLEST_ICON
                difference = 1.0 if small else icon_at(shot, box, icon_file, work, "indicator")
                icons.append((left + box[0] + box[2] // 2, box[1] + box[3] // 2, box[2], box[3],
                              round(difference, 3)))
            return icons

        def program_icon():
            """The centre of the program's picture in the top bar once it is there, and there
            once (the extension shows a placeholder "..." while it loads an icon)."""
            ours = [i for i in top_bar_icons() if i[4] <= SAME_PICTURE]
            return ours[0] if len(ours) == 1 else None

        def icon_centre():
            """Where the program's picture is in the top bar, looked for once per minimise."""
            if icon_centre.seen:
                return icon_centre.seen
            found = poll(program_icon, 10, interval=0.3)
            if not found:
                fail("the program's picture is not in the top bar once: %s" % top_bar_icons())
            icon_centre.seen = found[:2]
            print("the top bar's icon: %dx%d at %d,%d, %.3f from the program's picture"
                  % (found[2], found[3], found[0], found[1], found[4]), flush=True)
            return icon_centre.seen
        icon_centre.seen = None

        def message_list_entries():
            """How many entries of the program the shell's message list shows, opened with a
            click on the clock and closed again. Its entries show their application's picture
            down the list's left side, below the media card, whose picture (the program's too)
            is larger."""
            run(["xdotool", "mousemove", str(CLOCK[0]), str(CLOCK[1]), "click", "1"], env)
            # The list slides in: counted once the media card is there, the same twice in a row.
            counts = []

            def counted():
                shot = screenshot(os.path.join(work, "message-list.png"), env, MESSAGE_ICONS)
                counts.append(program_pictures(shot))
                return len(counts) > 1 and counts[-1] == counts[-2] and counts[-1][0] == 1 \
                    and counts[-1]
            settled = poll(counted, 10, interval=0.3)
            run(["xdotool", "key", "Escape"], env)
            if not settled:
                fail("the message list shows no media card of the program: %s (%s)"
                     % (counts[-1:], os.path.join(work, "message-list.png")))
            return settled[1]

        def program_pictures(shot):
            """How many of the program's pictures stand one below another in `shot`: as large
            as a media card's and smaller."""
            rows = gray_rows(shot)
            background = rows[0][0]
            bands = []
            for y, row in enumerate(rows):
                if not any(abs(level - background) > 24 for level in row):
                    continue
                if bands and y - bands[-1][1] <= 2:
                    bands[-1][1] = y
                else:
                    bands.append([y, y])
            large = small = 0
            band = os.path.join(work, "message-band.png")
            for first, last in bands:
                if last - first + 1 < MESSAGE_PICTURE:
                    continue  # a line of text
                subprocess.run(["convert", shot, "-crop", "%dx%d+0+%d" % (
                    len(rows[0]), last - first + 1, first), "+repage", band], check=True,
                    timeout=30)
                box = content_box(band, background)
                if box and icon_at(band, box, icon_file, work, "message") <= SAME_PICTURE:
                    if box[3] >= MEDIA_CARD_PICTURE:
                        large += 1
                    else:
                        small += 1
            return large, small

        def check_banner():
            """A banner with the program's picture at the top of the screen, after any the
            shell shows of its own at start-up (as it does for root). The shell keeps a banner
            up while the user is idle: the pointer moves meanwhile, as a user's would."""
            def banner():
                nudge(0)
                shot = screenshot(os.path.join(work, "banner.png"), env, BANNER_ICON)
                box = trimmed_box(shot)
                difference = icon_at(shot, box, icon_file, work, "banner") if box else 1.0
                return [difference] if difference <= SAME_PICTURE else None
            shown = poll(banner, 20, interval=0.3)
            if not shown:
                fail("no banner with the program's picture (%s)"
                     % os.path.join(work, "banner.png"))
            print("a banner with the program's picture, %.3f from it" % shown[0], flush=True)

        icon_file = os.path.realpath(os.path.join(
            os.path.dirname(a.program), "..", "share", "icons", "hicolor", "256x256", "apps",
            APP_ID + ".png"))
        item, note = minimise()
        print("minimised: item %s, Notify %s" % (item.object_path, note), flush=True)
        if note["urgency"] != 1 or note["replaces"] != 0 or note["icon"] != "file://" + icon_file:
            fail("Notify %s" % note)
        # The program tells the host by the watcher's owner: the shell's own connection.
        watcher_owner = str(daemon.GetNameOwner(WATCHER))
        shell_owner = str(daemon.GetNameOwner("org.gnome.Shell"))
        print("the watcher's owner %s, the shell's %s; the balloon says %r"
              % (watcher_owner, shell_owner, note["body"]), flush=True)
        if watcher_owner != shell_owner or note["summary"] != TITLE or note["body"] != TEXT:
            fail("the balloon names the wrong click: %r" % note["body"])
        if a.host == "x11":
            # As the balloon says: one click opens the menu there and leaves the window hidden.
            x, y = icon_centre()
            run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env)
            drawn_menu()
            if map_state(window, display_env) != "IsUnMapped":
                fail("one click on the icon showed the window")
            run(["xdotool", "key", "Escape"], env)
            wait_for(lambda: menu_rows(0) is not None, 10, "the menu to close")
            print("one click on the icon: the menu, the window still hidden", flush=True)
        props = dbus.Interface(item, dbus.PROPERTIES_IFACE)
        if str(props.Get(ITEM, "Status")) != "Active" or \
                str(props.Get(ITEM, "ToolTip")[2]) != NAME:
            fail("the item's status or tool tip changed")
        restore(item, 1, "double-click")
        first = close_calls(monitor_log)
        closed = closed_signals(monitor_log, service_owner)
        print("restored: CloseNotification %s, the shell's NotificationClosed %s"
              % (first, closed), flush=True)
        if len(first) != 1 or closed != [(first[0], 3)]:
            fail("CloseNotification %s, NotificationClosed %s" % (first, closed))

        # --- the icon's menu, each entry ------------------------------------------------------
        item, note = minimise()
        if note["replaces"] != first[0]:
            fail("the second Notify replaces %d, expected %d" % (note["replaces"], first[0]))
        how = "clicked in the menu the shell draws" if a.host == "x11" else \
            "clicked over DBusMenu as the shell does"
        choose(item, "Odtwarzaj")
        wait_for(lambda: left_440(sink) > 0.05, 45, "440 Hz at the sink after the menu's play")
        playing = left_440(sink)
        choose(item, "Wycisz dźwięk")
        wait_for(lambda: left_440(sink) < 0.005, 10, "silence after the menu's mute")
        choose(item, "Włącz dźwięk")
        wait_for(lambda: left_440(sink) > 0.5 * playing, 10, "the sound back after unmute")
        print("menu (%s): play %.3f, mute silent, unmute %.3f"
              % (how, playing, left_440(sink)), flush=True)
        choose(item, "Zatrzymaj odtwarzanie")
        wait_for(lambda: run(["playerctl", "-p", "radiozorvi", "status"], env) == "Stopped", 10,
                 "the player to stop")
        wait_for(lambda: left_440(sink) < 0.005, 10, "silence after the menu's stop")
        if map_state(window, display_env) != "IsUnMapped":
            fail("a playback entry showed the window")
        restore(item, 2, "menu")
        closed = closed_signals(monitor_log, service_owner)
        print("menu: stop (player Stopped, silent), restore; the second Notify replaced %d; "
              "NotificationClosed %s" % (note["replaces"], closed), flush=True)
        if len(close_calls(monitor_log)) != 2 or [reason for _, reason in closed] != [3, 3]:
            fail("CloseNotification %s, NotificationClosed %s"
                 % (close_calls(monitor_log), closed))

        # --- a third time, then the shell's message list -------------------------------------
        item, note = minimise()
        restore(item, 3, "double-click")
        if a.host == "x11":
            # Each balloon was withdrawn when the window came back: none left in the list.
            after_restore = message_list_entries()
            print("the message list after 3 minimise/restore cycles: %d entries of the program"
                  % after_restore, flush=True)
            if after_restore != 0:
                fail("%d entries of the program in the message list (%s)"
                     % (after_restore, os.path.join(work, "message-list.png")))

        # --- quit from the menu while the window is hidden ------------------------------------
        item, note = minimise()
        if a.host == "x11":
            # Looked for here, where the shell's own banner of its start-up is long gone.
            check_banner()
            # The balloon of the hidden window, there once: it replaced the earlier ones.
            hidden = message_list_entries()
            print("the message list while hidden: %d entries of the program" % hidden,
                  flush=True)
            if hidden != 1:
                fail("%d entries of the program in the message list while hidden (%s)"
                     % (hidden, os.path.join(work, "message-list.png")))
        choose(item, "Zakończ")
        try:
            program.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("the menu's quit did not end the program")
        if program.returncode != 0:
            fail("exit code %d" % program.returncode)
        wait_for(lambda: len(closed_signals(monitor_log, service_owner)) >= 4, 10,
                 "the shell to withdraw the balloon of the program that quit")
        print("menu: quit, exit code 0, the balloon withdrawn", flush=True)

        if a.host == "wayland":
            # A user's QT_QPA_PLATFORM=wayland keeps the program a Wayland client: the shell
            # names its window by the app_id, which is the full name when no desktop file of
            # the program is installed (the shell's XDG data folders are the test's own).
            errors = os.path.join(work, "radiozorvi-wayland.log")
            DIAGNOSTICS.append(errors)
            program = start([a.program], env=dict(program_env, QT_QPA_PLATFORM="wayland"),
                            stdout=subprocess.DEVNULL, stderr=open(errors, "w"))
            seen = wait_for(lambda: (lambda w: w if w and w["is-hidden"] == "0" else None)(
                tracked()), 30, "the shell to show the Wayland window")
            print("the shell's Wayland window: %s" % seen, flush=True)
            if seen["client-type"] != "0" or seen["wm-class"] != NAME:
                fail("the shell names the Wayland window %r (client type %s)"
                     % (seen["wm-class"], seen["client-type"]))
            # The name only: a Wayland client cannot give GNOME 43 its picture.
            check_top_bar(shell_picture, work, name_only=True)
            dbus.Interface(bus.get_object("org.mpris.MediaPlayer2.radiozorvi",
                                          "/org/mpris/MediaPlayer2"),
                           "org.mpris.MediaPlayer2").Quit()
            if not exited(program, 15) or program.returncode != 0:
                fail("the Wayland client did not end with 0 after Quit")
        print("PASS", flush=True)
    finally:
        session.close()


if __name__ == "__main__":
    main()
