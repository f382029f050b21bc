#!/usr/bin/env python3
"""Checks of the desktop files and of the Debian package, one per run.

  desktop-entry  desktop-file-validate on the desktop entry: no error, no warning
  metainfo       appstreamcli validate --no-net on the metainfo: no error, no warning
  scalable-icon  the SVG icon, drawn by librsvg, is the tile of the PNG icons
  contents       the .deb made by cpack: control fields, no maintainer script, the exact
                 file list, modes, the program's relative run path, no build path in any
                 file, and the validators on the installed copies
  lintian        lintian on the .deb: no error, and no warning outside
                 packaging/lintian-accepted.txt
"""
import argparse
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

APP_ID = "pl.zorvi.RadioZorvi"
RUNPATH = "$ORIGIN/../lib/radiozorvi"
ICON_SIZES = (16, 32, 48, 64, 128, 256, 512)
EXPECTED_FILES = sorted(
    ["usr/bin/radiozorvi",
     "usr/lib/radiozorvi/libbass.so",
     f"usr/share/applications/{APP_ID}.desktop",
     f"usr/share/metainfo/{APP_ID}.metainfo.xml",
     f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
     "usr/share/man/man1/radiozorvi.1.gz",
     "usr/share/doc/radiozorvi/copyright",
     "usr/share/doc/radiozorvi/changelog.gz"]
    + [f"usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in ICON_SIZES])
EXECUTABLES = {"usr/bin/radiozorvi"}
# Libraries every build links, whatever decoders the engine uses; the list
# itself is dpkg-shlibdeps' (plus the platform plugins nothing links).
EXPECTED_DEPENDS = ("libc6", "libstdc++6", "libqt6widgets6", "libqt6core6", "libpulse0",
                    "libcurl4", "qt6-qpa-plugins")

failures = []


def fail(message):
    print("FAIL: " + message, flush=True)
    failures.append(message)


def finish():
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("PASS")


def run(command, **kw):
    print("$ " + " ".join(command), flush=True)
    result = subprocess.run(command, capture_output=True, text=True, timeout=240, **kw)
    output = (result.stdout + result.stderr).rstrip()
    if output:
        print(output, flush=True)
    return result.returncode, output


def desktop_entry(path):
    code, output = run(["desktop-file-validate", path])
    if code != 0 or output:
        fail(f"desktop-file-validate on {path}: exit {code}")


def metainfo(path):
    code, output = run(["appstreamcli", "validate", "--no-net", "--no-color", path])
    # Errors and warnings fail; pedantic notes are not shown without --pedantic.
    if code != 0 or re.search(r"^[EW]: ", output, re.M):
        fail(f"appstreamcli validate on {path}: exit {code}")


def scalable_icon(source):
    svg = os.path.join(source, "resources", "icons", "radiozorvi.svg")
    png = os.path.join(source, "resources", "icons", "radiozorvi-512.png")
    with tempfile.TemporaryDirectory() as tmp:
        drawn = os.path.join(tmp, "drawn.png")
        code, _ = run(["rsvg-convert", "-w", "512", "-h", "512", "-o", drawn, svg])
        if code != 0:
            return fail("rsvg-convert could not draw the SVG icon")
        code, output = run(["compare", "-metric", "RMSE", drawn, png, "null:"])
        match = re.search(r"\(([0-9.e-]+)\)", output)
        if not match:
            return fail("compare gave no figure: " + output)
        error = float(match.group(1))
        print("root mean square difference: %.4f of full scale" % error)
        # The same drawing differs only along edges (about 0.02); another
        # picture or a misplaced shape is well above 0.05.
        if error > 0.05:
            fail("the SVG icon does not match the PNG icon (%.4f)" % error)


def find_deb(deb_dir):
    debs = glob.glob(os.path.join(deb_dir, "radiozorvi_*.deb"))
    if len(debs) != 1:
        print("FAIL: expected one radiozorvi_*.deb in %s, found %s" % (deb_dir, debs))
        sys.exit(1)
    print("package: " + debs[0], flush=True)
    return debs[0]


def control_fields(deb):
    text = subprocess.run(["dpkg-deb", "-f", deb], capture_output=True, text=True,
                          check=True).stdout
    fields, key = {}, None
    for line in text.splitlines():
        if line.startswith(" ") and key:
            fields[key] += "\n" + line
        else:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return text, fields


def dynamic_section(path):
    return subprocess.run(["readelf", "-d", "-W", path], capture_output=True, text=True,
                          check=True).stdout


def contents(source, build, deb_dir):
    deb = find_deb(deb_dir)
    text, fields = control_fields(deb)
    print(text)
    for key, want in (("Package", "radiozorvi"), ("Section", "sound"),
                      ("Priority", "optional"), ("Architecture", None)):
        if not fields.get(key) or (want and fields[key] != want):
            fail(f"control field {key}: {fields.get(key)!r}, expected {want or 'a value'}")
    depends = [d.strip().split(" ")[0] for d in fields.get("Depends", "").split(",")]
    for name in EXPECTED_DEPENDS:
        if name not in depends:
            fail(f"Depends lacks {name}: {fields.get('Depends')!r}")
    description = fields.get("Description", "").split("\n")
    if len(description) < 3 or len(description[0]) > 80:
        fail("Description needs a short synopsis and a long description")
    if re.search(r"&\w+;", fields.get("Description", "")):
        fail("Description holds markup entities")

    # The engine is a private library that ldconfig never reads: nothing is run at install or
    # removal, and no ldconfig trigger is declared.
    control_members = sorted(m.removeprefix("./") for m in subprocess.run(
        ["tar", "-t"], input=subprocess.run(["dpkg-deb", "--ctrl-tarfile", deb],
                                            capture_output=True, check=True).stdout,
        capture_output=True, check=True).stdout.decode().split() if m.strip("./"))
    print("control archive: " + " ".join(control_members))
    if control_members != ["control", "md5sums"]:
        fail("control archive holds %s, expected control and md5sums only" % control_members)

    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True,
                             check=True).stdout
    print(listing)
    entries = {}
    for line in listing.splitlines():
        mode, owner, _size, _date, _time, name = line.split(None, 5)
        entries[name.removeprefix("./").rstrip("/")] = (mode, owner)
    files = sorted(n for n, (m, _) in entries.items() if not m.startswith("d"))
    if files != EXPECTED_FILES:
        fail("file list differs; extra %s, missing %s" % (
            sorted(set(files) - set(EXPECTED_FILES)), sorted(set(EXPECTED_FILES) - set(files))))
    for name, (mode, owner) in entries.items():
        want = "drwxr-xr-x" if mode.startswith("d") else (
            "-rwxr-xr-x" if name in EXECUTABLES else "-rw-r--r--")
        if mode != want or owner != "root/root":
            fail(f"{name}: {mode} {owner}, expected {want} root/root")

    with tempfile.TemporaryDirectory() as root:
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        program = os.path.join(root, "usr/bin/radiozorvi")
        engine = os.path.join(root, "usr/lib/radiozorvi/libbass.so")
        if not (os.path.exists(program) and os.path.exists(engine)):
            fail("program or engine missing")
        else:
            section = dynamic_section(program)
            print("$ readelf -d usr/bin/radiozorvi\n" + section)
            runpaths = re.findall(r"\((RPATH|RUNPATH)\)\s+Library (?:rpath|runpath): \[(.*)\]",
                                  section)
            if runpaths != [("RUNPATH", RUNPATH)]:
                fail(f"program's run path {runpaths}, expected RUNPATH [{RUNPATH}]")
            if "libbass" in section:
                fail("the program links the engine; it must load it at run time")
            engine_section = dynamic_section(engine)
            print("$ readelf -d usr/lib/radiozorvi/libbass.so\n" + engine_section)
            if re.search(r"\((RPATH|RUNPATH)\)", engine_section):
                fail("the engine carries a run path")
            for path in (program, engine):
                info = subprocess.run(["file", "-b", path], capture_output=True, text=True,
                                      check=True).stdout.strip()
                print(f"{os.path.relpath(path, root)}: {info}")
                if "not stripped" in info:
                    fail(f"{os.path.relpath(path, root)} is not stripped")

        # No path of the machine that built it, in any file.
        markers = {os.path.realpath(source), os.path.realpath(build), source, build}
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    data = f.read()
                if path.endswith(".gz"):
                    data = gzip.decompress(data)
                for marker in markers:
                    if marker.encode() in data:
                        fail(f"{os.path.relpath(path, root)} holds the build path {marker}")

        desktop_entry(os.path.join(root, f"usr/share/applications/{APP_ID}.desktop"))
        metainfo(os.path.join(root, f"usr/share/metainfo/{APP_ID}.metainfo.xml"))
        # The manual page formats without a warning.
        page = os.path.join(root, "usr/share/man/man1/radiozorvi.1.gz")
        result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page],
                                capture_output=True, text=True,
                                env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        if result.returncode != 0 or result.stderr.strip():
            fail("man page: " + result.stderr)
        for needle in ("ZORVI_STATION_HOST", "OPTIONS", "FILES", "libbass.so"):
            if needle not in result.stdout:
                fail(f"man page lacks {needle}")


