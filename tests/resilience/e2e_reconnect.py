#!/usr/bin/env python3
"""The real player under the X server of the environment, playing the local
station into the null sink while the stream is lost in one way or another; it
must come back by itself, with no box, and the times are printed.

  close         the station closes the stream once (orderly FIN): not heard,
                the engine connects again behind its buffer (no silence run
                of 50 ms), and not shown (no label of the window changes, as
                a screen reader is told)
  reset         the station resets the stream once (RST): the same
  stall         the station stops sending on the stream and keeps it open:
                the same
  restart       the station is killed and started again 6 s later, same port
  route         player and station in two network namespaces joined by a
                cable (tools/netwire.py); the player's default route goes
                for 20 s, long enough for the stream to end and the window to
                wait: the route's return connects at once
  lossy         the same namespaces, 200 ms delay and 2 % loss both ways:
                plays --seconds without a gap (no silence run of 50 ms)
  blackout      the same namespaces, 100 % loss for 10 s, then none

The cable is two TAP devices joined by tools/netwire.py, which delays and
drops frames as `tc netem` would on a veth pair: it works on kernels built
without netem too.

Figures: "gap" is the silence at the sink between the stream's loss and its
return; "return to sound" is the time from the station's (or the network's)
return to sound at the sink, printed beside the back-off step then in effect
plus 2 s. Every wait is bounded; everything started is stopped on the way out.
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zorvi_testing import (RATE, ROOT, Processes, Station, start_display, click_play, fail,  # noqa: E402
                           glib_pump, main_window, record_sink, require_env,
                           start_accessibility_bus, start_session_bus, stop_process,
                           use_private_sink, wait_for, windows_of)

BLOCK = RATE // 100  # 10 ms
FRAME_BYTES = 4
THRESHOLD = 0.01 * 32768
SCHEDULE = [1, 2, 4, 8, 15]


def step(attempt):
    return SCHEDULE[attempt] if attempt < len(SCHEDULE) else 30


def step_in_effect(lost, returned):
    """The back-off step whose wait holds `returned`, when every attempt
    before it failed at once (refused, or no route)."""
    t, attempt = lost, 0
    while True:
        if t + step(attempt) >= returned:
            return step(attempt)
        t += step(attempt)
        attempt += 1


class Netns:
    """Two network namespaces, the player's and the station's, joined by a
    cable. The station listens on an address of its own namespace that the
    player reaches only through its default route."""

    CLIENT_ADDR, SERVER_ADDR, STATION_ADDR = "10.201.0.2", "10.201.0.1", "10.202.0.1"

    def __init__(self):
        tag = str(os.getpid())
        self.client, self.server = "zr-c-" + tag, "zr-s-" + tag
        self.cdev, self.sdev = ("zrc" + tag)[:15], ("zrs" + tag)[:15]
        self.made = []
        self.wire = None
        for ns in (self.client, self.server):
            self.ip("netns", "add", ns)
            self.made.append(ns)
        self.wire = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tools", "netwire.py"), "--a", self.client,
             self.cdev, "--b", self.server, self.sdev], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, text=True)
        if self.wire.stdout.readline().strip() != "ready":
            fail("the cable between the namespaces did not come up")
        for ns, dev, addr in ((self.client, self.cdev, self.CLIENT_ADDR),
                              (self.server, self.sdev, self.SERVER_ADDR)):
            self.ip("-n", ns, "link", "set", "lo", "up")
            self.ip("-n", ns, "addr", "add", addr + "/24", "dev", dev)
            self.ip("-n", ns, "link", "set", dev, "up")
        self.ip("-n", self.server, "addr", "add", self.STATION_ADDR + "/32", "dev", "lo")
        self.route(True)

    @staticmethod
    def ip(*args):
        r = subprocess.run(["ip", *args], capture_output=True, text=True, timeout=20)
        if r.returncode != 0:
            fail("ip %s: %s" % (" ".join(args), r.stderr.strip()))

    def route(self, present):
        if present:
            self.ip("-n", self.client, "route", "replace", "default", "via", self.SERVER_ADDR)
        else:
            self.ip("-n", self.client, "route", "del", "default")

    def shape(self, delay_ms, loss_percent):
        """Delay and loss of the cable, both ways, from now on."""
        self.wire.stdin.write("delay %g loss %g\n" % (delay_ms, loss_percent))
        self.wire.stdin.flush()

    def close(self):
        if self.wire:
            self.wire.stdin.close()
            try:
                self.wire.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.wire.kill()
                self.wire.wait()
        for ns in self.made:
            subprocess.run(["ip", "netns", "del", ns], capture_output=True, timeout=20)


def start_station(args, port=0, netns=None, bind="127.0.0.1"):
    return Station("--max-run-seconds", "900", *args, port=port, netns=netns, bind=bind,
                   stderr=subprocess.DEVNULL)


class Sink:
    """The null sink's monitor, recorded from now on; sample times follow the
    monotonic clock from the first bytes."""

    def __init__(self, work):
        self.path = os.path.join(work, "sink.raw")
        self.proc = record_sink(self.path, latency_ms=20)
        wait_for(lambda: os.path.exists(self.path) and os.path.getsize(self.path) > 0, 10,
                 "the sink recording")
        self.start = time.monotonic()
        self.offset = 0
        self.blocks = []  # True for each audible 10 ms block

    def update(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        usable = len(data) // (BLOCK * FRAME_BYTES) * BLOCK * FRAME_BYTES
        view = memoryview(data[:usable]).cast("h")
        for i in range(0, len(view), BLOCK * 2):
            block = view[i:i + BLOCK * 2]
            self.blocks.append(max(max(block), -min(block)) > THRESHOLD)
        self.offset += usable

    def time_of(self, block):
        return self.start + block * 0.01

    def sound_since(self, t, length=0.3):
        """Time of the first run of `length` seconds of sound starting after `t`."""
        self.update()
        need = int(length * 100)
        first = max(0, int((t - self.start) * 100))
        run = 0
        for i in range(first, len(self.blocks)):
            run = run + 1 if self.blocks[i] else 0
            if run >= need:
                return self.time_of(i - need + 1)
        return None

    def silence_since(self, t, length=0.2):
        """Time of the first run of `length` seconds of silence starting after `t`."""
        self.update()
        need = int(length * 100)
        first = max(0, int((t - self.start) * 100))
        run = 0
        for i in range(first, len(self.blocks)):
            run = run + 1 if not self.blocks[i] else 0
            if run >= need:
                return self.time_of(i - need + 1)
        return None

    def gaps(self, t0, t1, length=0.05):
        """Silence runs of at least `length` seconds between t0 and t1."""
        self.update()
        found, run = [], 0
        first, last = int((t0 - self.start) * 100), int((t1 - self.start) * 100)
        for i in range(max(0, first), min(last, len(self.blocks))):
            if not self.blocks[i]:
                run += 1
                continue
            if run >= length * 100:
                found.append((self.time_of(i - run), run / 100))
            run = 0
        if run >= length * 100:
            found.append((self.time_of(min(last, len(self.blocks)) - run), run / 100))
        return found

    def stop(self):
        stop_process(self.proc, signal.SIGINT)


class Player:
    def __init__(self, program, host, work, netns=None):
        env = dict(os.environ, ZORVI_STATION_HOST=host, XDG_RUNTIME_DIR=work)
        env.pop("QT_QPA_PLATFORM", None)
        prefix = ["ip", "netns", "exec", netns] if netns else []
        self.errors = open(os.path.join(work, "stderr.txt"), "w+")
        self.proc = subprocess.Popen(prefix + [program], env=env, stdout=subprocess.DEVNULL,
                                     stderr=self.errors)
        self.window = wait_for(lambda: main_window(self.proc.pid), 30, "the main window")
        time.sleep(0.5)  # mapped is not yet ready for input on a loaded machine

    def play(self):
        click_play(self.window)

    def boxes(self):
        return [w for w in windows_of(self.proc.pid) if w != self.window]

    def stop(self):
        stop_process(self.proc, timeout=10)


def wait_sound(sink, after, timeout, what):
    return wait_for(lambda: sink.sound_since(after), timeout, what)


class StatusWatch:
    """The texts the window's labels take, as a screen reader is told of them (AT-SPI name
    changes), with the time each arrived; the wait pumps them in as they come."""

    def __init__(self):
        import pyatspi
        self.changes = []
        self.pump = glib_pump()

        def changed(event):
            try:
                # The name is read when the event arrives: a text shown for a moment only
                # is seen as the next one, but seen as a change all the same.
                if event.source.getRoleName() == "label":
                    self.changes.append((time.monotonic(), event.source.name))
            except Exception:  # the source may be gone already
                pass

        pyatspi.Registry.registerEventListener(changed, "object:property-change:accessible-name")

    def since(self, moment):
        return [name for at, name in self.changes if at >= moment]


def pause(seconds, watch):
    if watch:
        watch.pump(seconds)
    else:
        time.sleep(seconds)


def run(a, work, cleanup):
    netns = None
    if a.mode in ("route", "lossy", "blackout"):
        netns = Netns()
        cleanup.append(netns.close)
    faults = {
        "close": ["--close-after-seconds", "8"],
        "reset": ["--reset-after-seconds", "8"],
        "stall": ["--stall-after-seconds", "8"],
    }
    station_args = ["--title-interval", "0", "--faulty-connections", "1"] + faults.get(a.mode, [])
    kwargs = dict(netns=netns.server, bind=Netns.STATION_ADDR) if netns else {}
    station = start_station(station_args, **kwargs)
    cleanup.append(lambda: station.stop())
    sink = Sink(work)
    cleanup.append(sink.stop)
    player = Player(a.program, station.host_port, work,
                    netns.client if netns else None)
    cleanup.append(player.stop)

    watch = StatusWatch() if a.mode in ("close", "reset", "stall") else None
    clicked = time.monotonic()
    player.play()
    first = wait_for(lambda: sink.sound_since(clicked), 45, "the first sound",
                     watch.pump if watch else None)
    print("first sound %.2f s after Play" % (first - clicked), flush=True)

    if watch:
        # The station faults its stream 8 s in; the engine connects again behind its buffer.
        pause(max(0, first + 8 + 8 - time.monotonic()), watch)
        gaps = sink.gaps(first + 0.5, time.monotonic())
        print("%s: silence runs of 50 ms or more from the first sound to 8 s after the fault: %s"
              % (a.mode, ", ".join("%.2f s at +%.1f s" % (g[1], g[0] - first) for g in gaps)
                 or "none"), flush=True)
        if gaps:
            fail("the fault was heard")
        # Seen at all: the connection's texts (connecting, buffering, the station's name, its
        # bitrate, the title) came before; from 2 s after the first sound on, no label changes.
        if len(watch.since(0)) < 3:
            fail("the screen reader was told of no connection: %s" % watch.changes)
        after = watch.since(first + 2)
        print("%s: label changes from 2 s after the first sound on: %s"
              % (a.mode, ", ".join(after) or "none"), flush=True)
        if after:
            fail("the window showed the drop")
    elif a.mode == "restart":
        time.sleep(3)
        killed = time.monotonic()
        station.stop(signal.SIGKILL)
        lost = wait_for(lambda: sink.silence_since(killed - 0.5), 60, "the loss")
        time.sleep(max(0, killed + 6 - time.monotonic()))
        station = start_station(["--title-interval", "0"], port=station.port)
        returned = station.ready
        back = wait_sound(sink, returned, 90, "sound after the restart")
        print("restart: station down %.2f s; return to sound %.2f s (step then %d s + 2 s)"
              % (returned - killed, back - returned, step_in_effect(lost, returned)), flush=True)
    elif a.mode == "route":
        time.sleep(3)
        netns.route(False)
        gone = time.monotonic()
        lost = wait_for(lambda: sink.silence_since(gone - 0.5), 60, "the loss")
        time.sleep(max(0, gone + 20 - time.monotonic()))
        netns.route(True)
        returned = time.monotonic()
        back = wait_sound(sink, returned, 90, "sound after the route came back")
        print("route: gone %.2f s, sound lost %.2f s after it went; return to sound %.2f s "
              "(the network's return during a wait connects at once: bound 0 s + 2 s)"
              % (returned - gone, lost - gone, back - returned), flush=True)
    elif a.mode == "lossy":
        netns.shape(a.delay_ms, a.loss_percent)
        begin = time.monotonic()
        # The first seconds after the change are allowed to refill the buffer.
        time.sleep(a.seconds)
        end = time.monotonic()
        gaps = sink.gaps(begin, end)
        print("lossy: %.0f s at %g ms delay and %g %% loss both ways; silence runs of 50 ms "
              "or more: %s" % (end - begin, a.delay_ms, a.loss_percent,
                               ", ".join("%.2f s at +%.1f s" % (g[1], g[0] - begin)
                                         for g in gaps) or "none"), flush=True)
        if gaps:
            fail("audible gaps while the network was slow and lossy")
    elif a.mode == "blackout":
        time.sleep(3)
        netns.shape(0, 100)
        dark = time.monotonic()
        time.sleep(10)
        netns.shape(0, 0)
        returned = time.monotonic()
        lost = sink.silence_since(dark)
        back = wait_sound(sink, returned if lost else dark, 90, "sound after the blackout")
        if lost is None or lost > returned:
            print("blackout: the buffer covered the 10 s; no silence", flush=True)
        else:
            print("blackout: sound lost %.2f s after the loss began; return to sound %.2f s "
                  "(step then %d s + 2 s)" % (lost - dark, back - returned,
                                               step_in_effect(lost, returned)), flush=True)

    if a.mode != "lossy":
        # It goes on playing.
        pause(2, watch)
        tail = sink.gaps(time.monotonic() - 2, time.monotonic())
        if tail:
            fail("not playing steadily after the return: %s" % tail)
    if player.boxes():
        fail("a box was opened: a reconnect attempt must fail quietly")
    if player.proc.poll() is not None:
        fail("the player ended: code %s" % player.proc.returncode)
    print("PASS", flush=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["close", "reset", "stall", "restart", "route", "lossy",
                                      "blackout"])
    p.add_argument("--program", required=True)
    p.add_argument("--seconds", type=float, default=60, help="length of the lossy run")
    p.add_argument("--delay-ms", type=float, default=200, help="the lossy run's delay")
    p.add_argument("--loss-percent", type=float, default=2, help="the lossy run's loss")
    a = p.parse_args()
    require_env("PULSE_SERVER")
    use_private_sink()
    work = tempfile.mkdtemp(prefix="zorvi-reconnect-")
    cleanup = []
    try:
        # A display of its own: the clicks reach no other test's window.
        display = Processes()
        cleanup.append(display.close)
        os.environ["DISPLAY"] = start_display(display)
        if a.mode in ("close", "reset", "stall"):
            # A session bus and a screen reader's view of the window of its own too.
            os.environ["XDG_RUNTIME_DIR"] = work
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(display, work)
            os.environ.pop("AT_SPI_BUS_ADDRESS", None)
            os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
            start_accessibility_bus(display)
        run(a, work, cleanup)
    finally:
        for action in reversed(cleanup):
            try:
                action()
            except Exception as e:  # the rest is cleaned up all the same
                print("cleanup: %s" % e, flush=True)


if __name__ == "__main__":
    main()
