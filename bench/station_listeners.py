#!/usr/bin/env python3
"""Prints how the local station keeps up with many listeners and what it costs: bytes each
listener received after the burst, as a share of the bitrate, and the station's CPU seconds.

Usage: bench/station_listeners.py [LISTENERS ...]   (default: 1 50 100 190)
"""

import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from zorvi_testing import Station, cpu_seconds  # noqa: E402

SECONDS = 10.0
BURST = 65536
RATE = 128000 / 8


def listen(port, results, i):
    with socket.create_connection(("127.0.0.1", port), timeout=30) as c:
        c.sendall(b"GET /stream/1 HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n")
        total, end = 0, time.monotonic() + SECONDS
        while time.monotonic() < end:
            data = c.recv(65536)
            if not data:
                break
            total += len(data)
        results[i] = total


def main():
    counts = [int(a) for a in sys.argv[1:]] or [1, 50, 100, 190]
    print(f"{'listeners':>9} {'lowest':>7} {'median':>7} {'station CPU s':>14}  over {SECONDS} s")
    for n in counts:
        with Station() as station:
            results = [0] * n
            before = cpu_seconds(station.proc.pid)
            threads = [threading.Thread(target=listen, args=(station.port, results, i))
                       for i in range(n)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            used = cpu_seconds(station.proc.pid) - before
            shares = sorted((r - BURST) / (RATE * SECONDS) for r in results)
            print(f"{n:>9} {shares[0]:>7.2f} {shares[n // 2]:>7.2f} {used:>14.2f}")


if __name__ == "__main__":
    main()
