"""The local station speaks the protocol of a real streaming server and produces each fault."""

import configparser
import os
import random
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zorvi_testing import FIXTURES, STATION, Station, poll  # noqa: E402

WAIT = 20.0  # generous bound for anything that should happen soon on a loaded machine
MP3_KBPS = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0]
MP3_RATES = [44100, 48000, 32000, 0]


class Reply:
    """A raw HTTP/ICY reply read from a socket with reads of random sizes."""

    def __init__(self, station, path, meta=True, seed=0):
        self.rnd = random.Random(seed)
        self.sock = socket.create_connection(("127.0.0.1", station.port), timeout=WAIT)
        request = f"GET {path} HTTP/1.0\r\nHost: {station.host_port}\r\nUser-Agent: test\r\n"
        if meta:
            request += "Icy-MetaData: 1\r\n"
        self.pending = b""
        try:
            self.sock.sendall((request + "\r\n").encode())
            while b"\r\n\r\n" not in self.pending:
                data = self.sock.recv(4096)
                if not data:
                    break
                self.pending += data
        except (BrokenPipeError, ConnectionResetError):
            pass  # closed by the server: no reply
        head, _, self.pending = self.pending.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        self.status, self.header_lines = lines[0], lines[1:]
        self.headers = {}
        for line in self.header_lines:
            name, _, value = line.partition(":")
            self.headers[name.strip().lower()] = value.strip()

    def read(self, n):
        """Exactly n body bytes (fewer only at end of stream), in reads of arbitrary size."""
        out = bytearray(self.pending[:n])
        self.pending = self.pending[n:]
        while len(out) < n:
            data = self.sock.recv(min(n - len(out), self.rnd.randint(1, 700)))
            if not data:
                break
            out += data
        return bytes(out)

    def read_all(self, limit=1 << 24):
        out = bytearray(self.pending)
        self.pending = b""
        while len(out) < limit:
            try:
                data = self.sock.recv(65536)
            except ConnectionResetError:
                break
            if not data:
                break
            out += data
        return bytes(out)

    def close(self):
        self.sock.close()


def read_blocks(reply, count):
    """De-interleaves `count` metadata intervals; returns (audio, [block bodies])."""
    metaint = int(reply.headers["icy-metaint"])
    audio, blocks = bytearray(), []
    for _ in range(count):
        audio += reply.read(metaint)
        length = reply.read(1)[0] * 16
        blocks.append(reply.read(length))
    return bytes(audio), blocks


def mp3_frame_length(audio, pos):
    h = audio[pos:pos + 4]
    if len(h) < 4 or h[0] != 0xFF or (h[1] & 0xFE) != 0xFA:
        return 0
    kbps, rate = MP3_KBPS[h[2] >> 4], MP3_RATES[(h[2] >> 2) & 3]
    return 144000 * kbps // rate + ((h[2] >> 1) & 1) if kbps and rate else 0


def mp3_frames_chain(audio):
    """(frames, end, intact): consecutive MPEG-1 Layer III frames from the first true frame
    header on, where the chain ends, and whether it reached the end of the data; foreign bytes
    mixed into the audio break the chain."""
    def chains(pos, count):
        for _ in range(count):
            n = mp3_frame_length(audio, pos)
            if not n:
                return False
            pos += n
        return True

    pos = next(i for i in range(len(audio)) if chains(i, 3))
    frames = 0
    while pos + 4 <= len(audio):
        n = mp3_frame_length(audio, pos)
        if not n:
            return frames, pos, False
        pos += n
        frames += 1
    return frames, pos, True


def title_of(block):
    body = block.rstrip(b"\0")
    start = body.index(b"StreamTitle='") + len(b"StreamTitle='")
    return body[start:body.index(b"';", start)]


def ffprobe_tags(url):
    out = subprocess.run(
        # Reading 3 s of packets takes in at least one metadata interval, whatever the probe
        # needed.
        ["ffprobe", "-v", "quiet", "-icy", "1", "-read_intervals", "%+3", "-show_packets",
         "-show_entries", "format_tags",
         "-of", "default=noprint_wrappers=1", url],
        capture_output=True, text=True, timeout=60, check=True).stdout
    tags = {}
    for line in out.splitlines():
        if line.startswith("TAG:"):
            print(line)
            name, _, value = line.partition("=")
            tags[name.removeprefix("TAG:")] = value
    return tags