def lintian(source, deb_dir):
    deb = find_deb(deb_dir)
    accepted = {}
    with open(os.path.join(source, "packaging", "lintian-accepted.txt"), encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                tag, _, why = line.strip().partition(" ")
                accepted[tag] = why.strip()
    code, output = run(["lintian", "--tag-display-limit", "0", "--display-info", deb])
    seen = set()
    for line in output.splitlines():
        match = re.match(r"^([EWIPXOC]): radiozorvi[^:]*: (\S+)", line)
        if not match:
            continue
        kind, tag = match.groups()
        seen.add(tag)
        if kind == "E":
            fail("lintian error: " + line)
        elif kind == "W" and tag not in accepted:
            fail("lintian warning not in packaging/lintian-accepted.txt: " + line)
    if code != 0 and not failures:
        fail(f"lintian exited {code}")
    for tag in sorted(set(accepted) - seen):
        print(f"note: accepted tag {tag} did not appear")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("check", choices=["desktop-entry", "metainfo", "scalable-icon", "contents",
                                     "lintian"])
    p.add_argument("--source", required=True)
    p.add_argument("--build")
    p.add_argument("--deb-dir")
    a = p.parse_args()
    for tool in ("desktop-file-validate", "appstreamcli", "rsvg-convert", "compare", "dpkg-deb",
                 "readelf", "lintian", "file", "man"):
        if not shutil.which(tool):
            print(f"FAIL: {tool} is missing: run scripts/install-deps.sh")
            sys.exit(1)
    if a.check == "desktop-entry":
        desktop_entry(os.path.join(a.source, "resources", f"{APP_ID}.desktop"))
    elif a.check == "metainfo":
        metainfo(os.path.join(a.source, "packaging", f"{APP_ID}.metainfo.xml"))
    elif a.check == "scalable-icon":
        scalable_icon(a.source)
    elif a.check == "contents":
        contents(a.source, a.build, a.deb_dir)
    else:
        lintian(a.source, a.deb_dir)
    finish()


if __name__ == "__main__":
    main()
