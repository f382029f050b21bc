#!/usr/bin/env python3
"""The real program at a device pixel ratio of 2 (QT_SCALE_FACTOR=2) on its
own Xvfb: a screenshot of the window, compared with the artwork rendered by
ImageMagick at that size from the sources, and with the same artwork rendered
at 1x and enlarged (by pixels and smoothly): it must lie closest to the 2x
artwork. At edges the logo and the play icon must be sharp: no
2x2 blocks of equal pixels where the artwork at 2x has detail.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zorvi_testing import Session, fail, program_arguments, wait_for  # noqa: E402

RATIO = 2
# Logical boxes (left, top, width, height) of the pictures drawn over the background.
LOGO = (24, 20, 200, 96)
PLAY = (584, 10, 15, 15)
BACKGROUND = (600, 338)


def rgb(path, width, height, env):
    """The picture's pixels as rows of (r, g, b) tuples."""
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], env=env,
                          capture_output=True, timeout=60, check=True).stdout
    if len(data) != width * height * 3:
        fail("%s is not %dx%d" % (path, width, height))
    return [[tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]


def render(resources, out, ratio, enlarge, env, smooth=False):
    """Background, logo and play icon as the window shows them, made at
    `ratio` and then enlarged `enlarge` times, pixel by pixel or smoothly."""
    def size(w, h):
        return "%dx%d!" % (w * ratio, h * ratio)

    cmd = ["convert", os.path.join(resources, "background.jpg"), "-resize", size(*BACKGROUND)]
    for box, name in ((LOGO, "logo.png"), (PLAY, "play.png")):
        x, y, w, h = box
        cmd += ["(", os.path.join(resources, name), "-resize", size(w, h), ")",
                "-geometry", "+%d+%d" % (x * ratio, y * ratio), "-composite"]
    if enlarge != 1:
        cmd += ["-resize" if smooth else "-sample", "%d%%" % (enlarge * 100)]
    subprocess.run(cmd + ["-alpha", "off", out], env=env, check=True, timeout=60)


def compare(shot, reference, box):
    """Mean absolute difference, and the share of 2x2 blocks with detail in
    the reference that are one flat colour in the shot."""
    x0, y0, w, h = (v * RATIO for v in box)
    total = count = detailed = flat = 0
    for by in range(y0, y0 + h - 1, 2):
        for bx in range(x0, x0 + w - 1, 2):
            ref = [reference[by + dy][bx + dx] for dy in (0, 1) for dx in (0, 1)]
            got = [shot[by + dy][bx + dx] for dy in (0, 1) for dx in (0, 1)]
            for r, g in zip(ref, got):
                total += sum(abs(a - b) for a, b in zip(r, g))
                count += 3
            if max(max(p[c] for p in ref) - min(p[c] for p in ref) for c in range(3)) > 48:
                detailed += 1
                flat += len(set(got)) == 1
    return total / count, flat / max(detailed, 1), detailed


def main():
    a = program_arguments()
    resources = os.path.join(a.source, "resources")
    session = Session(screen="2560x1600x24")
    try:
        program = session.start_program([a.program], QT_SCALE_FACTOR=str(RATIO),
                                        ZORVI_STATION_HOST="127.0.0.1:1")
        window = wait_for(lambda: session.window_of(program.pid), 30, "the main window")
        info = subprocess.run(["xwininfo", "-id", window], env=session.env, capture_output=True,
                              text=True, timeout=20).stdout
        width = int(info.split("Width:")[1].split()[0])
        height = int(info.split("Height:")[1].split()[0])
        print("window %dx%d device pixels" % (width, height), flush=True)
        if (width, height) != (600 * RATIO, 368 * RATIO):
            fail("the window is not 600x368 at ratio %d" % RATIO)
        shot_png = os.path.join(session.work, "shot.png")
        shots = []

        def painted():
            # Mapped is not yet painted on a loaded machine: wait until two
            # screenshots in a row agree and the logo's box is not one colour.
            subprocess.run(["import", "-window", window, shot_png], env=session.env,
                           check=True, timeout=60)
            shots.append(rgb(shot_png, width, height, session.env))
            x, y, w, h = (v * RATIO for v in LOGO)
            colours = {p for row in shots[-1][y:y + h] for p in row[x:x + w]}
            return len(shots) > 1 and shots[-1] == shots[-2] and len(colours) > 1

        wait_for(painted, 60, "the window painted")
        shot = shots[-1]
        sharp_png = os.path.join(session.work, "sharp.png")
        blocky_png = os.path.join(session.work, "blocky.png")
        render(resources, sharp_png, RATIO, 1, session.env)
        render(resources, blocky_png, 1, RATIO, session.env)
        blurred_png = os.path.join(session.work, "blurred.png")
        render(resources, blurred_png, 1, RATIO, session.env, smooth=True)
        bw, bh = BACKGROUND[0] * RATIO, BACKGROUND[1] * RATIO
        sharp = rgb(sharp_png, bw, bh, session.env)
        blocky = rgb(blocky_png, bw, bh, session.env)
        blurred = rgb(blurred_png, bw, bh, session.env)
        for name, box in (("logo", LOGO), ("play icon", PLAY)):
            diff, flat, detailed = compare(shot, sharp, box)
            diff_blocky, _, _ = compare(shot, blocky, box)
            diff_blurred, _, _ = compare(shot, blurred, box)
            _, flat_blocky, _ = compare(blocky, sharp, box)
            print("%s: mean difference %.1f against the 2x artwork, %.1f against 1x enlarged "
                  "by pixels, %.1f against 1x enlarged smoothly; flat 2x2 blocks at %d detailed "
                  "places: %.0f%% (1x enlarged by pixels: %.0f%%)"
                  % (name, diff, diff_blocky, diff_blurred, detailed, 100 * flat,
                     100 * flat_blocky), flush=True)
            if flat_blocky < 0.9:
                fail("the block measure does not tell an enlarged picture apart")
            if flat > 0.1:
                fail("%s is drawn in 2x2 blocks: enlarged from 1x" % name)
            # Qt smooths a 1x pixmap it has to enlarge: no blocks then, but a blur
            # that lies closer to the 1x artwork enlarged than to the 2x one.
            if not diff < min(diff_blocky, diff_blurred):
                fail("%s is closer to the enlarged 1x artwork than to the 2x one" % name)
        if program.poll() is not None:
            fail("the program ended with code %d" % program.returncode)
        print("PASS", flush=True)
    finally:
        session.close()


if __name__ == "__main__":
    main()
