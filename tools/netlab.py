#!/usr/bin/env python3
"""Real links for tests: the player's side and the station's side in two network namespaces of
their own, joined by a veth pair, with the faults a listener's network has.

  link down|up      the station's end of the cable goes down (no FIN, no reset: the player's
                    packets simply vanish) or comes back
  drop on|off       every packet on the cable is dropped by the station's firewall (nftables)
  reset PORT        the station's firewall answers the player's next packets to PORT with a
                    TCP reset, for a moment (its open connections are reset, new ones refused)
  rate KBIT|off     the station's sending held below KBIT kbit/s (tc tbf), or free again
  resolve on|off    the station's host name resolves, or fails (the player's private hosts
                    file; its private resolv.conf names 127.0.0.1 of its own namespace, where
                    nothing answers, so a name not in the file fails at once)

The player is run with `player_command(argv)`: inside its namespace and a mount namespace of its
own in which /etc/hosts and /etc/resolv.conf are this lab's files (bind mounts, gone with the
process). Nothing outside the two namespaces and a temporary folder is touched; close() removes
them all, also after a failure. As a program it makes the lab, prints one line
"ready PLAYER_NS STATION_NS HOST STATION_ADDR HOSTS RESOLV", reads the commands above from
standard input (answering "ok" or "error TEXT" to each) and removes everything when standard
input closes or on SIGTERM. Needs root (CAP_NET_ADMIN, CAP_SYS_ADMIN).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

HOST = "zorvi-station.test"
PLAYER_ADDR, STATION_ADDR = "10.203.0.2", "10.203.0.1"
TABLE = "zorvi_lab"


class LabError(RuntimeError):
    pass


def missing():
    """Why this machine cannot make a lab, or None."""
    if os.geteuid() != 0:
        return "needs root (network namespaces, nftables, tc)"
    for tool in ("ip", "nft", "tc", "unshare"):
        if not shutil.which(tool):
            return "%s is missing (scripts/install-deps.sh installs it)" % tool
    return None


def sweep_stale():
    """Removes the namespaces of labs whose process is gone (killed before it could clean up,
    as a test's timeout kills it): only this tool's names, only of processes no longer there."""
    listing = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True,
                             timeout=20).stdout
    for line in listing.splitlines():
        name = line.split()[0] if line.split() else ""
        parts = name.split("-")
        if len(parts) == 3 and parts[0] == "zl" and parts[1] in ("p", "s") and \
                parts[2].isdigit() and not os.path.exists("/proc/" + parts[2]):
            subprocess.run(["ip", "netns", "del", name], capture_output=True, timeout=20)


class NetLab:
    def __init__(self, tag=None):
        why = missing()
        if why:
            raise LabError(why)
        sweep_stale()
        tag = tag or str(os.getpid())
        self.player_ns, self.station_ns = "zl-p-" + tag, "zl-s-" + tag
        self.player_dev, self.station_dev = ("zlp" + tag)[:15], ("zls" + tag)[:15]
        self.work = tempfile.mkdtemp(prefix="zorvi-netlab-")
        os.chmod(self.work, 0o755)
        self.hosts = os.path.join(self.work, "hosts")
        self.resolv = os.path.join(self.work, "resolv.conf")
        self.made = []
        self.lock = threading.Lock()
        try:
            self._make()
        except Exception:
            self.close()
            raise

    # -- set-up -----------------------------------------------------------------------------
    def _make(self):
        for ns in (self.player_ns, self.station_ns):
            self.ip("netns", "add", ns)
            self.made.append(ns)
        # Made inside the player's namespace, so nothing appears in the machine's own, even
        # for a moment.
        self.ip("-n", self.player_ns, "link", "add", self.player_dev, "type", "veth", "peer",
                "name", self.station_dev, "netns", self.station_ns)
        for ns, dev, addr in ((self.player_ns, self.player_dev, PLAYER_ADDR),
                              (self.station_ns, self.station_dev, STATION_ADDR)):
            self.ip("-n", ns, "link", "set", "lo", "up")
            self.ip("-n", ns, "addr", "add", addr + "/24", "dev", dev)
            self.ip("-n", ns, "link", "set", dev, "up")
        # A route out, as a listener's machine has: the player's connectivity check wants one.
        self.ip("-n", self.player_ns, "route", "add", "default", "via", STATION_ADDR)
        self.nft("add table inet %s" % TABLE)
        for hook in ("input", "output"):
            self.nft("add chain inet %s %s { type filter hook %s priority 0 ; policy accept ; }"
                     % (TABLE, hook, hook))
        with open(self.resolv, "w") as f:
            f.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
        self.resolve(True)

    @staticmethod
    def run(*args, check=True):
        r = subprocess.run(list(args), capture_output=True, text=True, timeout=20)
        if check and r.returncode != 0:
            raise LabError("%s: %s" % (" ".join(args), r.stderr.strip()))
        return r

    def ip(self, *args):
        return self.run("ip", *args)

    def nft(self, rule):
        return self.run("ip", "netns", "exec", self.station_ns, "nft", rule)

    def station_command(self, argv):
        return ["ip", "netns", "exec", self.station_ns] + list(argv)

    def player_command(self, argv):
        """argv run in the player's namespace with the lab's hosts and resolv.conf."""
        script = ('mount --bind "$1" /etc/hosts && mount --bind "$2" /etc/resolv.conf && '
                  'shift 2 && exec "$@"')
        return ["ip", "netns", "exec", self.player_ns, "unshare", "--mount",
                "--propagation", "private", "sh", "-c", script, "sh", self.hosts,
                self.resolv] + list(argv)

    # -- faults -----------------------------------------------------------------------------
    def link(self, up):
        self.ip("-n", self.station_ns, "link", "set", self.station_dev, "up" if up else "down")

    def _rules(self, name, rules):
        """Replaces the rules tagged `name` with `rules` (a list of (chain, rule))."""
        with self.lock:
            for chain in ("input", "output"):
                listing = self.run("ip", "netns", "exec", self.station_ns, "nft", "-a", "list",
                                   "chain", "inet", TABLE, chain).stdout
                for line in listing.splitlines():
                    if 'comment "%s"' % name in line and "# handle " in line:
                        handle = line.rsplit("# handle ", 1)[1].strip()
                        self.nft("delete rule inet %s %s handle %s" % (TABLE, chain, handle))
            for chain, rule in rules:
                self.nft('add rule inet %s %s %s comment "%s"' % (TABLE, chain, rule, name))

    def drop(self, on):
        dev = self.station_dev
        self._rules("drop", [("input", 'iifname "%s" drop' % dev),
                             ("output", 'oifname "%s" drop' % dev)] if on else [])

    def reset(self, port, on=True):
        self._rules("reset", [("input", 'iifname "%s" tcp dport %d reject with tcp reset'
                               % (self.station_dev, port))] if on else [])

    def rate(self, kbit):
        dev = self.station_dev
        self.run("ip", "netns", "exec", self.station_ns, "tc", "qdisc", "del", "dev", dev,
                 "root", check=False)
        if kbit:
            # A queue of eight seconds at that rate, as the deep buffers of a congested line
            # or radio link hold: a slow link delays, it does not lose. (Two seconds lost
            # packets to TCP's growing window, whose retransmissions then stalled the
            # connection for more than a second: a lossy link, another fault.)
            limit = max(16384, int(kbit * 1000 / 8 * 8))
            self.run("ip", "netns", "exec", self.station_ns, "tc", "qdisc", "add", "dev", dev,
                     "root", "tbf", "rate", "%dkbit" % kbit, "burst", "4kb", "limit",
                     str(limit))

    def resolve(self, on):
        # Written in place: the player's bind mount names this file's inode.
        with open(self.hosts, "w") as f:
            f.write("127.0.0.1 localhost\n")
            if on:
                f.write("%s %s\n" % (STATION_ADDR, HOST))

    # -- tear-down --------------------------------------------------------------------------
    def close(self):
        for ns in reversed(self.made):
            # Removing a namespace takes its devices, rules and queues with it.
            subprocess.run(["ip", "netns", "del", ns], capture_output=True, timeout=20)
        self.made = []
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def serve():
    try:
        lab = NetLab()
    except LabError as e:
        print("error %s" % e, flush=True)
        return 1
    signal.signal(signal.SIGTERM, lambda *_: (lab.close(), os._exit(0)))
    try:
        print("ready %s %s %s %s %s %s" % (lab.player_ns, lab.station_ns, HOST, STATION_ADDR,
                                           lab.hosts, lab.resolv), flush=True)
        for line in sys.stdin:
            words = line.split()
            try:
                if words[:1] == ["link"] and words[1:] in (["up"], ["down"]):
                    lab.link(words[1] == "up")
                elif words[:1] == ["drop"] and words[1:] in (["on"], ["off"]):
                    lab.drop(words[1] == "on")
                elif words[:1] == ["reset"] and len(words) == 2:
                    lab.reset(int(words[1]), True)
                elif words[:1] == ["unreset"]:
                    lab.reset(0, False)
                elif words[:1] == ["rate"] and len(words) == 2:
                    lab.rate(None if words[1] == "off" else int(words[1]))
                elif words[:1] == ["resolve"] and words[1:] in (["on"], ["off"]):
                    lab.resolve(words[1] == "on")
                else:
                    raise LabError("unknown command: %s" % line.strip())
                print("ok", flush=True)
            except (LabError, ValueError, IndexError) as e:
                print("error %s" % e, flush=True)
    finally:
        lab.close()
    return 0


if __name__ == "__main__":
    sys.exit(serve())
