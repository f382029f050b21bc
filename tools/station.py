#!/usr/bin/env python3
"""A local Zorvi 96,8 FM station on 127.0.0.1 for tests and for playing without the internet.

Serves, for stream ids 1, 2 and 3:
  GET /listen.pls?sid=N       a PLS playlist naming the stream
  GET /stream/N               the stream: ICY headers, a burst, then real-time audio with
                              in-band titles every icy-metaint bytes when the client sends
                              "Icy-MetaData: 1"
  GET /stats?sid=N            SHOUTcast-style XML statistics with the live listener count
  GET /control/title?sid=N&text=T   replaces the current title at once
  GET /control/close?sid=N    closes every listener of the stream (FIN), the station on air
Switches (see --help) make it misbehave in the ways real servers do.
State lives in memory only.
"""

import argparse
import html
import os
import random
import select
import signal
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")

STREAMS = {
    1: {
        "name": "Zorvi 96,8 FM",
        "genre": "Pop",
        "br": 128,
        "audio": os.path.join(FIXTURES, "stereo-440l-660r.mp3"),
        "titles": [
            "Zorvi Band - Pierwsza piosenka",
            "Kapela Łódzka - Żółta łódź",
            "Zorvi Band - Trzecia piosenka",
        ],
    },
    2: {
        "name": "Zorvi 96,8 FM Dwa",
        "genre": "Rock",
        "br": 128,
        "audio": os.path.join(FIXTURES, "mono-440.mp3"),
        "titles": ["Dwójka - Utwór pierwszy", "Dwójka - Utwór drugi"],
    },
    3: {
        "name": "Zorvi 96,8 FM Trzy",
        "genre": "Jazz",
        "br": 96,  # the fixture's mean rate; pacing follows the file itself
        "audio": os.path.join(FIXTURES, "stereo-440l-660r.aac"),
        "titles": ["Trójka - Nagranie pierwsze", "Trójka - Nagranie drugie"],
    },
}

CONTENT_TYPES = {
    ".mp3": "audio/mpeg",
    ".aac": "audio/aacp",
    ".ogg": "application/ogg",
    ".opus": "application/ogg",
}

MAX_AUDIO_BYTES = 64 * 1024 * 1024
MAX_TITLE_BYTES = 4000
MAX_BLOCK = 255 * 16
CHUNK_SECONDS = 0.1
SEND_TIMEOUT = 30.0
HUGE_STATS_BYTES = 8 * 1024 * 1024
UTF8_TITLE = "Zażółć gęślą jaźń - Świerszcz"

# --- audio -----------------------------------------------------------------------------------

MP3_KBPS = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0]
MP3_RATES = [44100, 48000, 32000, 0]
ADTS_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000,
              7350, 0, 0, 0]


def mp3_duration(data):
    """Seconds of MPEG-1 Layer III audio, or None when the data is not that."""
    pos, samples, rate = 0, 0, 0
    while pos + 4 <= len(data):
        h = data[pos:pos + 4]
        if h[0] != 0xFF or (h[1] & 0xFE) != 0xFA:
            return None
        kbps, rate = MP3_KBPS[h[2] >> 4], MP3_RATES[(h[2] >> 2) & 3]
        if not kbps or not rate:
            return None
        pos += 144000 * kbps // rate + ((h[2] >> 1) & 1)
        samples += 1152
    return samples / rate if rate else None


def adts_duration(data):
    pos, samples, rate = 0, 0, 0
    while pos + 7 <= len(data):
        h = data[pos:pos + 7]
        if h[0] != 0xFF or (h[1] & 0xF6) != 0xF0:
            return None
        rate = ADTS_RATES[(h[2] >> 2) & 15]
        length = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5)
        if not rate or length < 7:
            return None
        pos += length
        samples += 1024 * ((h[6] & 3) + 1)
    return samples / rate if rate else None


def _ogg_crc_table():
    table = []
    for i in range(256):
        crc = i << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
        table.append(crc & 0xFFFFFFFF)
    return table


OGG_CRC_TABLE = _ogg_crc_table()