def listeners(station, sid):
    root = ET.fromstring(station.get(f"/stats?sid={sid}"))
    return int(root.find("CURRENTLISTENERS").text)


class Protocol(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.station = Station("--title-interval", "0")

    @classmethod
    def tearDownClass(cls):
        cls.station.stop()

    def test_ffprobe_reads_name_and_title_of_each_stream(self):
        cases = [(1, "Zorvi 96,8 FM", "Zorvi Band - Pierwsza piosenka", "128", "mp3"),
                 (2, "Zorvi 96,8 FM Dwa", "Dwójka - Utwór pierwszy", "128", "mp3"),
                 (3, "Zorvi 96,8 FM Trzy", "Trójka - Nagranie pierwsze", "96", "aac")]
        for sid, name, title, br, codec in cases:
            with self.subTest(sid=sid):
                tags = ffprobe_tags(self.station.url(f"/stream/{sid}"))
                self.assertEqual(tags["icy-name"], name)
                self.assertEqual(tags["icy-br"], br)
                self.assertEqual(tags["StreamTitle"], title)
                codec_name = subprocess.run(
                    ["ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                     "stream=codec_name", "-of", "csv=p=0", self.station.url(f"/stream/{sid}")],
                    capture_output=True, text=True, timeout=60, check=True).stdout.strip()
                self.assertEqual(codec_name, codec)

    def test_control_title_reaches_ffprobe(self):
        self.station.set_title(2, "Nowy tytuł; z 'apostrofem'")
        try:
            tags = ffprobe_tags(self.station.url("/stream/2"))
            self.assertEqual(tags["StreamTitle"], "Nowy tytuł; z 'apostrofem'")
        finally:
            self.station.set_title(2, "Dwójka - Utwór pierwszy")

    def test_playlist_parses_and_names_the_stream(self):
        for sid in (1, 2, 3):
            with self.subTest(sid=sid):
                with urllib.request.urlopen(self.station.url(f"/listen.pls?sid={sid}"),
                                            timeout=WAIT) as r:
                    self.assertEqual(r.headers["Content-Type"], "audio/x-scpls")
                    text = r.read().decode()
                pls = configparser.ConfigParser()
                pls.read_string(text)
                section = pls["playlist"]
                self.assertEqual(section["NumberOfEntries"], "1")
                self.assertEqual(section["Version"], "2")
                self.assertEqual(section["Length1"], "-1")
                self.assertEqual(section["File1"], self.station.url(f"/stream/{sid}"))
                self.assertTrue(section["Title1"].startswith("Zorvi 96,8 FM"))
        with self.assertRaises(urllib.error.HTTPError) as e:
            self.station.get("/listen.pls?sid=4")
        self.assertEqual(e.exception.code, 404)

    def test_stats_count_the_listeners_of_each_stream(self):
        root = ET.fromstring(self.station.get("/stats?sid=1"))
        self.assertEqual(root.tag, "SHOUTCASTSERVER")
        for element in ("PEAKLISTENERS", "MAXLISTENERS", "SERVERTITLE", "SONGTITLE", "BITRATE"):
            self.assertIsNotNone(root.find(element), element)
        self.assertEqual(root.find("SERVERTITLE").text, "Zorvi 96,8 FM")
        self.assertEqual(listeners(self.station, 2), 0)
        replies = [Reply(self.station, "/stream/2", seed=i) for i in range(3)]
        try:
            self.assertEqual(poll(lambda: listeners(self.station, 2) == 3, WAIT), True)
            # Listeners of earlier tests may still be on their way out.
            self.assertEqual(poll(lambda: listeners(self.station, 1) == 0, WAIT), True)
            self.assertEqual(listeners(self.station, 2), 3)
        finally:
            for r in replies:
                r.close()
        self.assertEqual(poll(lambda: listeners(self.station, 2) == 0, WAIT), True)

    def test_metadata_split_across_arbitrary_reads_deinterleaves(self):
        for seed in range(3):
            with self.subTest(seed=seed):
                reply = Reply(self.station, "/stream/1", seed=seed)
                try:
                    self.assertEqual(reply.status, "ICY 200 OK")
                    self.assertEqual(reply.headers["icy-metaint"], "16000")
                    audio, blocks = read_blocks(reply, 5)
                finally:
                    reply.close()
                # The burst starts inside a frame, as real servers' bursts do.
                self.assertFalse(audio[0] == 0xFF and audio[1] >= 0xE0)
                frames, _, intact = mp3_frames_chain(audio)
                self.assertTrue(intact)
                self.assertGreater(frames, 180)
                self.assertRegex(blocks[0], rb"^StreamTitle='Zorvi Band - Pierwsza piosenka';"
                                 rb"StreamUrl='http://127\.0\.0\.1:\d+/';\0*$")
                self.assertEqual(len(blocks[0]) % 16, 0)
                self.assertEqual(blocks[1:], [b""] * 4)  # unchanged: length byte 0

    def test_title_change_arrives_in_the_next_block(self):
        reply = Reply(self.station, "/stream/3", seed=7)
        try:
            _, first = read_blocks(reply, 1)
            self.station.set_title(3, "Zmiana - Łąka")
            # Blocks already sent (the rest of the burst) still carry no change.
            later = []
            while len(later) < 10 and not (later and later[-1]):
                later += read_blocks(reply, 1)[1]
            later += read_blocks(reply, 1)[1]
        finally:
            reply.close()
            self.station.set_title(3, "Trójka - Nagranie pierwsze")
        self.assertEqual(title_of(first[0]), "Trójka - Nagranie pierwsze".encode())
        self.assertEqual(later[:-2], [b""] * (len(later) - 2))
        self.assertEqual(title_of(later[-2]), "Zmiana - Łąka".encode())
        self.assertEqual(later[-1], b"")

    def test_without_icy_metadata_no_blocks_are_interleaved(self):
        reply = Reply(self.station, "/stream/1", meta=False)
        try:
            self.assertNotIn("icy-metaint", reply.headers)
            audio = reply.read(3 * 16000 + 100)
        finally:
            reply.close()
        frames, _, intact = mp3_frames_chain(audio)
        self.assertTrue(intact)
        self.assertGreater(frames, 100)

    def test_many_listeners_keep_real_time(self):
        count, seconds = 50, 5.0
        rate = 128000 / 8
        received = [0] * count
        errors = []

        def listen(i):
            try:
                r = Reply(self.station, "/stream/1", seed=i)
                r.read(65536)  # the burst
                start = time.monotonic()
                while time.monotonic() - start < seconds:
                    received[i] += len(r.read(4096))
                r.close()
            except OSError as e:
                errors.append(e)

        threads = [threading.Thread(target=listen, args=(i,)) for i in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(WAIT + seconds)
        self.assertEqual(errors, [])
        ratios = sorted(r / (rate * seconds) for r in received)
        print(f"{count} listeners over {seconds} s after the burst: lowest {ratios[0]:.2f}, "
              f"median {ratios[count // 2]:.2f} of 128 kbit/s")
        self.assertGreaterEqual(ratios[0], 0.8)


class Faults(unittest.TestCase):
    def reply(self, args, path="/stream/1", meta=True):
        station = Station(*args)
        self.addCleanup(station.stop)
        reply = Reply(station, path, meta=meta)
        self.addCleanup(reply.close)
        return station, reply

    def test_status_line_and_header_faults(self):
        cases = [
            ([], "ICY 200 OK", ["icy-name:Zorvi 96,8 FM", "icy-br:128"], ["ICY-NAME"]),
            (["--status-line", "http"], "HTTP/1.0 200 OK", ["icy-name:Zorvi 96,8 FM"], []),
            (["--no-icy-br"], "ICY 200 OK", ["icy-name:Zorvi 96,8 FM"], ["icy-br"]),
            (["--no-icy-name"], "ICY 200 OK", ["icy-br:128"], ["icy-name"]),
            (["--empty-icy-name"], "ICY 200 OK", ["icy-name:"], []),
            (["--capital-headers"], "ICY 200 OK", ["ICY-NAME:Zorvi 96,8 FM", "ICY-BR:128",
                                                  "CONTENT-TYPE:audio/mpeg"], ["icy-name"]),
            (["--space-after-colon"], "ICY 200 OK", ["icy-name: Zorvi 96,8 FM", "icy-br: 128"],
             ["icy-name:Z"]),
        ]
        for args, status, present, absent in cases:
            with self.subTest(args=args):
                _, reply = self.reply(args)
                self.assertEqual(reply.status, status)
                for line in present:
                    self.assertIn(line, reply.header_lines)
                for prefix in absent:
                    self.assertFalse([h for h in reply.header_lines if h.startswith(prefix)])
                for name in ("icy-genre", "icy-url", "icy-pub", "content-type", "icy-metaint"):
                    if "--capital-headers" not in args:
                        self.assertIn(name, reply.headers)

    def test_connection_faults(self):
        _, reply = self.reply(["--close-after-accept"])
        self.assertEqual((reply.status, reply.read_all()), ("", b""))

        _, reply = self.reply(["--close-after-bytes", "70001"])
        self.assertEqual(reply.status, "ICY 200 OK")
        self.assertEqual(len(reply.read_all()), 70001)

        _, reply = self.reply(["--stall-after-bytes", "5000"])
        self.assertEqual(len(reply.read(5000)), 5000)
        reply.sock.settimeout(1.5)
        with self.assertRaises(socket.timeout):  # open, and silent
            reply.sock.recv(1)

        _, reply = self.reply(["--trickle", "--trickle-rate", "8"])
        reply.sock.settimeout(WAIT)
        self.assertEqual(len(reply.read(1)), 1)
        start = time.monotonic()
        got = 1
        reply.sock.settimeout(0.2)
        while time.monotonic() - start < 2.0:
            try:
                got += len(reply.sock.recv(4096))
            except socket.timeout:
                pass
        self.assertLess(got, 1000)  # never a burst

    def test_timed_faults_hit_only_the_first_connections(self):
        """How each connection ends: None when it is still open and sending after the
        fault's time."""

        def ending(reply, seconds):
            reply.sock.settimeout(0.2)
            start, last, total = time.monotonic(), time.monotonic(), 0
            while time.monotonic() - start < seconds + 2.5:
                try:
                    data = reply.sock.recv(65536)
                except socket.timeout:
                    if time.monotonic() - last > 1.5:
                        return "stalls"
                    continue
                except ConnectionResetError:
                    return "reset"
                if not data:
                    return "closes"
                total += len(data)
                last = time.monotonic()
            return None

        cases = [("--close-after-seconds", "closes"), ("--reset-after-seconds", "reset"),
                 ("--stall-after-seconds", "stalls")]
        for option, how in cases:
            with self.subTest(option=option):
                station, first = self.reply([option, "1", "--faulty-connections", "1"])
                self.assertEqual(first.status, "ICY 200 OK")
                self.assertEqual(ending(first, 1), how)
                second = Reply(station, "/stream/1")
                self.addCleanup(second.close)
                self.assertEqual(second.status, "ICY 200 OK")
                self.assertIsNone(ending(second, 1))

    def test_header_delay(self):
        station = Station("--header-delay", "3")
        self.addCleanup(station.stop)
        sock = socket.create_connection(("127.0.0.1", station.port), timeout=WAIT)
        self.addCleanup(sock.close)
        sock.sendall(b"GET /stream/1 HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n")
        sock.settimeout(1.0)
        with self.assertRaises(socket.timeout):  # nothing yet: the answer is held back
            sock.recv(1)
        sock.settimeout(WAIT)
        self.assertEqual(sock.recv(10), b"ICY 200 OK")

    def test_connections_are_bounded(self):
        station, first = self.reply(["--max-connections", "2"])
        second = Reply(station, "/stream/2")
        self.addCleanup(second.close)
        third = Reply(station, "/stream/3")
        self.addCleanup(third.close)
        self.assertEqual(third.status, "")  # closed at once
        self.assertEqual(second.status, "ICY 200 OK")

    def test_playlist_faults(self):
        def entries(args):
            station = Station(*args)
            self.addCleanup(station.stop)
            pls = configparser.ConfigParser()
            pls.read_string(station.get("/listen.pls?sid=1").decode())
            n = int(pls["playlist"]["NumberOfEntries"])
            return station, [pls["playlist"][f"File{i}"] for i in range(1, n + 1)]

        station = Station("--playlist-404")
        self.addCleanup(station.stop)
        with self.assertRaises(urllib.error.HTTPError) as e:
            station.get("/listen.pls?sid=1")
        self.assertEqual(e.exception.code, 404)

        self.assertEqual(entries(["--playlist-empty"])[1], [])
        _, files = entries(["--playlist-entries", "file"])
        self.assertEqual(files, ["file://" + os.path.join(FIXTURES, "stereo-440l-660r.mp3")])
        station, files = entries(["--playlist-entries", "other-scheme"])
        self.assertEqual(files, [f"ftp://{station.host_port}/stream/1"])

        station, files = entries(["--playlist-entries", "dead-first"])
        self.assertEqual(len(files), 2)
        dead = urllib.parse.urlsplit(files[0])
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection((dead.hostname, dead.port), timeout=WAIT).close()
        self.assertEqual(files[1], station.url("/stream/1"))

    def test_redirects(self):
        station = Station("--redirect")
        self.addCleanup(station.stop)
        for path in ("/listen.pls?sid=2", "/stream/2"):
            r = Reply(station, path)
            self.addCleanup(r.close)
            self.assertEqual(r.status, "HTTP/1.0 302 Found")
            self.assertEqual(r.headers["location"], "/moved" + path)
            target = Reply(station, r.headers["location"])
            self.addCleanup(target.close)
            self.assertIn(target.status, ("HTTP/1.0 200 OK", "ICY 200 OK"))
        self.assertIn(b"stream/2", station.get("/listen.pls?sid=2"))  # urllib follows it

        station = Station("--redirect-loop")
        self.addCleanup(station.stop)
        path, seen = "/stream/1", []
        for _ in range(6):
            r = Reply(station, path)
            r.close()
            self.assertEqual(r.status, "HTTP/1.0 302 Found")
            path = r.headers["location"]
            seen.append(path)
        self.assertEqual(len(set(seen)), 2)  # it goes round between two places

    def test_metadata_faults(self):
        title = "Zorvi Band - Pierwsza piosenka".encode()
        polish = "Zażółć gęślą jaźń - Świerszcz"
        url = rb"StreamUrl='http://127\.0\.0\.1:\d+/';"
        cases = [
            ("semicolon", rb"^StreamTitle='" + title + rb";live';" + url + rb"\0*$"),
            ("url-first", rb"^" + url + rb"StreamTitle='" + title + rb"';\0*$"),
            ("no-semicolon", rb"^StreamTitle='" + title + rb"'\0*$"),
            ("empty", rb"^StreamTitle='';" + url + rb"\0*$"),
            ("utf8", rb"^StreamTitle='" + polish.encode("utf-8") + rb"';" + url + rb"\0*$"),
            ("cp1250", rb"^StreamTitle='" + polish.encode("cp1250") + rb"';" + url + rb"\0*$"),
            ("no-title", rb"^" + url + rb"\0*$"),
        ]
        for mode, pattern in cases:
            with self.subTest(mode=mode):
                _, reply = self.reply(["--meta", mode])
                _, blocks = read_blocks(reply, 1)
                self.assertRegex(blocks[0], pattern)
        _, reply = self.reply(["--meta", "oversized"])
        _, blocks = read_blocks(reply, 2)
        self.assertEqual(len(blocks[0]), 255 * 16)
        self.assertTrue(blocks[0].startswith(b"StreamTitle='" + title))
        self.assertTrue(blocks[0].endswith(b"';"))

        _, reply = self.reply(["--title-encoding", "cp1250", "--titles", "1=Łódź"])
        _, blocks = read_blocks(reply, 1)
        self.assertEqual(title_of(blocks[0]), b"\xa3\xf3d\x9f")

    def test_metaint_faults(self):
        for metaint in ("0", "2147483647"):
            with self.subTest(metaint=metaint):
                _, reply = self.reply(["--metaint", metaint])
                self.assertEqual(reply.headers["icy-metaint"], metaint)
                frames, _, intact = mp3_frames_chain(reply.read(100000))
                self.assertTrue(intact)  # no block anywhere in the audio
                self.assertGreater(frames, 200)
        _, reply = self.reply(["--metaint", "100"])
        audio, blocks = read_blocks(reply, 500)
        self.assertTrue(mp3_frames_chain(audio)[2])
        self.assertEqual(title_of(blocks[0]), b"Zorvi Band - Pierwsza piosenka")

    def test_content_faults(self):
        _, reply = self.reply(["--html"])
        self.assertEqual(reply.status, "HTTP/1.0 200 OK")
        self.assertTrue(reply.headers["content-type"].startswith("text/html"))
        self.assertTrue(reply.read_all().startswith(b"<html>"))

        def decode_errors(args):
            _, reply = self.reply(args, meta=False)
            with tempfile.NamedTemporaryFile(suffix=".mp3") as f:
                f.write(reply.read(65536))
                f.flush()
                return subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "mp3", "-i",
                                       f.name, "-f", "null", "-"], capture_output=True,
                                      text=True, timeout=60).stderr

        clean, corrupt = decode_errors([]), decode_errors(["--corrupt-frames"])
        print(f"ffmpeg on the clean burst: {len(clean.splitlines())} error lines; "
              f"on the corrupt burst: {len(corrupt.splitlines())}")
        # A burst cut at both ends may cost an error line at its edges; the damage costs many.
        self.assertLessEqual(len(clean.splitlines()), 2)
        self.assertGreaterEqual(len(corrupt.splitlines()), 8)

    def test_stats_faults(self):
        station = Station("--stats", "500")
        self.addCleanup(station.stop)
        with self.assertRaises(urllib.error.HTTPError) as e:
            station.get("/stats?sid=1")
        self.assertEqual(e.exception.code, 500)

        station = Station("--stats", "malformed")
        self.addCleanup(station.stop)
        with self.assertRaises(ET.ParseError):
            ET.fromstring(station.get("/stats?sid=1"))

        station = Station("--stats", "no-listeners")
        self.addCleanup(station.stop)
        root = ET.fromstring(station.get("/stats?sid=1"))
        self.assertIsNone(root.find("CURRENTLISTENERS"))
        self.assertIsNotNone(root.find("SERVERTITLE"))

        station = Station("--stats", "huge")
        self.addCleanup(station.stop)
        body = station.get("/stats?sid=1")
        self.assertGreater(len(body), 4 * 1024 * 1024)
        self.assertEqual(ET.fromstring(body).find("CURRENTLISTENERS").text, "0")

        station = Station("--stats", "slow", "--slow-seconds", "3")
        self.addCleanup(station.stop)
        with self.assertRaises((socket.timeout, urllib.error.URLError)):
            station.get("/stats?sid=1", timeout=1)
        self.assertEqual(ET.fromstring(station.get("/stats?sid=1", timeout=WAIT))
                         .find("CURRENTLISTENERS").text, "0")


class Lifecycle(unittest.TestCase):
    def test_other_audio_and_bitrate(self):
        ogg = os.path.join(FIXTURES, "stereo-440l-660r.ogg")
        station = Station("--audio", f"1={ogg}", "--bitrate", "1=64")
        self.addCleanup(station.stop)
        reply = Reply(station, "/stream/1", meta=False)
        self.addCleanup(reply.close)
        self.assertEqual(reply.headers["content-type"], "application/ogg")
        self.assertEqual(reply.headers["icy-br"], "64")
        # The burst spans several passes of the file, chained as separate logical streams.
        with tempfile.NamedTemporaryFile(suffix=".ogg") as f:
            f.write(reply.read(65536))
            f.flush()
            out = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", f.name, "-f", "s16le",
                                  "-ac", "2", "-ar", "44100", "-"], capture_output=True,
                                 timeout=60)
        seconds = len(out.stdout) / 4 / 44100
        print(f"ffmpeg decoded {seconds:.1f} s from the Ogg burst; errors: {out.stderr!r}")
        self.assertGreater(seconds, 12.0)  # more than two passes of the 6 s file

    def test_sigterm_stops_with_a_listener_connected(self):
        station = Station()
        reply = Reply(station, "/stream/1")
        self.addCleanup(reply.close)
        reply.read(1000)
        self.assertEqual(station.stop(timeout=WAIT), 0)
        self.assertEqual(station.proc.returncode, 0)

    def test_closing_stdin_stops_it(self):
        station = Station()
        self.addCleanup(station.stop)
        reply = Reply(station, "/stream/1")
        self.addCleanup(reply.close)
        station.proc.stdin.close()
        self.assertEqual(station.proc.wait(WAIT), 0)

    def test_max_run_seconds_and_bad_arguments(self):
        station = Station("--max-run-seconds", "1")
        self.assertEqual(station.proc.wait(WAIT), 0)
        station.stop()
        for args in (["--titles", "9=A"], ["--metaint", "-1"], ["--bitrate", "1=0"]):
            with self.subTest(args=args):
                with self.assertRaises(RuntimeError):
                    Station(*args)
        help_text = subprocess.run([sys.executable, STATION,
                                    "--help"], capture_output=True, text=True, timeout=WAIT).stdout
        for switch in ("--status-line", "--playlist-entries", "--meta", "--stats", "--trickle",
                       "--stall-after-bytes", "--corrupt-frames", "--redirect-loop"):
            self.assertIn(switch, help_text)


if __name__ == "__main__":
    unittest.main()
