#!/usr/bin/env python3
"""The Windows engine (bass.dll through engine_probe.exe) under Wine, against the local station
and Debian's Icecast2 on loopback, heard at a PulseAudio null sink of the test's own: Wine's
WASAPI is a PulseAudio client there.

    engine_wine.py formats mp3|aac|ogg|opus   the tones of each format, their pitch, no gap
    engine_wine.py timing                     titles, levels and volume against the sink's clock
    engine_wine.py reconnect                  a dropped connection resumed behind the buffer
    engine_wine.py icecast                    a real server's mounts, and a listener it drops
    engine_wine.py errors                     the error code of each fault
    engine_wine.py device                     the sound server vanishes and comes back
    engine_wine.py tls                        trusted, untrusted, wrong-host, expired
    engine_wine.py dist                       zorviplay.exe from the assembled dist/ folder
"""
import base64
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import wine_testing as wt
from wine_testing import zt

FIXTURES = zt.FIXTURES
THRESHOLD = 0.25  # the timing fixture's tones peak at 0.5, its silences at 0


def check(condition, message):
    if not condition:
        zt.fail(message)


def play(url, seconds, *args, sink_tag="play"):
    """Plays `url` for `seconds` into a sink of its own; the probe and the recording."""
    sink = wt.private_sink(sink_tag)
    recorder = wt.TimedRecorder(sink)
    probe = wt.Probe(url, "--seconds", seconds, *args, env=wt.wine_env(PULSE_SINK=sink))
    status = probe.wait(seconds + 40)
    recorder.stop()
    if status != 0:
        zt.fail(f"the probe ended with {status}: " + "\n".join(
            " ".join(w) for _, _, w in probe.lines) + "\n" + "\n".join(probe.stderr))
    return probe, recorder


def first_sound_after_play(probe, recorder):
    played = probe.first("play")
    check(played is not None, "the stream did not play")
    frame = recorder.first_sound(after_frame=recorder.frame_at(played[0]))
    check(frame is not None, "nothing was heard at the sink")
    return frame, recorder.time_of(frame) - played[0]


def check_tones(recorder, begin, count, name):
    """440 Hz left and 660 Hz right over the frames given, by amplitude and by pitch."""
    l440, l660 = recorder.tone(0, 440, begin, count), recorder.tone(0, 660, begin, count)
    r440, r660 = recorder.tone(1, 440, begin, count), recorder.tone(1, 660, begin, count)
    left, right = recorder.frequency(0, begin, count), recorder.frequency(1, begin, count)
    print(f"{name}: left 440 Hz {l440:.3f} (660 Hz {l660:.3f}), right 660 Hz {r660:.3f} "
          f"(440 Hz {r440:.3f}); pitch {left:.1f} / {right:.1f} Hz", flush=True)
    check(l440 > 0.05 and r660 > 0.05, f"{name}: the tones are missing at the sink")
    check(l440 > 10 * l660 and r660 > 10 * r440,
          f"{name}: the channels are not 440 Hz left and 660 Hz right")
    # A rate handed over wrongly (48 kHz played at 44.1) is off by 8 %: 40 Hz.
    check(abs(left - 440) <= 1.0 and abs(right - 660) <= 1.0,
          f"{name}: the pitch is {left:.1f} / {right:.1f} Hz")


