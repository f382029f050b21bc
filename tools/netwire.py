#!/usr/bin/env python3
"""A network cable between two network namespaces, with delay and loss.

Makes two TAP devices, moves one into each namespace named on the command
line, and copies Ethernet frames between them: each frame is dropped with the
loss probability, and the rest are delivered after the delay, in order. It
does what `tc netem delay D loss L` on both ends of a veth pair does, also on
kernels built without netem.

Reads commands on standard input, one a line:
  delay MS loss PERCENT     change both (applies to frames read from then on)
It ends when standard input closes, or on SIGTERM. Prints "ready" once the
devices are in their namespaces.
"""
import argparse
import collections
import fcntl
import os
import random
import signal
import struct
import subprocess
import sys
import threading
import time

TUNSETIFF = 0x400454CA
IFF_TAP = 0x0002
IFF_NO_PI = 0x1000
MAX_FRAME = 65536
MAX_QUEUED = 4096  # frames in flight each way; a cable holds only so much


def open_tap(name):
    fd = os.open("/dev/net/tun", os.O_RDWR | os.O_CLOEXEC)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TAP | IFF_NO_PI))
    return fd


class Direction:
    def __init__(self, source, target, wire):
        self.source, self.target, self.wire = source, target, wire
        self.queue = collections.deque()
        self.ready = threading.Condition()

    def read_loop(self):
        while not self.wire.done.is_set():
            try:
                frame = os.read(self.source, MAX_FRAME)
            except OSError:
                return
            delay, loss = self.wire.delay, self.wire.loss
            if loss > 0 and random.random() < loss:
                continue
            with self.ready:
                if len(self.queue) < MAX_QUEUED:
                    self.queue.append((time.monotonic() + delay, frame))
                    self.ready.notify()

    def write_loop(self):
        while not self.wire.done.is_set():
            with self.ready:
                while not self.queue and not self.wire.done.is_set():
                    self.ready.wait(0.5)
                if not self.queue:
                    continue
                due, frame = self.queue[0]
                wait = due - time.monotonic()
                if wait > 0:
                    self.ready.wait(wait)
                    continue
                self.queue.popleft()
            try:
                os.write(self.target, frame)
            except OSError:
                pass  # the device is down: the frame is lost, as on a cable


class Wire:
    def __init__(self, delay_ms, loss_percent):
        self.delay = delay_ms / 1000.0
        self.loss = loss_percent / 100.0
        self.done = threading.Event()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--a", nargs=2, metavar=("NETNS", "DEVICE"), required=True)
    p.add_argument("--b", nargs=2, metavar=("NETNS", "DEVICE"), required=True)
    p.add_argument("--delay-ms", type=float, default=0)
    p.add_argument("--loss-percent", type=float, default=0)
    a = p.parse_args()
    wire = Wire(a.delay_ms, a.loss_percent)
    fds = []
    for netns, device in (a.a, a.b):
        fds.append(open_tap(device))
        subprocess.run(["ip", "link", "set", device, "netns", netns], check=True, timeout=20)
    signal.signal(signal.SIGTERM, lambda *_: wire.done.set())
    threads = []
    for source, target in ((fds[0], fds[1]), (fds[1], fds[0])):
        d = Direction(source, target, wire)
        threads += [threading.Thread(target=d.read_loop, daemon=True),
                    threading.Thread(target=d.write_loop, daemon=True)]
    for t in threads:
        t.start()
    print("ready", flush=True)

    def commands():
        for line in sys.stdin:
            words = line.split()
            if len(words) == 4 and words[0] == "delay" and words[2] == "loss":
                wire.delay = float(words[1]) / 1000.0
                wire.loss = float(words[3]) / 100.0
        wire.done.set()

    threading.Thread(target=commands, daemon=True).start()
    while not wire.done.wait(0.5):
        pass
    for fd in fds:
        os.close(fd)


if __name__ == "__main__":
    main()
