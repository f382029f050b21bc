#!/usr/bin/env python3
"""The engine over TLS (through zorviplay), against the local station behind a TLS front on
loopback with throw-away certificates: a certificate the system trusts plays; one from an
untrusted CA, one for another host and an expired one are refused with error 2, the same
refusals as on Windows (tests/windows/engine_wine.py tls).

The system's trust is the test CA alone: the player runs in a mount namespace of its own whose
CA bundle (/etc/ssl/certs/ca-certificates.crt, the file libcurl reads) is the test CA bound
over it, so nothing outside the test is changed. Needs root (CI runs as root).

    tls_test.py --player PATH
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import zorvi_testing as zt  # noqa: E402

TLS_FRONT = os.path.join(zt.ROOT, "tools", "tls_front.py")
BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

# certificate, host of the URL, the player's expected outcome (None: it plays)
CASES = [
    ("good", "localhost", None),
    ("good", "127.0.0.1", None),
    ("untrusted", "localhost", 2),
    ("wrong-host", "localhost", 2),
    ("expired", "localhost", 2),
]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--player", required=True)
    a = p.parse_args()
    if os.geteuid() != 0:
        zt.fail("binding a CA bundle in a mount namespace needs root")
    if not os.path.exists(BUNDLE):
        zt.fail(f"{BUNDLE} is missing (package ca-certificates)")
    work = tempfile.mkdtemp(prefix="zorvi-tls-")
    subprocess.run([sys.executable, TLS_FRONT, "--make-certificates", work], check=True,
                   timeout=60)
    procs = zt.Processes()
    try:
        station = procs.start_station("--burst", "65536")
        for cert, host, refusal in CASES:
            front = procs.start([sys.executable, TLS_FRONT, "--cert", f"{work}/{cert}.pem",
                                 "--key", f"{work}/{cert}.key", "--upstream", str(station.port)],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            line = zt.first_line(front, 10).decode()
            port = line.rstrip("/\n").rsplit(":", 1)[1]
            url = f"https://{host}:{port}/stream/1"
            command = ["unshare", "--mount", "sh", "-c",
                       f'mount --bind "$0" {BUNDLE} && exec "$@"', f"{work}/ca.pem",
                       a.player, url, "--device", "0", "--seconds", "2"]
            run = subprocess.run(command, capture_output=True, text=True, timeout=60)
            opened = "cannot open" not in run.stderr
            reason = run.stderr.strip().splitlines()
            print(f"{cert:<10} {url:<36} -> exit {run.returncode}"
                  + ("" if opened else f", {reason[-1]}"), flush=True)
            if refusal is None:
                if run.returncode != 0 or not opened:
                    zt.fail(f"{cert} at {host} did not play: {run.stderr}")
                if "meta:" not in run.stdout:
                    zt.fail(f"{cert} at {host}: no title came over TLS")
            else:
                if run.returncode == 0 or opened:
                    zt.fail(f"{cert} at {host} was accepted")
                if f"error {refusal}" not in run.stderr:
                    zt.fail(f"{cert} at {host}: refused with another code: {run.stderr}")
                if "certificate" not in run.stderr.lower() and "ssl" not in run.stderr.lower():
                    zt.fail(f"{cert} at {host}: the log does not say why: {run.stderr}")
            front.stdin.close()
            zt.stop_process(front)
    finally:
        procs.close()
    print("PASS")


if __name__ == "__main__":
    main()
