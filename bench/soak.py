#!/usr/bin/python3
"""Soak: an evening on a bad network. The real program plays the local station through real
links (tools/netlab.py: the player and the station in two network namespaces joined by a veth
pair) while a fault comes every --every seconds, drawn in turn from:

  close     the station closes the listener (FIN), staying on air
  reset     the station's firewall resets the connection (TCP reset), for half a second
  link      the cable goes down for 3 s (no FIN, no reset: packets vanish)
  drop      every packet dropped for 3 s
  slow      the link held at 96 kbit/s, below the stream's 128, for 30 s
  relay     the station restarts with audio that does not continue the old (no byte in common)
  dns       the station's host name fails to resolve for --dns-seconds while the relay restarts
  sound     the sound server restarts (down 1 s)

Titles change every 20 s; the window is shown and in the notification area by turns. One row per
fault: silence heard at the null sink (10 ms blocks), audio repeated or skipped (the
position-coded sweeps of tools/fixtures/sweep-600-44k*.mp3 read back from the sink), the time to
sound again after the fault ended, the largest step between two samples (a click), whether a
fade shows, titles missed or doubled, and the engine's recovery lines. Over the run: RSS, open
descriptors and threads at the start, middle and end, CPU per minute, log lines.

Pass (exit 0) when: no silence for the faults shorter than the buffer (close, reset, link, drop,
relay); a heard gap for the longer ones no longer than the fault plus one back-off step; no click
at the relay's join and its fade shows; no title doubled, and none missed but those on air while
nothing was heard; descriptors and threads the same at start and end. RSS growth after the first
5 minutes is printed per hour and judged on a run of 60 minutes or more (<= 1 MB/h).

Needs root (namespaces). Usage: bench/soak.py [--minutes 60] [--every 120] [--build build]
"""
import argparse
from collections import Counter
import warnings
with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop  # Debian 12's Python has it; fast enough for an hour of sound
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import netlab  # noqa: E402
from zorvi_testing import (FIXTURES, Session, Station, click_play, main_window,  # noqa: E402
                           map_state, start_private_pulse, stop_process, wait_for)

RATE = 44100
BLOCK = RATE // 100  # 10 ms
SILENT = 0.01 * 32768
# Against the level heard (the player's volume applies): a sweep up to 900 Hz steps at most
# 2 pi 900 / 44100 = 0.128 of its peak between two samples; a click is well beyond that.
CLICK_OF_PEAK = 0.35
DIP_OF_PEAK = 0.1
PORT = 10140
LOOP = 6.4  # seconds of the sweep's period
TITLE_EVERY = 20
SHORT = ("close", "reset", "link", "drop", "relay")
ORDER = ["close", "reset", "link", "drop", "slow", "relay", "dns", "sound"]
BACKOFF = [1, 2, 4, 8, 15, 30]
VARIANTS = ["sweep-600-44k.mp3", "sweep-600-44k-b.mp3"]


def log(text):
    print(text, flush=True)


# -- the sound server, of the soak's own: it is restarted ------------------------------------
class Pulse:
    def __init__(self, work):
        self.dir = os.path.join(work, "pulse")
        self.socket = os.path.join(self.dir, "native")
        self.server = "unix:" + self.socket
        self.proc = None
        self.start()

    def start(self):
        self.proc = start_private_pulse(self.dir, "soak", RATE, self.socket)

    def stop(self):
        if self.proc:
            stop_process(self.proc, signal.SIGKILL)
            self.proc = None