def ogg_crc(data):
    crc = 0
    for b in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ OGG_CRC_TABLE[(crc >> 24) ^ b]
    return crc


def ogg_pages(data):
    """Splits an Ogg file into pages; returns a list of (offset, length), or None."""
    pages, pos = [], 0
    while pos + 27 <= len(data):
        if data[pos:pos + 4] != b"OggS":
            return None
        nseg = data[pos + 26]
        length = 27 + nseg + sum(data[pos + 27:pos + 27 + nseg])
        pages.append((pos, length))
        pos += length
    return pages if pos == len(data) else None


def ogg_duration(data, pages):
    """Seconds of an Ogg file; a chained one is the sum of its links (each with its own rate)."""
    total, rate, granule = 0.0, 0, 0
    for off, _ in pages:
        if data[off + 5] & 2:  # beginning of a logical stream: the next link
            if rate:
                total += granule / rate
            body = data[off + 27 + data[off + 26]:]
            if body.startswith(b"OpusHead"):
                rate = 48000
            elif body.startswith(b"\x01vorbis"):
                rate = int.from_bytes(body[12:16], "little")
            else:
                return None
            granule = 0
        g = int.from_bytes(data[off + 6:off + 14], "little")
        if g != 0xFFFFFFFFFFFFFFFF:
            granule = g
    if not rate:
        return None
    return total + granule / rate


class Audio:
    """An endless byte timeline made of one file played over and over.

    Ogg is continued as a chain of logical streams, each pass (and each song of a chained file)
    with its own serial number, since a decoder cannot join an Ogg stream mid-page nor accept a
    serial number twice in a row.
    """

    def __init__(self, path, corrupt):
        with open(path, "rb") as f:
            data = f.read(MAX_AUDIO_BYTES + 1)
        if not data or len(data) > MAX_AUDIO_BYTES:
            raise ValueError(f"{path}: empty or larger than {MAX_AUDIO_BYTES} bytes")
        ext = os.path.splitext(path)[1].lower()
        self.content_type = CONTENT_TYPES.get(ext, "audio/mpeg")
        self.pages = ogg_pages(data) if self.content_type == "application/ogg" else None
        if self.content_type == "application/ogg" and not self.pages:
            raise ValueError(f"{path}: not an Ogg file")
        if self.pages:
            self.duration = ogg_duration(data, self.pages)
        elif ext == ".aac":
            self.duration = adts_duration(data)
        else:
            self.duration = mp3_duration(data)
        if corrupt:
            data = corrupt_bytes(data)
        self.data = data
        self._passes = {}
        self._lock = threading.Lock()

    def byte_rate(self, kbps):
        if self.duration:
            return len(self.data) / self.duration
        return kbps * 1000 / 8

    def chunk(self, pos, n):
        """Bytes [pos, pos + n) of the endless timeline."""
        out = bytearray()
        size = len(self.data)
        while n > 0:
            index, off = divmod(pos, size)
            take = min(n, size - off)
            out += self._pass(index)[off:off + take]
            pos += take
            n -= take
        return bytes(out)

    def _pass(self, index):
        if not self.pages:
            return self.data
        with self._lock:
            found = self._passes.get(index)
            if found is None:
                found = self._renumbered(0x5A0F0000 + index * 256)
                if len(self._passes) > 4:
                    self._passes.clear()
                self._passes[index] = found
            return found

    def _renumbered(self, base):
        out = bytearray(self.data)
        link = -1
        for off, length in self.pages:
            if out[off + 5] & 2:
                link += 1
            serial = base + max(link, 0)
            out[off + 14:off + 18] = serial.to_bytes(4, "little")
            out[off + 22:off + 26] = b"\0\0\0\0"
            out[off + 22:off + 26] = ogg_crc(out[off:off + length]).to_bytes(4, "little")
        return bytes(out)


def corrupt_bytes(data):
    """Overwrites 48 bytes in every 4096 with noise, frame headers included."""
    rnd = random.Random(968)
    out = bytearray(data)
    for start in range(1000, len(out), 4096):
        for i in range(start, min(start + 48, len(out))):
            out[i] = rnd.randrange(256)
    return bytes(out)


