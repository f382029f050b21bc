#!/usr/bin/env python3
"""The real player as a screen reader sees it, through AT-SPI.

On a private X display and session bus with the accessibility bus launcher,
the program (real engine, null sink of the environment's PulseAudio, local
station) is read with pyatspi: the names and roles of its controls against a
table, the press action of "Odtwarzaj" playing the station, the meters' values
while it plays, a title change announced as a name change, the slider's value
set from outside, and "Zatrzymaj" bringing the meters back to 0.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zorvi_testing import (Session, accessible_application,  # noqa: E402
                           accessible_descendants, fail, glib_pump, program_arguments,
                           require_env, wait_for)

# (role, name, how many, press action)
CONTROLS = [
    ("push button", "Odtwarzaj", 1, True),
    ("push button", "Zatrzymaj", 1, True),
    ("push button", "Wycisz", 1, True),
    ("push button", "Włącz dźwięk", 1, True),
    ("push button", "Głośniej", 1, True),
    ("push button", "Ciszej", 1, True),
    ("push button", "Przełącz wskaźniki", 1, True),
    ("progress bar", "Lewy kanał", 2, False),   # the meter and the level bar
    ("progress bar", "Prawy kanał", 2, False),
    ("slider", "Głośność", 1, False),
]
NEW_TITLE = "Zespół Testowy - Ogłoszony tytuł"


def main():
    a = program_arguments(source=False)
    require_env("PULSE_SERVER")

    session = Session(accessibility=True)
    try:
        run(session, a)
    finally:
        session.close()


def run(session, a):
    # pyatspi finds its registry through the session bus when it is imported.
    os.environ.update(DISPLAY=session.display, DBUS_SESSION_BUS_ADDRESS=session.bus,
                      XDG_RUNTIME_DIR=session.run_dir)
    import pyatspi

    pump = glib_pump()

    announced = []

    def on_name_change(event):
        try:
            announced.append((event.source.getRoleName(), event.source.name))
        except Exception:  # the source may be gone already
            pass

    pyatspi.Registry.registerEventListener(on_name_change,
                                           "object:property-change:accessible-name")

    station = session.start_station("--title-interval", "0", "--max-run-seconds", "300")
    program = session.start_program([a.program], ZORVI_STATION_HOST=station.host_port,
                                    QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

    app = wait_for(lambda: accessible_application(pyatspi, program.pid), 30,
                   "the program on the accessibility bus", pump)
    wait_for(lambda: session.window_of(program.pid), 30, "the main window", pump)

    def controls():
        found = []
        for child in accessible_descendants(app):
            actions = []
            try:
                action = child.queryAction()
                actions = [action.getName(i) for i in range(action.nActions)]
            except NotImplementedError:
                pass
            found.append((child.getRoleName(), child.name, actions, child))
        return found

    # Every picture button, meter, level bar and the slider, by role and name.
    found = wait_for(lambda: (lambda f: f if any(n == "Głośność" for _, n, _, _ in f) else None)(
        controls()), 20, "the slider in the tree", pump)
    for role, name, count, press in CONTROLS:
        matches = [c for c in found if c[0] == role and c[1] == name]
        print("%-13s %-20s found %d, actions %s" % (role, name, len(matches),
                                                     matches[0][2] if matches else "-"),
              flush=True)
        if len(matches) != count:
            fail("%d %s named %r, expected %d" % (len(matches), role, name, count))
        if press and "Press" not in matches[0][2]:
            fail("%r has no Press action" % name)
    unnamed = [c[0] for c in found if c[0] in ("push button", "progress bar", "slider")
               and not c[1]]
    if unnamed:
        fail("unnamed controls: %s" % unnamed)

    def node(role, name, index=0):
        return [c[3] for c in found if c[0] == role and c[1] == name][index]

    slider = node("slider", "Głośność").queryValue()
    print("slider value %.0f (%.0f..%.0f)" % (slider.currentValue, slider.minimumValue,
                                              slider.maximumValue), flush=True)
    if (slider.currentValue, slider.minimumValue, slider.maximumValue) != (50, 0, 100):
        fail("the slider should read 50 of 0..100")

    # Pressing "Odtwarzaj" plays the station: the meters move.
    play = node("push button", "Odtwarzaj").queryAction()
    play.doAction([play.getName(i) for i in range(play.nActions)].index("Press"))
    meters = {name: [node("progress bar", name, i).queryValue() for i in range(2)]
              for name in ("Lewy kanał", "Prawy kanał")}
    wait_for(lambda: meters["Lewy kanał"][0].currentValue > 0 and
             meters["Prawy kanał"][0].currentValue > 0, 45, "the meters to move", pump)
    samples = {name: [] for name in meters}
    for _ in range(40):
        pump(0.025)
        for name, values in meters.items():
            samples[name].append([v.currentValue for v in values])
    for name, rows in samples.items():
        flat = [v for row in rows for v in row]
        print("%s while playing: meter %d..%d, level bar %d..%d" % (
            name, min(r[0] for r in rows), max(r[0] for r in rows),
            min(r[1] for r in rows), max(r[1] for r in rows)), flush=True)
        if min(flat) < 0 or max(flat) > 100:
            fail("%s outside 0..100" % name)
        if max(r[0] for r in rows) < 10:
            fail("%s barely moves while the tone plays" % name)

    # A title change reaches the screen reader as a name change of its label.
    announced.clear()
    station.set_title(1, NEW_TITLE)
    wait_for(lambda: ("label", NEW_TITLE) in announced, 30, "the title announced", pump)
    print("announced: label %r" % NEW_TITLE, flush=True)

    # The slider set from outside moves the volume and its label.
    slider.currentValue = 30
    wait_for(lambda: ("label", "30%") in announced, 10, "the volume label at 30%", pump)
    print("slider set to 30: volume label reads 30%", flush=True)

    # "Zatrzymaj" stops: the meters read 0 again.
    stop = node("push button", "Zatrzymaj").queryAction()
    stop.doAction([stop.getName(i) for i in range(stop.nActions)].index("Press"))
    wait_for(lambda: all(v.currentValue == 0 for vs in meters.values() for v in vs), 10,
             "the meters at 0 after Stop", pump)
    print("after Zatrzymaj: all four read 0", flush=True)
    if program.poll() is not None:
        fail("the program ended with code %d" % program.returncode)
    print("PASS", flush=True)


if __name__ == "__main__":
    main()