class Recording:
    """The null sink's monitor in segments (a sound server restart ends one); each block is
    placed on the monotonic clock from its segment's first bytes."""

    def __init__(self, work, pulse):
        self.work, self.pulse = work, pulse
        self.segments = []  # [path, start, proc]
        self.begin()

    def begin(self):
        path = os.path.join(self.work, "sink-%d.raw" % len(self.segments))
        proc = subprocess.Popen(["parec", "--server", self.pulse.server, "-d", "soak.monitor",
                                 "--raw", "--format=s16le", "--channels=2", "--rate=44100",
                                 "--latency-msec=20", path], stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 20,
                 "the sink recording")
        self.segments.append([path, time.monotonic() - os.path.getsize(path) / 4 / RATE, proc])

    def end(self):
        if self.segments and self.segments[-1][2]:
            stop_process(self.segments[-1][2], signal.SIGINT)
            self.segments[-1][2] = None

    def span(self, t0, t1):
        """(start time, bytes) pieces of the recording between two moments."""
        pieces = []
        for path, start, _ in self.segments:
            first = max(0, int((t0 - start) * RATE))
            last = int((t1 - start) * RATE)
            if last <= 0:
                continue
            with open(path, "rb") as f:
                f.seek(first * 4)
                data = f.read(max(0, last - first) * 4)
            if data:
                pieces.append((start + first / RATE, data[:len(data) // 4 * 4]))
        return pieces

    def covered(self, t0, t1):
        """Seconds between t0 and t1 that no segment recorded (a sound server restarting)."""
        got = 0.0
        for path, start, _ in self.segments:
            end = start + os.path.getsize(path) / 4 / RATE
            got += max(0.0, min(end, t1) - max(start, t0))
        return max(0.0, (t1 - t0) - got)

    def sound_at(self, t, length=0.3):
        for start, data in self.span(t - length, t):
            if len(data) >= int(length * RATE) * 4 * 0.9 and silent_blocks(data) == 0:
                return True
        return False


def silent_blocks(data):
    n = 0
    step = BLOCK * 4
    for i in range(0, len(data) - step + 1, step):
        if audioop.max(data[i:i + step], 2) <= SILENT:
            n += 1
    return n


def silent_runs(start, data):
    """(begin, end) times of silent 10 ms blocks, joined into runs."""
    runs, step = [], BLOCK * 4
    for i in range(0, len(data) - step + 1, step):
        if audioop.max(data[i:i + step], 2) <= SILENT:
            t = start + i / 4 / RATE
            if runs and abs(runs[-1][1] - t) < 1e-6:
                runs[-1][1] = t + 0.01
            else:
                runs.append([t, t + 0.01])
    return runs


def positions(start, data, hop=0.05, window=0.1):
    """(time, place in the sweep's loop in seconds) every `hop`, from the two frequencies."""
    out = []
    w, h = int(window * RATE) * 4, int(hop * RATE) * 4
    for i in range(0, len(data) - w + 1, h):
        piece = data[i:i + w]
        # Only windows with sound throughout: one that takes in the edge of a silence counts
        # half the crossings, and the place read from it is a jump there and back.
        if audioop.max(piece, 2) < 0.05 * 32768 or silent_blocks(piece):
            continue
        left, right = audioop.tomono(piece, 2, 1, 0), audioop.tomono(piece, 2, 0, 1)
        fl = audioop.cross(left, 2) / 2 / window
        fr = audioop.cross(right, 2) / 2 / window
        theta = math.atan2(fl - 600, fr - 600) % (2 * math.pi)
        out.append((start + (i + w / 2) / 4 / RATE, theta / (2 * math.pi) * LOOP))
    return out


def jumps(places, hop=0.05, noise=0.08):
    """Audio repeated (negative) and skipped (positive), seconds, from one place to the next."""
    repeated = skipped = 0.0
    for (t0, p0), (t1, p1) in zip(places, places[1:]):
        if t1 - t0 > 2.5 * hop:
            continue  # across silence: the station went on meanwhile
        d = (p1 - p0) - (t1 - t0)
        d = (d + LOOP / 2) % LOOP - LOOP / 2
        if abs(d) > noise:
            if d < 0:
                repeated -= d
            else:
                skipped += d
    return repeated, skipped


def level(data):
    """The sound's peak in a typical 10 ms block that is not silent (the median of their
    peaks); 0 when all are."""
    step = BLOCK * 4
    peaks = sorted(p for p in (audioop.max(data[i:i + step], 2)
                               for i in range(0, len(data) - step + 1, step)) if p > SILENT)
    return peaks[len(peaks) // 2] if peaks else 0


def largest_step(data):
    best = 0
    for ch in ((1, 0), (0, 1)):
        mono = audioop.tomono(data, 2, *ch)
        half = audioop.mul(mono, 2, 0.5)
        diff = audioop.add(half[2:], audioop.mul(half[:-2], 2, -1), 2)
        best = max(best, audioop.max(diff, 2) * 2)
    return best


def deepest_dip(data, loud):
    """The lowest peak of a 1 ms piece among those between sound (a fade's middle)."""
    step = 44 * 4
    peaks = [audioop.max(data[i:i + step], 2) for i in range(0, len(data) - step + 1, step)]
    inner = [p for i, p in enumerate(peaks[1:-1], 1)
             if max(peaks[max(0, i - 30):i]) > 0.6 * loud and
             max(peaks[i + 1:i + 31] or [0]) > 0.6 * loud]
    return min(inner) if inner else None


# -- the player's process --------------------------------------------------------------------
def steady_figures(pid, times=5):
    """The figures with descriptors and threads at their least over a few seconds: a periodic
    fetch (the listener count) holds one of each for a moment."""
    got = []
    for _ in range(times):
        got.append(proc_figures(pid))
        time.sleep(1)
    out = dict(got[-1])
    out["fds"] = min(g["fds"] for g in got)
    out["threads"] = min(g["threads"] for g in got)
    out["fd_list"] = fd_targets(pid)
    return out


def socket_kinds(pid):
    """Socket inode -> what it is, from the process's network namespace's tables: TCP with its
    ends and state, a Unix socket with its path where it has one."""
    kinds = {}
    for table in ("tcp", "tcp6"):
        try:
            with open("/proc/%d/net/%s" % (pid, table)) as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    kinds[fields[9]] = "%s %s->%s state %s" % (
                        table, tcp_end(fields[1]), tcp_end(fields[2]), fields[3])
        except OSError:
            pass
    try:
        with open("/proc/%d/net/unix" % pid) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                kinds[fields[6]] = "unix " + (fields[7] if len(fields) > 7 else "(no path)")
    except OSError:
        pass
    return kinds


def tcp_end(text):
    address, port = text.split(":")
    if len(address) == 8:
        host = ".".join(str(int(address[i:i + 2], 16)) for i in (6, 4, 2, 0))
    else:
        host = "[v6]"
    return "%s:%d" % (host, int(port, 16))


def fd_targets(pid):
    names = []
    kinds = socket_kinds(pid)
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        inode = re.fullmatch(r"socket:\[(\d+)\]", target)
        if inode:
            # Ports and inodes change with every connection; what it connects stays.
            names.append(re.sub(r":\d{5}\b", ":N", kinds.get(inode.group(1), "socket ?")))
        else:
            names.append(re.sub(r"\d+", "N", target))
    return sorted(names)


def changes(before, after):
    """What two lists of names differ by, as "gone [...]; new [...]"."""
    return "gone %s; new %s" % (sorted((Counter(before) - Counter(after)).elements()) or "-",
                                sorted((Counter(after) - Counter(before)).elements()) or "-")


def thread_names(pid):
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                names.append(f.read().strip())
        except OSError:  # ended meanwhile
            pass
    return sorted(names)


def proc_figures(pid):
    with open("/proc/%d/status" % pid) as f:
        status = f.read()
    rss = int(re.search(r"VmRSS:\s+(\d+)", status).group(1))
    threads = int(re.search(r"Threads:\s+(\d+)", status).group(1))
    fds = len(os.listdir("/proc/%d/fd" % pid))
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return {"rss": rss, "threads": threads, "fds": fds, "cpu": cpu}


class Titles:
    """Titles the media-player interface published, from a dbus-monitor log."""

    def __init__(self, session, work):
        self.path = session.start_monitor(
            os.path.join(work, "mpris.log"),
            "type='signal',interface='org.freedesktop.DBus.Properties',"
            "member='PropertiesChanged',path='/org/mpris/MediaPlayer2'")
        self.offset = time.time() - time.monotonic()

    def seen(self):
        with open(self.path, errors="replace") as f:
            text = f.read()
        out = []
        for block in re.split(r"\n(?=signal )", text):
            at = re.match(r"signal time=([0-9.]+)", block)
            title = re.search(r'"xesam:title"\s+variant\s+string "([^"]*)"', block)
            if at and title:
                m = re.search(r"Utwor (\d+)\.(\d+)", title.group(1))
                if m and (not out or out[-1][1] != (int(m.group(1)), int(m.group(2))) or
                          float(at.group(1)) - self.offset - out[-1][0] > 1):
                    out.append((float(at.group(1)) - self.offset,
                                (int(m.group(1)), int(m.group(2)))))
        return out


def title_faults(seen, t0, t1, heard_gap):
    """Titles doubled and missed between t0 and t1; missed ones on air during a heard gap are
    counted apart."""
    doubled = missed = unheard = 0
    prev = None
    for at, title in seen:
        if at < t0:
            prev = title
            continue
        if at >= t1:
            break
        if prev is not None:
            if title == prev or (title[0] == prev[0] and title[1] < prev[1]):
                doubled += 1
            elif title[0] == prev[0] and title[1] > prev[1] + 1:
                lost = title[1] - prev[1] - 1
                allowed = int(heard_gap / TITLE_EVERY) + 1 if heard_gap > 0 else 0
                unheard += min(lost, allowed)
                missed += max(0, lost - allowed)
        prev = title
    return doubled, missed, unheard


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--minutes", type=float, default=60)
    p.add_argument("--every", type=float, default=120, help="seconds from one fault to the next")
    p.add_argument("--dns-seconds", type=float, default=60)
    p.add_argument("--faults", default=",".join(ORDER),
                   help="the faults to take in turn, of: " + ", ".join(ORDER))
    p.add_argument("--slow-seconds", type=float, default=30)
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--program")
    p.add_argument("--keep", action="store_true",
                   help="keep the recordings and logs (their folder is printed)")
    a = p.parse_args()
    a.faults = a.faults.split(",")
    if not a.faults or set(a.faults) - set(ORDER):
        p.error("--faults takes a list of: " + ", ".join(ORDER))
    why = netlab.missing()
    if why:
        log("FAIL: the soak cannot make its links: " + why)
        return 1
    program = a.program or os.path.join(os.path.abspath(a.build), "bin", "radiozorvi")
    # A timeout's SIGTERM cleans up as an error does.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL: stopped from outside"))
    work = tempfile.mkdtemp(prefix="zorvi-soak-")
    os.chmod(work, 0o755)
    cleanup = []
    try:
        return soak(a, program, work, cleanup)
    finally:
        for action in reversed(cleanup):
            try:
                action()
            except Exception as e:  # the rest is cleaned up all the same
                log("cleanup: %s" % e)
        if a.keep:
            log("kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def soak(a, program, work, cleanup):
    lab = netlab.NetLab()
    cleanup.append(lab.close)
    pulse = Pulse(work)
    cleanup.append(lambda: pulse.stop())
    session = Session()
    cleanup.append(session.close)
    session.start_window_manager()
    session.start_notification_area()

    instance = [0]
    station_box = [None]

    station_kw = {"netns": lab.station_ns}

    def station_start():
        instance[0] += 1
        k = instance[0]
        titles = "|".join("Utwor %d.%03d" % (k, i) for i in range(1, 400))
        station_box[0] = Station(
            "--max-run-seconds", "0", "--audio",
            "1=" + os.path.join(FIXTURES, VARIANTS[(k - 1) % 2]), "--titles", "1=" + titles,
            "--title-interval", str(TITLE_EVERY),
            "--playlist-stream", "http://%s:%d/stream/1" % (netlab.HOST, PORT),
            port=PORT, bind=netlab.STATION_ADDR, stderr=subprocess.DEVNULL, **station_kw)

    station_start()
    cleanup.append(lambda: station_box[0].stop())
    recording = Recording(work, pulse)
    cleanup.append(recording.end)
    titles = Titles(session, work)

    env = dict(session.env, PULSE_SERVER=pulse.server, PULSE_SINK="soak",
               ZORVI_STATION_HOST="%s:%d" % (netlab.HOST, PORT))
    errors_path = os.path.join(work, "player-stderr.txt")
    errors = open(errors_path, "w+")
    player = subprocess.Popen(lab.player_command([program]), env=env,
                              stdout=subprocess.DEVNULL, stderr=errors)
    cleanup.append(lambda: stop_process(player, timeout=10))
    window = wait_for(lambda: main_window(player.pid, session.env), 30, "the main window")
    time.sleep(0.5)
    click_play(window, session.env)
    wait_for(lambda: recording.sound_at(time.monotonic()), 60, "the first sound")
    begin = time.monotonic()
    # Qt's idle pool threads of the first connection go after 30 s; then the figures start.
    first_fault = begin + 42
    log("soak: %.0f min, a fault every %.0f s (dns %.0f s, slow %.0f s), titles every %d s"
        % (a.minutes, a.every, a.dns_seconds, a.slow_seconds, TITLE_EVERY))
    end_at = begin + a.minutes * 60
    time.sleep(35)
    samples = [(time.monotonic(), steady_figures(player.pid))]
    cpu_minutes = []
    last_cpu = (time.monotonic(), samples[0][1]["cpu"])
    rows = []
    shown = [True]

    def control(path):
        subprocess.run(lab.station_command(
            ["curl", "-s", "-m", "5", "http://%s:%d%s" % (netlab.STATION_ADDR, PORT, path)]),
            capture_output=True, timeout=20)

    def toggle_window():
        if shown[0]:
            subprocess.run(["xdotool", "windowminimize", window], env=session.env, timeout=20)
        else:
            subprocess.run(["dbus-send", "--session", "--type=method_call",
                            "--dest=org.mpris.MediaPlayer2.radiozorvi", "/org/mpris/MediaPlayer2",
                            "org.mpris.MediaPlayer2.Raise"], env=session.env, timeout=20,
                           capture_output=True)
        shown[0] = not shown[0]

    def restart_station():
        station_box[0].stop(signal.SIGKILL)
        station_start()

    def fault(kind):
        """Brings the fault; returns (its length, when it ended)."""
        t = time.monotonic()
        if kind == "close":
            control("/control/close?sid=1")
        elif kind == "reset":
            lab.reset(PORT, True)
            time.sleep(0.5)
            lab.reset(PORT, False)
        elif kind == "link":
            lab.link(False)
            time.sleep(3)
            lab.link(True)
        elif kind == "drop":
            lab.drop(True)
            time.sleep(3)
            lab.drop(False)
        elif kind == "slow":
            lab.rate(96)
            time.sleep(a.slow_seconds)
            lab.rate(None)
        elif kind == "relay":
            restart_station()
        elif kind == "dns":
            lab.resolve(False)
            restart_station()
            time.sleep(a.dns_seconds)
            lab.resolve(True)
        elif kind == "sound":
            recording.end()
            pulse.stop()
            time.sleep(1)
            pulse.start()
            recording.begin()
        ended = time.monotonic()
        return ended - t, ended

    k = 0
    next_fault = first_fault
    last_fds = samples[0][1]["fd_list"]
    last_threads = thread_names(player.pid)
    log("descriptors at the start: %s" % ", ".join(last_fds))
    while True:
        now = time.monotonic()
        if player.poll() is not None:
            log("FAIL: the player ended: code %s" % player.returncode)
            return 1
        if now >= end_at - 30 or next_fault >= end_at - 30:
            break
        if now < next_fault:
            time.sleep(min(5, next_fault - now))
            if time.monotonic() - last_cpu[0] >= 60:
                c = proc_figures(player.pid)["cpu"]
                cpu_minutes.append((c - last_cpu[1]) / (time.monotonic() - last_cpu[0]) * 60)
                last_cpu = (time.monotonic(), c)
            continue
        kind = a.faults[k % len(a.faults)]
        k += 1
        toggle_window()
        lines_before = log_lines(errors_path)
        start = time.monotonic()
        length, ended = fault(kind)
        # Until sound is back and has played a while, or a bound.
        wait_for(lambda: recording.sound_at(time.monotonic(), 3.0), 120, "sound after " + kind)
        # What the buffer held at the fault is heard first: a join is heard seconds later.
        settle = max(time.monotonic() + 5, ended + 15)
        while time.monotonic() < settle:
            time.sleep(0.5)
        rows.append(dict(kind=kind, start=start, length=length, ended=ended,
                         until=time.monotonic(), lines=log_lines(errors_path)[len(lines_before):]))
        next_fault = max(start + a.every, time.monotonic() + 5)
        log("%5.0f s: %s (%.1f s)" % (start - begin, kind, length))
        # Which fault a descriptor came or went with, told as it happens.
        now_fds, now_threads = fd_targets(player.pid), thread_names(player.pid)
        if now_fds != last_fds:
            log("        descriptors: " + changes(last_fds, now_fds))
        if now_threads != last_threads:
            log("        threads: " + changes(last_threads, now_threads))
        last_fds, last_threads = now_fds, now_threads
        if len(samples) == 1 and time.monotonic() - begin >= min(300, a.minutes * 30):
            samples.append((time.monotonic(), proc_figures(player.pid)))
        if len(samples) == 2 and time.monotonic() - begin >= a.minutes * 30:
            samples.append((time.monotonic(), proc_figures(player.pid)))
    time.sleep(max(0, min(20, end_at - time.monotonic())))
    while len(samples) < 3:
        samples.append((time.monotonic(), proc_figures(player.pid)))
    # The end compared with the start in the same state: shown. In the notification area the
    # icon has a bus connection of its own.
    if not shown[0]:
        toggle_window()
        wait_for(lambda: map_state(window, session.env) == "IsViewable", 20,
                 "the window shown for the end's figures")
    samples.append((time.monotonic(), steady_figures(player.pid)))
    return report(a, rows, recording, titles, samples, cpu_minutes, errors_path, begin)


def log_lines(path):
    with open(path, errors="replace") as f:
        return f.read().splitlines()


def report(a, rows, recording, titles, samples, cpu_minutes, errors_path, begin):
    seen = titles.seen()
    failures = []
    log("")
    log("%-6s %6s %8s %8s %8s %8s %7s %6s %5s %5s  %s" % (
        "fault", "at s", "length s", "silent", "repeat", "skip", "back s", "step", "dip",
        "title", "recovery (engine's lines)"))
    for r in rows:
        t0, t1 = r["start"] - 0.5, r["until"]
        pieces = recording.span(t0, t1)
        silent = sum(silent_blocks(d) for _, d in pieces) * 10
        unrecorded = recording.covered(t0, t1)
        runs = [run for s, d in pieces for run in silent_runs(s, d)]
        gap = sum(e - b for b, e in runs) + unrecorded
        back = max([e for b, e in runs] + [r["ended"]]) - r["ended"] if runs else 0.0
        places = [pl for s, d in pieces for pl in positions(s, d)]
        repeated, skipped = jumps(places)
        loud = max([level(d) for _, d in pieces] + [0]) or 32768
        step = max([largest_step(d) for _, d in pieces] or [0]) / loud
        dip = None
        if r["kind"] == "relay":
            dips = [x for x in (deepest_dip(d, loud) for _, d in pieces) if x is not None]
            dip = min(dips) / loud if dips else None
        doubled, missed, unheard = title_faults(seen, t0, t1, gap)
        engine = [x.split("zorvi-engine: ", 1)[1] for x in r["lines"] if "zorvi-engine: " in x]
        log("%-6s %6.0f %8.1f %5d ms %5d ms %5d ms %7.2f %6.3f %5s %2d/%-2d  %s" % (
            r["kind"], r["start"] - begin, r["length"], silent + unrecorded * 1000,
            repeated * 1000, skipped * 1000, back, step,
            "-" if dip is None else "%.3f" % dip, doubled, missed,
            " | ".join(re.sub(r"^stream \d+: ", "", e) for e in engine) or "-"))
        # Judged.
        if r["kind"] in SHORT and silent + unrecorded * 1000 > 0:
            failures.append("%s at %.0f s: %d ms of silence" % (r["kind"], r["start"] - begin,
                                                                silent))
        if r["kind"] not in SHORT:
            bound = r["length"] + bound_step(r["kind"], r["length"])
            if gap > bound:
                failures.append("%s at %.0f s: a gap of %.1f s, more than %.1f s" % (
                    r["kind"], r["start"] - begin, gap, bound))
        if r["kind"] == "dns" and back > bound_step("dns", r["length"]):
            failures.append("dns at %.0f s: sound %.1f s after the name resolved, more than one "
                            "back-off step" % (r["start"] - begin, back))
        if r["kind"] == "relay":
            if step > CLICK_OF_PEAK:
                failures.append("relay at %.0f s: a click (a step of %.3f)" % (
                    r["start"] - begin, step))
            if dip is None or dip > DIP_OF_PEAK:
                failures.append("relay at %.0f s: no fade at the join" % (r["start"] - begin))
        if r["kind"] in SHORT and r["kind"] != "relay" and (repeated > 0 or skipped > 0):
            failures.append("%s at %.0f s: %.0f ms repeated, %.0f ms skipped" % (
                r["kind"], r["start"] - begin, repeated * 1000, skipped * 1000))
        if doubled or missed:
            failures.append("%s at %.0f s: %d title(s) doubled, %d missed" % (
                r["kind"], r["start"] - begin, doubled, missed))
    log("")
    names = ("start", "5 min", "middle", "end")
    hours = (samples[-1][0] - samples[0][0]) / 3600
    for key, unit in (("rss", "KiB"), ("fds", ""), ("threads", "")):
        values = [s[1][key] for s in samples]
        slope = (values[-1] - values[0]) / hours if hours > 0 else 0
        log("%-8s %s; %+.1f%s per hour" % (key, ", ".join(
            "%s %d%s" % (n, v, " " + unit if unit else "") for n, v in zip(names, values)),
            slope, " " + unit if unit else ""))
    if cpu_minutes:
        log("cpu      %.2f s a minute on average, %.2f at most (%d minutes)" % (
            sum(cpu_minutes) / len(cpu_minutes), max(cpu_minutes), len(cpu_minutes)))
    lines = log_lines(errors_path)
    log("log      %d lines, %d of them the engine's" % (
        len(lines), sum("zorvi-engine: " in x for x in lines)))
    if samples[0][1]["fds"] != samples[-1][1]["fds"]:
        first, last = samples[0][1]["fd_list"], samples[-1][1]["fd_list"]
        failures.append("open descriptors %d at the start, %d at the end (%s)" % (
            samples[0][1]["fds"], samples[-1][1]["fds"], changes(first, last)))
    if samples[0][1]["threads"] != samples[-1][1]["threads"]:
        failures.append("threads %d at the start, %d at the end" % (
            samples[0][1]["threads"], samples[-1][1]["threads"]))
    minutes = (samples[-1][0] - begin) / 60
    if minutes >= 55:
        # From the sample at five minutes on.
        growth = (samples[-1][1]["rss"] - samples[1][1]["rss"]) / 1024 / \
            ((samples[-1][0] - samples[1][0]) / 3600)
        log("rss      growth %.2f MB per hour after the first 5 minutes (bound 1 MB)" % growth)
        if growth > 1:
            failures.append("RSS grew %.2f MB per hour" % growth)
    for f in failures:
        log("FAIL: " + f)
    log("PASS" if not failures else "%d failure(s)" % len(failures))
    return 0 if not failures else 1


def bound_step(kind, length):
    """One back-off step of the player's reconnect after a stream lost for `length` seconds, or
    the sound server's retry for its restart."""
    if kind == "sound":
        return 2.0
    if kind == "slow":
        return 5.0
    t, attempt = 0.0, 0
    while t < length:
        t += BACKOFF[min(attempt, len(BACKOFF) - 1)]
        attempt += 1
    return BACKOFF[min(attempt, len(BACKOFF) - 1)] + 2.0


if __name__ == "__main__":
    sys.exit(main())
