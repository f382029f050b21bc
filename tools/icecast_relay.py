#!/usr/bin/env python3
"""A real Icecast2 server (Debian's icecast2) on 127.0.0.1 for tests, fed by a source that plays
the station's fixtures in real time, so that a listener meets a real server's burst.

Mounts /zorvi.mp3, /zorvi.aac and /zorvi.ogg carry tools/fixtures/stereo-440l-660r.mp3,
sweep-48k.aac and sweep-44k.ogg looped (Ogg with a new serial number each pass, as the local
station does): a pure tone in AAC repeats its frames byte for byte, which no splice can place,
and in Vorbis it needs a page only every second or so, which no station sends. Prints
"Serving on http://127.0.0.1:PORT/ pid PID" once every mount is live; stops on SIGTERM or when
standard input closes. Admin user and every password: "zorvi". --burst-size BYTES sets the burst
a new listener gets (default Icecast's 65535; 0 for none).
"""

import base64
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import station  # noqa: E402  (the station's looped, renumbered fixtures)

MOUNTS = {
    "/zorvi.mp3": ("stereo-440l-660r.mp3", "audio/mpeg"),
    "/zorvi.aac": ("sweep-48k.aac", "audio/aac"),
    "/zorvi.ogg": ("sweep-44k.ogg", "application/ogg"),
}
PASSWORD = "zorvi"
TITLE = "Zorvi Band - Pierwsza piosenka"

CONFIG = """<icecast>
  <location>loopback</location><admin>zorvi@localhost</admin>
  <limits><clients>50</clients><sources>5</sources><queue-size>524288</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout>
    <source-timeout>10</source-timeout><burst-on-connect>1</burst-on-connect>
    <burst-size>{burst}</burst-size></limits>
  <authentication><source-password>{pw}</source-password><relay-password>{pw}</relay-password>
    <admin-user>admin</admin-user><admin-password>{pw}</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>{port}</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <fileserve>0</fileserve>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>{dir}</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>
    <pidfile>{dir}/icecast.pid</pidfile></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>
    <loglevel>3</loglevel></logging>
  <security><chroot>0</chroot>{owner}</security>
</icecast>
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def admin(port, path):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}")
    token = base64.b64encode(f"admin:{PASSWORD}".encode()).decode()
    request.add_header("Authorization", "Basic " + token)
    with urllib.request.urlopen(request, timeout=5) as reply:
        return reply.read()


def feed(port, mount, path, ctype, stopping, live):
    audio = station.Audio(path, False)
    rate = audio.byte_rate(128)
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    token = base64.b64encode(f"source:{PASSWORD}".encode()).decode()
    sock.sendall((f"PUT {mount} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                  f"Authorization: Basic {token}\r\nContent-Type: {ctype}\r\n"
                  "Ice-Public: 0\r\nIce-Name: Zorvi 96,8 FM\r\n\r\n").encode())
    answer = sock.recv(4096)
    if b" 200 " not in answer.split(b"\r\n", 1)[0]:
        raise RuntimeError(f"{mount}: {answer[:80]!r}")
    live.release()
    start, sent = time.monotonic(), 0
    while not stopping.is_set():
        due = int((time.monotonic() - start) * rate)
        if due > sent:
            sock.sendall(audio.chunk(sent, due - sent))
            sent = due
        stopping.wait(0.05)
    sock.close()


def main():
    # The bytes a new listener starts with (Icecast's default); 0: none, as a server that keeps
    # no backlog.
    burst = int(sys.argv[sys.argv.index("--burst-size") + 1]) if "--burst-size" in sys.argv \
        else 65535
    port = free_port()
    work = tempfile.mkdtemp(prefix="zorvi-icecast.")
    os.chmod(work, 0o777)
    owner = ("<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
             if os.geteuid() == 0 else "")
    conf = os.path.join(work, "icecast.xml")
    with open(conf, "w") as f:
        f.write(CONFIG.format(pw=PASSWORD, port=port, dir=work, owner=owner, burst=burst))
    os.chmod(conf, 0o644)
    server = subprocess.Popen(["icecast2", "-c", conf], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    stopping = threading.Event()

    def stop(*_):
        stopping.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        live = threading.Semaphore(0)
        sources = []
        for mount, (name, ctype) in MOUNTS.items():
            t = threading.Thread(target=feed, daemon=True, args=(
                port, mount, os.path.join(station.FIXTURES, name), ctype, stopping, live))
            t.start()
            sources.append(t)
        for _ in MOUNTS:
            if not live.acquire(timeout=10):
                raise RuntimeError("a source did not go live")
        for mount in ("/zorvi.mp3", "/zorvi.aac"):
            admin(port, f"/admin/metadata?mount={mount}&mode=updinfo&song="
                  + urllib.parse.quote(TITLE))
        print(f"Serving on http://127.0.0.1:{port}/ pid {os.getpid()}", flush=True)

        def watch_stdin():
            while os.read(0, 4096):
                pass
            stopping.set()
        threading.Thread(target=watch_stdin, daemon=True).start()
        while not stopping.wait(0.2):
            if server.poll() is not None:
                break
    finally:
        stopping.set()
        server.terminate()
        try:
            server.wait(5)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