# --- station state ---------------------------------------------------------------------------


class Stream:
    def __init__(self, sid, info, args):
        self.sid = sid
        self.name = info["name"]
        self.genre = info["genre"]
        self.audio = Audio(args.audio.get(sid, info["audio"]), args.corrupt_frames)
        self.br = args.bitrate.get(sid, info["br"])
        self.rate = (args.bitrate[sid] * 1000 / 8 if sid in args.bitrate
                     else self.audio.byte_rate(self.br))
        titles = args.titles.get(sid, info["titles"])
        if args.meta in ("utf8", "cp1250"):
            titles = [UTF8_TITLE]
        self.titles = titles or [""]
        self.interval = args.title_interval
        self.lock = threading.Lock()
        self.index = 0
        self.title = self.titles[0]
        self.next_change = time.monotonic() + self.interval
        self.listeners = 0
        self.closes = 0  # /control/close asked this many times
        self.peak = 0
        self.hits = 0
        self.started = time.monotonic()
        # Where the broadcast stood when the station started: any byte, mid-frame.
        self.origin = random.randrange(len(self.audio.data))

    def current_title(self):
        with self.lock:
            if self.interval > 0:
                now = time.monotonic()
                while now >= self.next_change:
                    self.index = (self.index + 1) % len(self.titles)
                    self.title = self.titles[self.index]
                    self.next_change += self.interval
            return self.title

    def advance_title(self):
        """The next title at once, whatever the interval."""
        with self.lock:
            self.index = (self.index + 1) % len(self.titles)
            self.title = self.titles[self.index]
            return self.title

    def set_title(self, text):
        with self.lock:
            self.title = text
            self.next_change = time.monotonic() + self.interval

    def live_position(self):
        return self.origin + int((time.monotonic() - self.started) * self.rate)

    def join(self):
        with self.lock:
            self.listeners += 1
            self.hits += 1
            self.peak = max(self.peak, self.listeners)

    def leave(self):
        with self.lock:
            self.listeners -= 1


