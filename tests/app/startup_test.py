#!/usr/bin/env python3
"""Start-up paths of the real radiozorvi binary under X, one case per run.

The boxes are drawn by Qt, so their text cannot be read from the X server; the
program prints each box's text when ZORVI_DEBUG_MESSAGES is set, and the test
also requires the box to be a visible X window before it answers it with Return.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zorvi_testing import DIAGNOSTICS, Processes, Station, fail, start_display, wait_for  # noqa: E402

SKIP = 77
BOX_TITLE = "^Radio Zorvi 96,8 FM$"
MAIN_TITLE = "^Zorvi 96,8 FM"
VERSION_TEXT = "Załadowano niepoprawną wersję pliku BASS.dll"
INIT_TEXT = "Nie można zainicjować urządzenia!\\r\\n(kod błędu: 3)"
MISSING_TEXT = "Nie można załadować biblioteki dźwięku libbass.so."

# name: (engine folder under the fakes or "real" or None, extra environment,
#        expected box text or None, expected exit code, expected engine calls)
CASES = {
    "version-0203": ("v0203", {}, VERSION_TEXT, 0, ["BASS_GetVersion", "BASS_Free"]),
    "version-0205": ("v0205", {}, VERSION_TEXT, 0, ["BASS_GetVersion", "BASS_Free"]),
    "version-0204": ("v0204", {}, None, 0,
                     ["BASS_GetVersion", "BASS_Init -1 44100 0 window null",
                      "BASS_SetConfig 21 1", "BASS_SetConfig 15 0", "BASS_SetConfig 68098 1", "BASS_Free"]),
    "init-fails": ("initfail", {}, INIT_TEXT, 0,
                   ["BASS_GetVersion", "BASS_Init -1 44100 0 window null", "BASS_Free"]),
    "missing-engine": (None, {}, MISSING_TEXT, 1, []),
    "real-engine": ("real", {}, None, 0, None),
    # A second start hands over to the running copy and ends by itself.
    "second-copy": ("v0204", {}, None, 0, None),
    # Closed while the worker still buffers a trickling stream: ends promptly.
    "close-while-connecting": ("real", {}, None, 0, None),
    "real-engine-no-sound-server": ("real", {"PULSE_SERVER": "unix:/nonexistent/zorvi-socket"},
                                    INIT_TEXT, 0, None),
}


TREE_LINE = re.compile(r'^\s*(0x[0-9a-f]+) "(.*)": \((.*?)\)')


def xdotool_search(pattern):
    """Viewable client windows (those with a class) whose name matches.

    Read from xwininfo: xdotool 3.2016 does not match the names Qt sets."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                          timeout=20).stdout
    found = []
    for line in tree.splitlines():
        m = TREE_LINE.match(line)
        if not m or not m.group(3).strip() or not re.search(pattern, m.group(2)):
            continue
        info = subprocess.run(["xwininfo", "-id", m.group(1)], capture_output=True, text=True,
                              timeout=20).stdout
        if "IsViewable" in info:
            found.append(m.group(1))
    return found


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--binary", required=True)
    p.add_argument("--fakes", required=True)
    p.add_argument("--xclose", required=True)
    p.add_argument("--case", required=True, choices=sorted(CASES))
    a = p.parse_args()
    engine, extra_env, box_text, exit_code, calls = CASES[a.case]
    if engine == "real" and not os.environ.get("PULSE_SERVER"):
        print("SKIP: no PULSE_SERVER")
        return SKIP

    # A display of its own: the windows it looks for by title are its program's alone.
    display = Processes()
    os.environ["DISPLAY"] = start_display(display)
    work = tempfile.mkdtemp(prefix="zorvi-startup-")
    try:
        runtime = os.path.join(work, "run")
        os.mkdir(runtime, 0o700)
        log = os.path.join(work, "engine.log")
        env = dict(os.environ)
        env.update({"XDG_RUNTIME_DIR": runtime, "ZORVI_DEBUG_MESSAGES": "1",
                    "ZORVI_FAKE_LOG": log, "QT_QPA_PLATFORM": "xcb",
                    "ZORVI_STATION_HOST": "127.0.0.1:9"})
        env.update(extra_env)
        binary = a.binary
        station = None
        if a.case == "close-while-connecting":
            station_log = os.path.join(work, "station.log")
            DIAGNOSTICS.append(station_log)
            with open(station_log, "w") as out:
                station = Station("--trickle", stderr=out)
            env["ZORVI_STATION_HOST"] = station.host_port
        if engine in (None, "real"):
            env.pop("LD_LIBRARY_PATH", None)
        else:
            env["LD_LIBRARY_PATH"] = os.path.join(a.fakes, engine)
        if engine is None:
            # Alone in a folder, so that RUNPATH $ORIGIN finds no engine either.
            binary = os.path.join(work, "radiozorvi")
            shutil.copy2(a.binary, binary)
        err_path = os.path.join(work, "stderr")
        DIAGNOSTICS.extend([err_path, log])
        with open(err_path, "w") as err:
            proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=err)
        try:
            def stderr_text():
                with open(err_path, encoding="utf-8", errors="replace") as f:
                    return f.read()

            if box_text is not None:
                line = wait_for(lambda: re.search(r"^message box: .*$", stderr_text(), re.M),
                                60, "the message box").group(0)
                if box_text not in line:
                    fail(f"box text {line!r} lacks {box_text!r}")
                windows = wait_for(lambda: xdotool_search(BOX_TITLE), 30, "the box's X window")
                if xdotool_search(MAIN_TITLE):
                    fail("the main window is shown beside the box")
                if proc.poll() is not None:
                    fail("the program ended while its box should be open")
                # No window manager: focus the box by hand, then press Return.
                subprocess.run(["xdotool", "windowfocus", "--sync", windows[0]], timeout=20)
                subprocess.run(["xdotool", "key", "Return"], timeout=20)
            else:
                windows = wait_for(lambda: xdotool_search(MAIN_TITLE), 60, "the main window")
                if "message box:" in stderr_text():
                    fail("unexpected box: " + stderr_text())
                if a.case == "second-copy":
                    second = subprocess.run([binary], env=env, capture_output=True, timeout=60)
                    if second.returncode != 0:
                        fail(f"the second copy ended with {second.returncode}")
                    if proc.poll() is not None:
                        fail("the first copy ended when the second started")
                    if len(xdotool_search(MAIN_TITLE)) != 1:
                        fail("more than one main window after the second start")
                if station:
                    # Play, then close as soon as the worker runs.
                    subprocess.run(["xdotool", "mousemove", "--window", str(int(windows[0], 16)),
                                    "591", "17", "click", "1"], timeout=20, check=True)
                    wait_for(lambda: b"<CURRENTLISTENERS>1<" in station.get("/stats?sid=1",
                                                                           timeout=5),
                             30, "the stream connection")
                subprocess.run([a.xclose, windows[0]], timeout=20, check=True)
            try:
                code = proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                fail("the program did not end")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            if station:
                station.stop()
        if code != exit_code:
            fail(f"exit code {code}, expected {exit_code}; stderr:\n{stderr_text()}")
        if calls is not None:
            seen = open(log).read().splitlines() if os.path.exists(log) else []
            if seen != calls:
                fail(f"engine calls {seen}, expected {calls}")
        print(f"PASS {a.case}: exit {code}" + (f", box '{box_text}'" if box_text else ""))
        return 0
    finally:
        display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