def formats(kind):
    fixture = {"mp3": "stereo-440l-660r.mp3", "aac": "stereo-440l-660r.aac",
               "ogg": "stereo-440l-660r.ogg", "opus": "stereo-440l-660r.opus"}[kind]
    with zt.Station("--audio", "1=" + os.path.join(FIXTURES, fixture),
                    "--titles", "1=Pierwszy|Drugi", "--title-interval", "2",
                    stderr=subprocess.DEVNULL) as station:
        probe, recorder = play(station.url("/stream/1"), 8, sink_tag=kind)
    frame, delay = first_sound_after_play(probe, recorder)
    print(f"{kind}: first sound {delay * 1000:.0f} ms after Play", flush=True)
    ended = recorder.frame_at(probe.first("free")[0]) if probe.first("free") else len(
        recorder.left)
    begin = frame + wt.RATE // 2
    check(ended - begin > 2 * wt.RATE, f"{kind}: less than 2.5 s was heard")
    check_tones(recorder, begin, ended - begin - wt.RATE // 4, kind)
    gaps = recorder.silent_blocks(frame, ended - wt.RATE // 4)
    print(f"{kind}: {gaps} silent 10 ms blocks while playing", flush=True)
    check(gaps == 0, f"{kind}: {gaps} silent 10 ms blocks while playing")
    titles = [" ".join(words) for _, words in probe.events("meta")]
    check(any("Drugi" in t for t in titles), f"{kind}: the second title never came: {titles}")


def edges(values, time_of):
    """(time, rising) where the series crosses the threshold."""
    found = []
    for i in range(1, len(values)):
        was, now = values[i - 1] > THRESHOLD, values[i] > THRESHOLD
        if was != now:
            found.append((time_of(i), now))
    return found


def nearest(found, t, rising):
    """Signed distance from t to the nearest edge of the given direction."""
    distances = [t - e for e, r in found if r == rising]
    return min(distances, key=abs) if distances else 1e9


def timing():
    """As the Linux engine's timing test: the station plays 0.5 s of tone and 0.5 s of silence,
    a title change on every third loop start (a tone edge); levels are read every 5 ms; the
    volume goes to 0 a quarter second into the 7th tone by the level, and back into the 8th."""
    with zt.Station("--audio", "1=" + os.path.join(FIXTURES, "bursts-440l-660r-48k.mp3"),
                    "--align-loops", "--metaint", "48000", "--title-interval", "1.4",
                    "--titles", "1=Pierwszy|Drugi|Trzeci", stderr=subprocess.DEVNULL) as station:
        probe, recorder = play(station.url("/stream/1"), 14.5, "--levels", "--mute-tone", "7",
                               sink_tag="timing")
    frame, delay = first_sound_after_play(probe, recorder)
    print(f"first sound {delay * 1000:.0f} ms after Play", flush=True)
    envelope = recorder.envelope()
    sink = edges(envelope, lambda ms: recorder.time_of((ms + 1) * (wt.RATE // 1000)))
    sharp = edges(recorder.envelope(2), lambda ms: recorder.time_of((ms + 1) * (wt.RATE // 1000)))
    check(len(sink) >= 10, f"{len(sink)} tone edges at the sink")

    play_time = probe.first("play")[0]
    readings = probe.events("level")
    peaks = [max(int(w[0]), int(w[1])) / 32768 for _, w in readings]
    errors = []
    for i in range(1, len(peaks)):
        was, now = peaks[i - 1] > THRESHOLD, peaks[i] > THRESHOLD
        t = readings[i][0]
        if was == now or t < play_time + 1.5:
            continue
        d = nearest(sink, t, now)
        if abs(d) > 0.15:
            continue  # the muted tone is missing at the sink
        at_sink, earliest = t - d, readings[i - 1][0]
        # The level crossed between the reading before and the one that saw it.
        error = t - at_sink if at_sink > t else earliest - at_sink if at_sink < earliest else 0
        errors.append(error)
    print("level edges against the sink's (ms): " + " ".join(f"{e * 1000:+.0f}" for e in errors),
          flush=True)
    check(len(errors) >= 8, f"{len(errors)} level edges matched the sink's")
    worst = max(map(abs, errors))
    check(worst <= 0.030, f"a level edge {worst * 1000:.0f} ms from the sink's")

    titles = probe.events("meta")
    changes = []
    for (t, words), (_, before) in zip(titles[1:], titles):
        if words != before:
            changes.append(nearest(sink, t, True))
    print("title changes against the tone edge (ms): " + " ".join(
        f"{d * 1000:+.0f}" for d in changes), flush=True)
    check(len(changes) >= 2, f"{len(changes)} title changes")
    check(all(abs(d) <= 0.050 for d in changes), "a title change more than 50 ms from its tone")

    volumes = probe.events("volume")
    check(len(volumes) == 2, f"{len(volumes)} volume changes")
    for t, words in volumes:
        level = float(words[0])
        d = nearest(sharp, t, level > 0)
        print(f"volume {level:.0f} heard {-d * 1000:.0f} ms after the call", flush=True)
        check(-0.050 <= d <= 0, f"volume {level:.0f} heard {-d * 1000:.0f} ms after the call")


def reconnect():
    """The station closes the first connection after 4 s and resets the second after 4 s; the
    stream resumes each time behind its buffer: nothing is heard of either, the title goes on."""
    with zt.Station("--audio", "1=" + os.path.join(FIXTURES, "stereo-440l-660r.mp3"),
                    "--close-after-seconds", "4", "--faulty-connections", "1",
                    "--titles", "1=Pierwszy|Drugi", "--title-interval", "3",
                    stderr=subprocess.DEVNULL) as station:
        probe, recorder = play(station.url("/stream/1"), 12, "--reconnect", "1",
                               sink_tag="reconnect")
    frame, _ = first_sound_after_play(probe, recorder)
    check(probe.first("end") is None, "the stream ended at the drop")
    states = [w[0] for _, w in probe.events("state")]
    check(states and all(s == "1" for s in states), f"the stream's states: {states}")
    ended = recorder.frame_at(probe.first("free")[0])
    gaps = recorder.silent_blocks(frame, ended - wt.RATE // 4)
    print(f"reconnect: {gaps} silent 10 ms blocks in {(ended - frame) / wt.RATE:.1f} s",
          flush=True)
    check(gaps == 0, f"{gaps} silent 10 ms blocks across the drop")
    check_tones(recorder, frame + wt.RATE // 2, ended - frame - wt.RATE, "across the drop")


class Icecast:
    """tools/icecast_relay.py: Debian's icecast2 on loopback, its mounts fed in real time."""

    def __init__(self):
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(zt.ROOT, "tools", "icecast_relay.py")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = zt.first_line(self.proc, 30).decode()
        check(line.startswith("Serving on "), f"icecast2 did not start: {line!r}")
        self.base = line.split()[2].rstrip("/")

    def admin(self, path):
        request = urllib.request.Request(self.base + "/admin/" + path)
        request.add_header("Authorization",
                           "Basic " + base64.b64encode(b"admin:zorvi").decode())
        direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with direct.open(request, timeout=10) as reply:
            return reply.read().decode()

    def drop_listeners(self, mount):
        listing = self.admin("listclients?mount=" + mount)
        ids = [part.split("</ID>")[0] for part in listing.split("<ID>")[1:]]
        return sum("<return>1</return>" in self.admin(f"killclient?mount={mount}&id={i}")
                   for i in ids)

    def close(self):
        zt.stop_process(self.proc)


def icecast():
    server = Icecast()
    try:
        for mount in ("/zorvi.mp3", "/zorvi.aac", "/zorvi.ogg"):
            name = mount.lstrip("/")
            dropped = []
            # The mp3 mount's listener is dropped by the server half way: heard as nothing.
            timer = threading.Timer(5, lambda: dropped.append(server.drop_listeners(mount))) \
                if mount.endswith("mp3") else None
            if timer:
                timer.start()
            probe, recorder = play(server.base + mount, 9, "--reconnect", "1",
                                   sink_tag=name.replace(".", "_"))
            if timer:
                timer.join()
                check(dropped and dropped[0] >= 1, "icecast2 dropped no listener")
            frame, delay = first_sound_after_play(probe, recorder)
            ended = recorder.frame_at(probe.first("free")[0])
            gaps = recorder.silent_blocks(frame, ended - wt.RATE // 4)
            print(f"icecast {mount}: first sound {delay * 1000:.0f} ms after Play, {gaps} silent "
                  f"10 ms blocks in {(ended - frame) / wt.RATE:.1f} s"
                  + (f", {dropped[0]} listener dropped" if timer else ""), flush=True)
            check(gaps == 0, f"{mount}: {gaps} silent 10 ms blocks")
            check(probe.first("end") is None, f"{mount}: the stream ended")
            if mount.endswith("mp3"):
                check_tones(recorder, frame + wt.RATE // 2, ended - frame - wt.RATE, mount)
            if mount.endswith("mp3"):  # the other mounts carry no ICY titles
                titles = [" ".join(w) for _, w in probe.events("meta")]
                check(any("Pierwsza piosenka" in t for t in titles), f"{mount}: no title")
    finally:
        server.close()


class RawServer:
    """A loopback server of the test's own for faults the station cannot produce: each
    connection gets `answer` (bytes, or a function of the connection that sends itself) and is
    closed; with None it gets nothing and is held open."""

    def __init__(self, answer=None):
        self.answer = answer
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.port = self.socket.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}/"
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection = self.socket.accept()[0]
            except OSError:
                return
            self.held.append(connection)
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _serve(self, connection):
        try:
            connection.recv(4096)
            if self.answer is None:
                return
            if callable(self.answer):
                self.answer(connection)
            else:
                connection.sendall(self.answer)
            connection.shutdown(socket.SHUT_RDWR)
        except OSError:  # the engine gave up first
            pass


def endless_headers(connection):
    connection.sendall(b"HTTP/1.0 200 OK\r\n")
    for _ in range(100000):
        connection.sendall(b"X-Filler: " + b"a" * 200 + b"\r\n")


def huge_playlist():
    body = b"[playlist]\n"
    while len(body) < 200 * 1024:
        body += b"Title1=" + b"x" * 100 + b"\n"
    return b"HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n" + body


def errors():
    """Each fault's code, as on Linux: 2 refused or an HTTP error, 32 a name that does not
    resolve (in a network namespace of the probe's own with nothing up, where its resolver's
    queries go nowhere), 40 a server that never answers, 48 another scheme. A host out of
    reach is left to Linux's test: Wine's sockets are made by the Wine server, in the network
    namespace the server runs in, so a namespace of the probe's own would not hold them."""
    servers = {
        "silent": RawServer(),
        "endless headers": RawServer(endless_headers),
        "garbage": RawServer(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"
                             + b"g" * 400000),
        "ftp redirect": RawServer(b"HTTP/1.0 302 Found\r\nLocation: ftp://127.0.0.1/x\r\n\r\n"),
        "huge playlist": RawServer(huge_playlist()),
    }
    # name, station switches (None: no station), the URL or the station's path, switches of the
    # probe, the code
    table = [
        ("refused", None, f"http://127.0.0.1:{zt.closed_port()}/", (), 2),
        ("closed at once", ["--close-after-accept"], "/listen.pls?sid=1", (), 2),
        ("playlist 404", ["--playlist-404"], "/listen.pls?sid=1", (), 2),
        ("redirect loop", ["--redirect-loop"], "/listen.pls?sid=1", (), 2),
        ("html", ["--html"], "/listen.pls?sid=1", (), 41),
        ("huge metaint", ["--metaint", "5000000"], "/listen.pls?sid=1", (), 41),
        ("trickle", ["--trickle"], "/listen.pls?sid=1", ("--timeout", "1500"), 40),
        ("silent server", None, servers["silent"].url, ("--timeout", "1500"), 40),
        ("endless headers", None, servers["endless headers"].url, (), 2),
        ("garbage audio", None, servers["garbage"].url, (), 41),
        ("redirect to ftp", None, servers["ftp redirect"].url, (), 48),
        ("huge playlist", None, servers["huge playlist"].url, (), 2),
        ("other scheme", None, "ftp://127.0.0.1/zorvi.mp3", (), 48),
        ("unknown host", None, "http://zorvi-station.invalid/listen.pls", ("--timeout", "3000"),
         32),
    ]
    for name, switches, where, extra, code in table:
        station = zt.Station(*switches, stderr=subprocess.DEVNULL) if switches else None
        url = station.url(where) if station else where
        try:
            # The name is looked up from a network namespace of the probe's own with nothing up:
            # no query leaves this machine.
            isolated = url.startswith("http://zorvi-station")
            prefix = ("unshare", "--net") if isolated else ()
            probe = wt.Probe(url, "--device", "0", "--seconds", "0", *extra, prefix=prefix)
            probe.wait(60)
        finally:
            if station:
                station.stop()
        opened = probe.first("open")
        check(opened is not None, f"{name}: no answer from the probe: {probe.stderr}")
        print(f"fault {name:<16} -> {' '.join(opened[1])}", flush=True)
        check(opened[1] == ["error", str(code)],
              f"{name}: {' '.join(opened[1])}, wanted error {code}")
        freed = probe.first("free")
        check(freed is not None and freed[1] == ["threads", "0"],
              f"{name}: engine threads left after BASS_Free: {freed}")


def tls():
    """As on Linux (tests/tools/tls_test.py): the station behind a TLS front with throw-away
    certificates. Schannel under Wine checks no certificate of its own accord (every one would
    pass), so the test CA is named with SSL_CERT_FILE, which the engine hands to libcurl, and
    libcurl then checks the chain, the host and the dates itself, through the system's chain
    engine: the same refusals. That Schannel refuses them against the Windows certificate store
    when SSL_CERT_FILE is not set is what only a real Windows shows."""
    work = tempfile.mkdtemp(prefix="zorvi-wine-tls-")
    front_script = os.path.join(zt.ROOT, "tools", "tls_front.py")
    subprocess.run([sys.executable, front_script, "--make-certificates", work], check=True,
                   timeout=60)
    ca = subprocess.run(["winepath", "-w", os.path.join(work, "ca.pem")], capture_output=True,
                        text=True, env=wt.wine_env(), timeout=60).stdout.strip()
    check(ca.startswith("Z:"), f"winepath gave {ca!r}")
    procs = zt.Processes()
    try:
        station = procs.start_station("--titles", "1=Pierwszy|Drugi", "--title-interval", "1")
        for cert, code in (("good", None), ("untrusted", 2), ("wrong-host", 2), ("expired", 2)):
            front = procs.start([sys.executable, front_script, "--cert", f"{work}/{cert}.pem",
                                 "--key", f"{work}/{cert}.key", "--upstream", str(station.port)],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            port = zt.first_line(front, 10).decode().rstrip("/\n").rsplit(":", 1)[1]
            url = f"https://localhost:{port}/stream/1"
            probe = wt.Probe(url, "--device", "0", "--seconds", "2.5",
                             env=wt.wine_env(SSL_CERT_FILE=ca))
            probe.wait(60)
            opened = probe.first("open")
            check(opened is not None, f"{cert}: no answer from the probe: {probe.stderr}")
            why = [line for line in probe.stderr if "zorvi-engine" in line]
            print(f"{cert:<10} -> {' '.join(opened[1])}" + (f" ({why[-1]})" if why else ""),
                  flush=True)
            if code is None:
                check(opened[1][0] == "handle", f"{cert}: refused: {probe.stderr}")
                check(probe.events("meta"), f"{cert}: no title came over TLS")
            else:
                check(opened[1] == ["error", str(code)], f"{cert}: {' '.join(opened[1])}")
                check(why, f"{cert}: the engine's log does not say why")
            front.stdin.close()
            zt.stop_process(front)
    finally:
        procs.close()


def run_for(probe, seconds):
    """Lets the probe run on for `seconds`; it must not end meanwhile."""
    try:
        probe.proc.wait(seconds)
    except subprocess.TimeoutExpired:
        return
    zt.fail("the probe ended early: " + "\n".join(" ".join(w) for _, _, w in probe.lines)
            + "\n" + "\n".join(probe.stderr))


def device():
    """The sound server is killed under a playing stream and started again on the same socket a
    second later (Wine's endpoint is invalidated, then there again): the stream plays on, on the
    clock, and is heard again once the server answers; the failures are logged once each. A
    server that stays away longer than the wait stops the stream with error 3 (no driver).
    BASS_Free leaves no thread either way."""
    pulse = wt.PrivatePulse()
    with zt.Station("--audio", "1=" + os.path.join(FIXTURES, "stereo-440l-660r.mp3"),
                    stderr=subprocess.DEVNULL) as station:
        before, _ = pulse.start()
        probe = wt.Probe(station.url("/stream/1"), "--seconds", 16, env=pulse.client_env())
        run_for(probe, 5)
        before.stop()
        killed = time.monotonic()
        pulse.kill()
        run_for(probe, 1)
        after, answered = pulse.start()
        status = probe.wait(40)
        after.stop()
        check(status == 0, f"the probe ended with {status}: {probe.stderr}")

        frame, delay = first_sound_after_play(probe, before)
        print(f"device: first sound {delay * 1000:.0f} ms after Play", flush=True)
        check_tones(before, frame + wt.RATE // 2, before.frame_at(killed) - frame - wt.RATE,
                    "before the server vanished")
        states = [w for _, w in probe.events("state")]
        check(states and all(w == ["1", "0"] for w in states),
              f"the stream did not play on without its server: states {states}")
        check(probe.first("end") is None, "the stream ended without its server")
        back = after.first_sound(after_frame=after.frame_at(answered))
        check(back is not None, "no sound after the server came back")
        print(f"device: sound back {after.time_of(back) - answered:.2f} s after the server "
              "answered again", flush=True)
        # The engine looks again after a growing pause (0.1 s, then doubled up to 2 s), and a
        # stream opens its new sink at most 1 s after its last.
        check(after.time_of(back) - answered <= 5.0, "the sound did not come back within 5 s")
        ended = after.frame_at(probe.first("free")[0])
        check_tones(after, back + wt.RATE // 2, ended - back - wt.RATE, "after it came back")
        gaps = after.silent_blocks(back, ended - wt.RATE // 4)
        print(f"device: {gaps} silent 10 ms blocks after the sound came back", flush=True)
        check(gaps == 0, f"{gaps} silent 10 ms blocks after the sound came back")
        logged = [line for line in probe.stderr if line.startswith("zorvi-engine: ")]
        print("device: logged\n  " + "\n  ".join(logged), flush=True)
        check(any("0x88890004 AUDCLNT_E_DEVICE_INVALIDATED" in line for line in logged),
              "the endpoint's loss was not logged")
        check(len(logged) == len(set(logged)), "a failure was logged more than once")
        check(probe.first("free")[1] == ["threads", "0"],
              f"engine threads left after BASS_Free: {probe.first('free')}")

        # Away for longer than the wait: stopped with error 3, ended, not hung.
        probe = wt.Probe(station.url("/stream/1"), "--seconds", 15, "--server-wait", 1500,
                         env=pulse.client_env())
        run_for(probe, 4)
        killed = time.monotonic()
        pulse.kill()
        status = probe.wait(40)
        check(status == 0, f"the probe ended with {status}: {probe.stderr}")
        stopped = [(t, w) for t, w in probe.events("state") if w[0] == "0"]
        check(stopped, "the stream did not stop once its server stayed away")
        print(f"device: stopped {stopped[0][0] - killed:.2f} s after the server vanished, "
              f"error {stopped[0][1][1]}", flush=True)
        check(stopped[0][1][1] == "3", f"stopped with error {stopped[0][1][1]}, wanted 3")
        check(stopped[0][0] - killed >= 1.5, "stopped before the wait was over")
        check(probe.first("end") is not None, "no end sync for the stopped stream")
        check(probe.first("free")[1] == ["threads", "0"],
              f"engine threads left after BASS_Free: {probe.first('free')}")


def dist():
    """The assembled folder runs as it is: zorviplay.exe from dist/, with no search path to the
    kit, plays the station's MP3 and Vorbis and Icecast2's MP3 mount into the sink with their
    tones and titles, and ends with 0 after --seconds."""
    folder = os.environ.get("ZORVI_WINDOWS_DIST", "")
    player = os.path.join(folder, "zorviplay.exe")
    check(os.path.exists(player), f"{player} is not assembled (scripts/build-windows.sh)")
    env = wt.wine_env()
    env.pop("WINEPATH", None)
    server = Icecast()
    try:
        with zt.Station("--audio", "1=" + os.path.join(FIXTURES, "stereo-440l-660r.mp3"),
                        "--audio", "2=" + os.path.join(FIXTURES, "stereo-440l-660r.ogg"),
                        "--titles", "1=Pierwszy|Drugi", "--titles", "2=Pierwszy|Drugi",
                        "--title-interval", "1", stderr=subprocess.DEVNULL) as station:
            for name, url in (("station mp3", station.url("/stream/1")),
                              ("station ogg", station.url("/stream/2")),
                              ("icecast mp3", server.base + "/zorvi.mp3")):
                sink = wt.private_sink(name.replace(" ", "_"))
                recorder = wt.TimedRecorder(sink)
                run = subprocess.run([wt.wine(), player, url, "--seconds", "5"],
                                     capture_output=True, text=True, timeout=60,
                                     env=dict(env, PULSE_SINK=sink))
                recorder.stop()
                titles = [line for line in run.stdout.splitlines() if line.startswith("meta:")]
                print(f"dist zorviplay {name}: exit {run.returncode}, {len(titles)} title(s)",
                      flush=True)
                check(run.returncode == 0, f"{name}: exit {run.returncode}: {run.stderr}")
                check(titles, f"{name}: no title printed")
                frame = recorder.first_sound()
                check(frame is not None, f"{name}: nothing was heard")
                check_tones(recorder, frame + wt.RATE // 2, 3 * wt.RATE, f"dist {name}")
    finally:
        server.close()


def main():
    groups = {"formats": formats, "timing": timing, "reconnect": reconnect, "icecast": icecast,
              "errors": errors, "tls": tls, "device": device, "dist": dist}
    if len(sys.argv) < 2 or sys.argv[1] not in groups:
        print(__doc__)
        return 2
    groups[sys.argv[1]](*sys.argv[2:])
    print("PASS", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