def metadata_block(args, stream, base_url):
    """The metadata block of `stream` now, length byte included."""
    title = stream.advance_title() if args.title_every_block else stream.current_title()
    encoding = "cp1250" if args.meta == "cp1250" else args.title_encoding
    t = title.encode(encoding, "replace")[:MAX_TITLE_BYTES]
    url = base_url.encode()
    if args.meta == "semicolon":
        t += b";live"
    if args.meta == "empty":
        t = b""
    if args.meta == "oversized":
        # The largest block the length byte can announce, filled by the title.
        t = (t + b" ") * (MAX_BLOCK // (len(t) + 1) + 1)
        t = t[:MAX_BLOCK - len(b"StreamTitle='';")]
        body = b"StreamTitle='" + t + b"';"
    elif args.meta == "url-first":
        body = b"StreamUrl='" + url + b"';StreamTitle='" + t + b"';"
    elif args.meta == "no-semicolon":
        body = b"StreamTitle='" + t + b"'"
    elif args.meta == "no-title":
        body = b"StreamUrl='" + url + b"';"
    else:
        body = b"StreamTitle='" + t + b"';StreamUrl='" + url + b"';"
    body = body[:MAX_BLOCK]
    units = (len(body) + 15) // 16
    return bytes([units]) + body + b"\0" * (units * 16 - len(body))


def stats_xml(stream, args):
    fields = [
        ("CURRENTLISTENERS", stream.listeners),
        ("PEAKLISTENERS", stream.peak),
        ("MAXLISTENERS", args.max_connections),
        ("UNIQUELISTENERS", stream.listeners),
        ("AVERAGETIME", 0),
        ("SERVERGENRE", stream.genre),
        ("SERVERURL", "http://127.0.0.1/"),
        ("SERVERTITLE", stream.name),
        ("SONGTITLE", stream.current_title()),
        ("STREAMHITS", stream.hits),
        ("STREAMSTATUS", 1),
        ("BACKUPSTATUS", 0),
        ("STREAMLISTED", 0),
        ("STREAMPATH", f"/stream/{stream.sid}"),
        ("STREAMUPTIME", int(time.monotonic() - stream.started)),
        ("BITRATE", stream.br),
        ("CONTENT", stream.audio.content_type),
        ("VERSION", "2.6.1.777 (posix(linux x64))"),
    ]
    if args.stats == "no-listeners":
        fields = fields[1:]
    parts = ['<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>', "<SHOUTCASTSERVER>"]
    parts += [f"<{k}>{html.escape(str(v), quote=False)}</{k}>" for k, v in fields]
    if args.stats == "huge":
        # Well-formed, but far larger than any statistics page: a long song history.
        entry = "<SONG><PLAYEDAT>1700000000</PLAYEDAT><TITLE>Zorvi Band - Piosenka</TITLE></SONG>"
        parts.append("<SONGHISTORY>" + entry * (HUGE_STATS_BYTES // len(entry)) + "</SONGHISTORY>")
    parts.append("</SHOUTCASTSERVER>")
    doc = "".join(parts)
    if args.stats == "malformed":
        doc = doc.replace("</CURRENTLISTENERS>", "</CURRENTLISTENER>").replace(
            "</SHOUTCASTSERVER>", "<SHOUTCASTSERVER")
    return doc.encode()


# --- HTTP ------------------------------------------------------------------------------------


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "Zorvi-Station/1.0"

    def log_message(self, fmt, *a):
        if self.server.args.verbose:
            sys.stderr.write("station: %s %s\n" % (self.address_string(), fmt % a))

    def handle(self):
        if self.server.args.close_after_accept:
            return
        self.connection.settimeout(SEND_TIMEOUT)
        try:
            super().handle()
        except OSError:
            pass  # the client went away

    # answers -------------------------------------------------------------------------------

    def send_raw(self, data):
        self.connection.sendall(data)

    def answer(self, status, ctype, body, extra=()):
        lines = [f"HTTP/1.0 {status}", f"Content-Type: {ctype}", f"Content-Length: {len(body)}",
                 "Connection: close", *extra]
        self.send_raw(("\r\n".join(lines) + "\r\n\r\n").encode() + body)

    def not_found(self):
        self.answer("404 Not Found", "text/html",
                    b"<html><body><h1>404 Not Found</h1></body></html>")

    def redirect(self, location):
        self.answer("302 Found", "text/html", b"<html><body>Moved</body></html>",
                    [f"Location: {location}"])

    # routing -------------------------------------------------------------------------------

    def do_GET(self):
        args = self.server.args
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        path = url.path
        redirected = False
        for prefix in ("/moved", "/loop/a", "/loop/b"):
            if path.startswith(prefix + "/"):
                if prefix != "/moved":
                    other = "/loop/b" if prefix == "/loop/a" else "/loop/a"
                    return self.redirect(other + path[len(prefix):] +
                                         ("?" + url.query if url.query else ""))
                path, redirected = path[len(prefix):], True
        if path == "/control/title":
            return self.control_title(query)
        if path == "/control/close":
            return self.control_close(query)
        if path == "/stats":
            return self.stats(query)
        if path in ("/listen.pls", "/stream") or path.startswith("/stream/"):
            if args.redirect and not redirected:
                return self.redirect("/moved" + self.path)
            if args.redirect_loop:
                return self.redirect("/loop/a" + self.path)
        if path == "/listen.pls":
            return self.playlist(query)
        if path.startswith("/stream/"):
            stream = self.server.streams.get(parse_int(path[len("/stream/"):]))
            if stream:
                return self.stream(stream)
        return self.not_found()

    def sid_stream(self, query):
        return self.server.streams.get(parse_int(query.get("sid", ["1"])[0]))

    def control_close(self, query):
        """Closes every listener of the stream from the server's side (an orderly FIN), as a
        server's admin interface drops listeners while the station stays on air."""
        stream = self.sid_stream(query)
        if stream is None:
            return self.not_found()
        with stream.lock:
            stream.closes += 1
        self.answer("200 OK", "text/plain", b"OK\n")

    def control_title(self, query):
        stream = self.sid_stream(query)
        if stream is None or "text" not in query:
            return self.not_found()
        stream.set_title(query["text"][0][:MAX_TITLE_BYTES])
        self.answer("200 OK", "text/plain", b"OK\n")

    def playlist(self, query):
        args = self.server.args
        stream = self.sid_stream(query)
        if stream is None or args.playlist_404:
            return self.not_found()
        base = self.server.base_url
        live = f"{base}stream/{stream.sid}"
        if args.playlist_empty:
            entries = []
        elif args.playlist_entries == "file":
            entries = ["file://" + stream.audio_path]
        elif args.playlist_entries == "other-scheme":
            entries = [f"ftp://127.0.0.1:{self.server.port}/stream/{stream.sid}"]
        elif args.playlist_entries == "dead-first":
            entries = [f"http://127.0.0.1:{self.server.dead_port}/stream/{stream.sid}", live]
        elif args.playlist_stream:
            entries = [args.playlist_stream]
        else:
            entries = [live]
        lines = ["[playlist]"]
        for i, entry in enumerate(entries, 1):
            lines += [f"File{i}={entry}", f"Title{i}={stream.name}", f"Length{i}=-1"]
        lines += [f"NumberOfEntries={len(entries)}", "Version=2", ""]
        self.answer("200 OK", "audio/x-scpls", "\n".join(lines).encode())

    def stats(self, query):
        args = self.server.args
        stream = self.sid_stream(query)
        if stream is None:
            return self.not_found()
        if args.stats == "500":
            return self.answer("500 Internal Server Error", "text/html",
                               b"<html><body>Internal Server Error</body></html>")
        if args.stats == "slow" and self.server.stopping.wait(args.slow_seconds):
            return
        self.answer("200 OK", "text/xml", stats_xml(stream, args))

    # the stream ----------------------------------------------------------------------------

    def stream_headers(self, stream, metaint):
        args = self.server.args
        status = "ICY 200 OK" if args.status_line == "icy" else "HTTP/1.0 200 OK"
        headers = [
            ("icy-notice1", "<BR>This stream requires a media player<BR>"),
            ("icy-notice2", "Zorvi Station<BR>"),
        ]
        if not args.no_icy_name:
            headers.append(("icy-name", "" if args.empty_icy_name else stream.name))
        headers += [("icy-genre", stream.genre), ("icy-url", "http://127.0.0.1/"),
                    ("content-type", stream.audio.content_type), ("icy-pub", "1")]
        if metaint is not None:
            headers.append(("icy-metaint", str(metaint)))
        if not args.no_icy_br:
            headers.append(("icy-br", str(stream.br)))
        sep = ": " if args.space_after_colon else ":"
        lines = [status]
        for name, value in headers:
            lines.append((name.upper() if args.capital_headers else name) + sep + value)
        return ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8")

    def stream(self, stream):
        args = self.server.args
        if args.html:
            return self.answer("200 OK", "text/html; charset=utf-8",
                               b"<html><head><title>Zorvi</title></head><body><h1>Zorvi 96,8 FM"
                               b"</h1><p>Listen with a media player.</p></body></html>\n")
        wants_meta = self.headers.get("Icy-MetaData", "").strip() == "1"
        metaint = args.metaint if wants_meta else None
        self.faulty = self.server.count_stream_connection() <= args.faulty_connections
        if args.header_delay and self.server.stopping.wait(args.header_delay):
            return
        head = self.stream_headers(stream, metaint)
        if args.trickle_headers:
            # Line by line, each after a pause: every line is activity, the whole takes long.
            for line in head.split(b"\r\n")[:-2]:
                self.send_raw(line + b"\r\n")
                if self.client_left(args.trickle_headers):
                    return
            head = b"\r\n"
        self.send_raw(head)
        stream.join()
        try:
            self.pump(stream, metaint if metaint else 0)
        finally:
            stream.leave()

    def pump(self, stream, metaint):
        """Sends audio with interleaved metadata until the client leaves or a limit is reached."""
        args, stopping = self.server.args, self.server.stopping
        audio = stream.audio
        if args.trickle:
            rate, burst = args.trickle_rate, 0
        else:
            rate, burst = stream.rate, args.burst
        pos = stream.live_position() - burst
        if args.listener_start is not None:
            pos = args.listener_start
        elif audio.pages or args.align_loops:
            pos = max(0, stream.live_position() // len(audio.data)) * len(audio.data)
        else:
            # A burst that happened to begin on a frame header is moved into the frame.
            for _ in range(16):
                head = audio.chunk(pos, 2)
                if head[0] != 0xFF or head[1] < 0xE0:
                    break
                pos += 1
        since_meta = 0
        last_block = None
        body_sent = 0
        limit = args.close_after_bytes if args.close_after_bytes is not None else \
            args.stall_after_bytes
        start = time.monotonic()
        audio_sent = 0
        # Sending in pieces of a tenth of a second keeps 50 listeners cheap.
        piece = max(1, int(rate * CHUNK_SECONDS))
        timed = None
        if self.faulty:
            timed = next(((kind, after) for kind, after in (
                ("close", args.close_after_seconds), ("stall", args.stall_after_seconds),
                ("reset", args.reset_after_seconds)) if after is not None), None)
        closes = stream.closes
        while not stopping.is_set():
            if timed and time.monotonic() - start >= timed[1]:
                return self.timed_fault(timed[0])
            if stream.closes != closes:
                return
            due = burst + int((time.monotonic() - start) * rate)
            if due - audio_sent < piece:
                if self.client_left(min(CHUNK_SECONDS, (audio_sent + piece - due) / rate)):
                    return
                continue
            n = due - audio_sent
            out = bytearray()
            while n > 0:
                take = n if not metaint else min(n, metaint - since_meta)
                out += audio.chunk(pos, take)
                pos += take
                audio_sent += take
                since_meta += take
                n -= take
                if metaint and since_meta == metaint:
                    block = metadata_block(args, stream, self.server.base_url)
                    out += block if block != last_block else b"\0"
                    last_block = block
                    since_meta = 0
            if limit is not None and body_sent + len(out) >= limit:
                self.send_raw(bytes(out[:limit - body_sent]))
                if args.stall_after_bytes is not None:
                    self.hold_open()
                return
            self.send_raw(bytes(out))
            body_sent += len(out)

    def timed_fault(self, kind):
        if kind == "stall":
            self.hold_open()
        elif kind == "reset":
            # A zero linger makes the close send RST instead of FIN.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()
        # "close": returning ends the connection with an orderly FIN.

    def client_left(self, timeout):
        """Waits up to `timeout` seconds; true once the client has closed its side, so that
        the listener count drops at once rather than at the next failing send."""
        readable, _, _ = select.select([self.connection], [], [], timeout)
        if not readable:
            return False
        try:
            return not self.connection.recv(4096)
        except OSError:
            return True

    def hold_open(self):
        """Keeps the connection open and silent until the client or the station ends it."""
        while not self.server.stopping.is_set():
            if self.client_left(CHUNK_SECONDS):
                return


def parse_int(text):
    try:
        return int(text)
    except (TypeError, ValueError):
        return None


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True
    request_queue_size = 256

    def __init__(self, args):
        self.args = args
        self.stopping = threading.Event()
        self.active = 0
        self.active_lock = threading.Lock()
        self.stream_connections = 0
        self.streams = {}
        for sid, info in STREAMS.items():
            s = Stream(sid, info, args)
            s.audio_path = os.path.abspath(args.audio.get(sid, info["audio"]))
            self.streams[sid] = s
        # A port that refuses connections for as long as the station runs: bound, never listening.
        self.dead = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.dead.bind(("127.0.0.1", 0))
        self.dead_port = self.dead.getsockname()[1]
        super().__init__((args.bind, args.port), Handler)
        self.port = self.server_address[1]
        self.base_url = f"http://{args.bind}:{self.port}/"

    def count_stream_connection(self):
        with self.active_lock:
            self.stream_connections += 1
            return self.stream_connections

    def process_request(self, request, client_address):
        with self.active_lock:
            full = self.active >= self.args.max_connections
            if not full:
                self.active += 1
        if full:
            self.shutdown_request(request)
            return
        super().process_request(request, client_address)

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            with self.active_lock:
                self.active -= 1

    def server_close(self):
        super().server_close()
        self.dead.close()


# --- command line ----------------------------------------------------------------------------


def sid_map(kind):
    def parse(text):
        sid, sep, value = text.partition("=")
        if not sep or parse_int(sid) not in STREAMS:
            raise argparse.ArgumentTypeError(f"expected SID=VALUE with SID 1, 2 or 3: {text}")
        return int(sid), kind(value)
    return parse


def parse_args(argv):
    p = argparse.ArgumentParser(
        description="A local Zorvi 96,8 FM streaming server on 127.0.0.1 with switchable faults.")
    a = p.add_argument
    a("--port", type=int, default=10140, help="port to listen on; 0 picks a free one")
    a("--bind", default="127.0.0.1", metavar="IPV4",
      help="address to listen on; other than loopback only inside a network namespace that a "
      "test made")
    a("--max-connections", type=int, default=200, help="connections served at once (others are "
      "closed at once)")
    a("--max-run-seconds", type=float, default=0, help="stop by itself after this many seconds")
    a("--verbose", action="store_true", help="log every request to stderr")
    a("--exit-on-stdin-eof", action="store_true",
      help="stop when standard input closes (the starting test has ended)")
    a("--audio", type=sid_map(str), action="append", default=[], metavar="SID=PATH",
      help="audio file of a stream (.mp3, .aac, .ogg, .opus)")
    a("--bitrate", type=sid_map(int), action="append", default=[], metavar="SID=KBPS",
      help="icy-br of a stream and the rate it is paced at")
    a("--titles", type=sid_map(lambda v: v.split("|")), action="append", default=[],
      metavar="SID=A|B|C", help="titles a stream cycles through")
    a("--title-interval", type=float, default=10, metavar="SECONDS",
      help="seconds between title changes; 0 never changes")
    a("--title-encoding", choices=["utf-8", "cp1250"], default="utf-8",
      help="encoding of the titles in the metadata blocks")
    a("--burst", type=int, default=65536, metavar="BYTES", help="audio sent at once on connecting")
    a("--metaint", type=int, default=16000, metavar="N",
      help="icy-metaint announced and used; 0 announces 0 and interleaves nothing")
    a("--align-loops", action="store_true",
      help="every listener's audio starts at the beginning of a pass through the file, so that "
      "with --metaint set to the file's length each metadata block (and so each title change) "
      "falls on a loop start")
    a("--listener-start", type=int, metavar="BYTE",
      help="every listener's audio (its burst first) begins at this byte of the file, not "
      "where the broadcast stands: a join at a chosen place inside a frame")
    a("--playlist-stream", metavar="URL",
      help="the playlist names this stream instead of the station's own: another server's "
      "mount on loopback, e.g. a real Icecast2's")
    g = p.add_argument_group("faults")
    f = g.add_argument
    f("--status-line", choices=["icy", "http"], default="icy",
      help="status line of the stream: 'ICY 200 OK' or 'HTTP/1.0 200 OK'")
    f("--close-after-accept", action="store_true", help="accept every connection and close it")
    f("--playlist-404", action="store_true", help="the playlist answers 404")
    f("--playlist-empty", action="store_true", help="the playlist has no entries")
    f("--playlist-entries", choices=["file", "other-scheme", "dead-first"],
      help="entries: a file:// path to the audio, an ftp:// URL, or a refusing port first")
    f("--redirect", action="store_true", help="playlist and stream answer 302 to /moved/...")
    f("--redirect-loop", action="store_true", help="playlist and stream redirect in a loop")
    f("--no-icy-br", action="store_true", help="stream headers without icy-br")
    f("--no-icy-name", action="store_true", help="stream headers without icy-name")
    f("--empty-icy-name", action="store_true", help="an empty 'icy-name:' header")
    f("--capital-headers", action="store_true", help="header names in capitals (ICY-NAME:)")
    f("--space-after-colon", action="store_true", help="'icy-name: X' instead of 'icy-name:X'")
    f("--trickle", action="store_true", help="no burst; a few bytes a second (see --trickle-rate)")
    f("--trickle-rate", type=float, default=32, metavar="BYTES_PER_SECOND",
      help="rate of --trickle")
    f("--close-after-bytes", type=int, metavar="N", help="close the stream after N body bytes")
    f("--stall-after-bytes", type=int, metavar="N",
      help="stop sending after N body bytes, keep the socket open")
    f("--close-after-seconds", type=float, metavar="S",
      help="close each faulty stream connection (see --faulty-connections) after S seconds")
    f("--stall-after-seconds", type=float, metavar="S",
      help="stop sending on each faulty stream connection after S seconds, keep it open")
    f("--reset-after-seconds", type=float, metavar="S",
      help="reset (RST) each faulty stream connection after S seconds")
    f("--faulty-connections", type=int, default=1 << 62, metavar="N",
      help="the timed faults hit only the first N stream connections (default: all)")
    f("--header-delay", type=float, default=0, metavar="S",
      help="wait S seconds before answering a stream request with its headers")
    f("--meta", choices=["semicolon", "url-first", "no-semicolon", "empty", "utf8", "cp1250",
                         "oversized", "no-title"],
      help="metadata blocks: StreamTitle='<title>;live'; / StreamUrl before StreamTitle / no ';' "
      "at all / StreamTitle=''; / a Polish title in UTF-8 / the same in code page 1250 / "
      "a 4080-byte block / no StreamTitle")
    f("--trickle-headers", type=float, default=0, metavar="SECONDS",
      help="the stream's status line and header lines one at a time, SECONDS apart")
    f("--title-every-block", action="store_true",
      help="every metadata block carries the next title (with --metaint 16: a flood of titles)")
    f("--html", action="store_true", help="the stream answers with an HTML page")
    f("--corrupt-frames", action="store_true", help="48 bytes of noise in every 4096 of audio")
    f("--stats", choices=["500", "malformed", "no-listeners", "huge", "slow"],
      help="statistics: status 500 / malformed XML / no CURRENTLISTENERS / an 8 MiB document / "
      "answered after --slow-seconds")
    f("--slow-seconds", type=float, default=10, help="delay of --stats slow")
    args = p.parse_args(argv)
    for name in ("audio", "bitrate", "titles"):
        setattr(args, name, dict(getattr(args, name)))
    if args.trickle_headers < 0:
        p.error("--trickle-headers must be >= 0")
    if args.metaint < 0 or args.burst < 0 or args.trickle_rate <= 0 or args.max_connections < 1:
        p.error("--metaint and --burst must be >= 0, --trickle-rate and --max-connections > 0")
    if any(b <= 0 for b in args.bitrate.values()):
        p.error("--bitrate must be positive")
    return args


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        server = Server(args)
    except (OSError, ValueError) as e:
        print(f"station: {e}", file=sys.stderr)
        return 1
    done = threading.Event()

    def stop(*_):
        done.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if args.exit_on_stdin_eof:
        # The raw descriptor, since a thread blocked in sys.stdin's buffer aborts the exit.
        def watch_stdin():
            while os.read(0, 4096):
                pass
            done.set()
        threading.Thread(target=watch_stdin, daemon=True).start()
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                              daemon=True)
    thread.start()
    print(f"Serving on {server.base_url}", flush=True)
    deadline = time.monotonic() + args.max_run_seconds if args.max_run_seconds > 0 else None
    while not done.wait(0.2):
        if deadline is not None and time.monotonic() >= deadline:
            break
    server.stopping.set()
    server.shutdown()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
