#!/usr/bin/env python3
"""Draws the player's artwork into resources/.

Needs Python 3 and ImageMagick 6 (Debian's `imagemagick`), with the DejaVu
fonts (`fonts-dejavu-core`). The output depends only on this script and those
packages: shapes are placed by a seeded generator and the PNG time stamps are
left out.

    tools/make_artwork.py [--out resources]

The window's ready-scaled copies in resources/renditions/ come from these: after
a change, rebuild and run `build/bin/make_renditions resources`.
"""

import argparse
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_CONDENSED_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"

ACCENT = "#ffb030"  # warm amber, reads well on the night blue
OUTLINE = "rgba(4,12,30,0.70)"

# Keep PNGs free of time stamps and other varying chunks.
PNG_FLAGS = ["-strip", "-define", "png:exclude-chunks=date,time,tIME"]


def find_convert():
    # Prefer Debian's own binary over any wrapper earlier on PATH.
    for candidate in ("/usr/bin/convert-im6.q16", "/usr/bin/convert"):
        if os.path.exists(candidate):
            return candidate
    found = shutil.which("convert")
    if not found:
        sys.exit("ImageMagick's convert is missing: apt-get install imagemagick")
    return found


CONVERT = find_convert()


def magick(*args):
    subprocess.run([CONVERT, *map(str, args)], check=True)


def wave_band(x0, x1, base, amplitude, wavelength, phase, rise, width=2.0):
    """A thin sine band rising to the right, as a filled polygon."""
    top, bottom = [], []
    for x in range(x0, x1 + 1, 8):
        t = (x - x0) / (x1 - x0)
        envelope = math.sin(math.pi * t) ** 1.5
        y = base - rise * t + amplitude * envelope * math.sin(2 * math.pi * x / wavelength + phase)
        top.append(f"{x},{y - width / 2:.1f}")
        bottom.append(f"{x},{y + width / 2:.1f}")
    return "polygon " + " ".join(top + list(reversed(bottom)))


def tapered_arc(cx, cy, rx, ry, a0, a1, width):
    """An elliptical arc as a filled band that thins to nothing at both ends."""
    outer, inner = [], []
    steps = 160
    for i in range(steps + 1):
        t = i / steps
        a = math.radians(a0 + (a1 - a0) * t)
        half = width / 2 * math.sin(math.pi * t)
        outer.append(f"{cx + (rx + half) * math.cos(a):.1f},{cy + (ry + half) * math.sin(a):.1f}")
        inner.append(f"{cx + (rx - half) * math.cos(a):.1f},{cy + (ry - half) * math.sin(a):.1f}")
    return "polygon " + " ".join(outer + list(reversed(inner)))


def background(out, tmp):
    """1920 x 1080 night-blue backdrop, darkest at the bottom left under the meters."""
    rng = random.Random(968)
    w, h = 1920, 1080
    base = os.path.join(tmp, "bg_base.png")
    # Colour field drawn small and enlarged: smooth without a costly blur.
    magick("-size", "192x108", "xc:", "-sparse-color", "Shepards",
           "120,12 #24549c  70,40 #163d7a  20,20 #0f2b5e  188,6 #1a3f7c "
           "180,80 #0c2350  95,100 #050f26  5,104 #01040c  40,75 #040b1d",
           "-resize", f"{w}x{h}!", base)

    arcs = os.path.join(tmp, "bg_arcs.png")
    draw = ["-size", f"{w}x{h}", "xc:none", "-fill", "none"]
    # Soft light arcs sweeping from the upper right.
    for cx, cy, rx, ry, a0, a1, alpha, width in [
        (1700, 1150, 1250, 900, 192, 292, 0.42, 7),
        (1700, 1150, 1180, 840, 196, 288, 0.24, 4),
        (2050, 900, 1100, 1000, 200, 262, 0.32, 6),
        (1450, 1500, 1500, 1100, 210, 300, 0.18, 4),
    ]:
        draw += ["-stroke", "none", "-fill", f"rgba(150,205,255,{alpha})",
                 "-draw", tapered_arc(cx, cy, rx, ry, a0, a1, width)]
    # A ribbon of thin waves rising to the right, like a signal trace.
    for i in range(9):
        alpha = 0.05 + 0.025 * (4 - abs(i - 4))
        draw += ["-fill", f"rgba(120,190,255,{alpha:.3f})",
                 "-draw", wave_band(-40, 1960, 640 + i * 9, 70 + i * 6, 900 + i * 25,
                                    i * 0.35, 330)]
    magick(*draw, arcs)
    glow = os.path.join(tmp, "bg_glow.png")
    magick(arcs, "-channel", "A", "-evaluate", "multiply", "2.2", "+channel",
           "-resize", "25%", "-blur", "0x6", "-resize", f"{w}x{h}!", glow)

    dots = os.path.join(tmp, "bg_dots.png")
    draw = ["-size", f"{w // 2}x{h // 2}", "xc:none", "-stroke", "none"]
    for _ in range(34):
        x = rng.uniform(420, 960)
        y = rng.uniform(0, 300)
        r = rng.uniform(3, 26)
        a = rng.uniform(0.04, 0.14)
        draw += ["-fill", f"rgba(170,215,255,{a:.3f})",
                 "-draw", f"circle {x:.1f},{y:.1f} {x + r:.1f},{y:.1f}"]
    magick(*draw, "-blur", "0x2", "-resize", f"{w}x{h}!", dots)

    # Darkening centred at the bottom left, where the meters and their
    # white captions stand.
    shade = os.path.join(tmp, "bg_shade.png")
    magick("-size", "960x540", "radial-gradient:rgba(0,3,10,0.80)-rgba(0,3,10,0)",
           "-resize", f"{2 * w}x{2 * h}!", "-crop", f"{w}x{h}+{w - 250}+{h - 1000}", "+repage",
           shade)
    magick(base, glow, "-compose", "screen", "-composite", arcs, "-compose", "screen",
           "-composite", dots, "-compose", "screen", "-composite", shade, "-compose", "over",
           "-composite", "-strip", "-sampling-factor", "4:2:0", "-interlace", "none",
           "-quality", "85", os.path.join(out, "background.jpg"))


def with_outline(glyph, target, size, radius, extra=()):
    """Puts a soft dark outline around the white glyph so it reads over any backdrop."""
    magick(glyph, "(", "+clone", "-alpha", "extract", "-morphology", "Dilate",
           f"Disk:{radius}", "-blur", f"0x{radius / 4:.1f}", "-background", OUTLINE,
           "-alpha", "shape", ")", "+swap", "-background", "none", "-compose", "over",
           "-flatten", *extra, *PNG_FLAGS, f"PNG32:{target}")


def arc(cx, cy, r, a0, a1, width, colour="white"):
    """A thick open circular arc with round ends, as filled shapes (ImageMagick 6
    closes stroked open paths). Angles in degrees, clockwise from the right."""
    steps = max(8, int(abs(a1 - a0) / 2))
    outer, inner = [], []
    for i in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * i / steps)
        outer.append(f"{cx + (r + width / 2) * math.cos(a):.1f},{cy + (r + width / 2) * math.sin(a):.1f}")
        inner.append(f"{cx + (r - width / 2) * math.cos(a):.1f},{cy + (r - width / 2) * math.sin(a):.1f}")
    commands = ["-stroke", "none", "-fill", colour, "-draw",
                "polygon " + " ".join(outer + list(reversed(inner)))]
    for a in (math.radians(a0), math.radians(a1)):
        x, y = cx + r * math.cos(a), cy + r * math.sin(a)
        commands += ["-draw", f"circle {x:.1f},{y:.1f} {x + width / 2:.1f},{y:.1f}"]
    return commands


def thick_line(points, width, colour="white"):
    """A polyline with round joins and ends, as filled shapes."""
    commands = ["-stroke", "none", "-fill", colour]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        length = math.hypot(x1 - x0, y1 - y0)
        nx, ny = -(y1 - y0) / length * width / 2, (x1 - x0) / length * width / 2
        commands += ["-draw", f"polygon {x0 + nx:.1f},{y0 + ny:.1f} {x1 + nx:.1f},{y1 + ny:.1f} "
                     f"{x1 - nx:.1f},{y1 - ny:.1f} {x0 - nx:.1f},{y0 - ny:.1f}"]
    for x, y in points:
        commands += ["-draw", f"circle {x},{y} {x + width / 2},{y}"]
    return commands


def draw_glyph(path, size, commands):
    magick("-size", f"{size}x{size}", "xc:none", "-fill", "white", "-stroke", "white",
           "-strokewidth", "0", *commands, path)


def speaker(x_scale=1.0, dx=0):
    """Speaker body and cone, in a 512 box, shifted by dx and narrowed by x_scale."""
    pts = [(64, 196), (158, 196), (284, 88), (284, 424), (158, 316), (64, 316)]
    poly = " ".join(f"{dx + 64 + (x - 64) * x_scale:.0f},{y}" for x, y in pts)
    return ["-stroke", "white", "-strokewidth", "28", "-draw", "stroke-linejoin round",
            "-draw", f"polygon {poly}"]


def icons(out, tmp):
    s = 512
    glyphs = {
        "play": ["-stroke", "white", "-strokewidth", "56", "-draw", "stroke-linejoin round",
                 "-draw", "polygon 150,92 150,420 430,256"],
        "stop": ["-draw", "roundrectangle 104,104 408,408 40,40"],
        "speaker": speaker() + arc(290, 256, 74, -48, 48, 44) + arc(290, 256, 150, -50, 50, 44),
        "mute": speaker() + thick_line([(346, 192), (458, 304)], 50)
        + thick_line([(458, 192), (346, 304)], 50),
        "volume_up": speaker(0.86, -16) + thick_line([(322, 256), (454, 256)], 56)
        + thick_line([(388, 190), (388, 322)], 56),
        "volume_down": speaker(0.86, -16) + thick_line([(322, 256), (454, 256)], 56),
        "visualizer": ["-draw", "roundrectangle 62,276 134,440 14,14",
                       "-draw", "roundrectangle 162,140 234,440 14,14",
                       "-draw", "roundrectangle 262,72 334,440 14,14",
                       "-draw", "roundrectangle 362,204 434,440 14,14",
                       "-draw", "roundrectangle 62,456 434,470 6,6"],
    }
    for name, commands in glyphs.items():
        glyph = os.path.join(tmp, f"{name}_glyph.png")
        draw_glyph(glyph, s, commands)
        with_outline(glyph, os.path.join(out, f"{name}.png"), s, 18)


def logo(out, tmp):
    """858 x 414: "Zorvi" in white over "96,8 FM" in the accent, with broadcast arcs."""
    w, h = 858, 414
    glyph = os.path.join(tmp, "logo_glyph.png")
    magick("-size", f"{w}x{h}", "xc:none",
           "-font", FONT_BOLD, "-pointsize", "236", "-fill", "white", "-stroke", "none",
           "-kerning", "-6", "-annotate", "+34+226", "Zorvi",
           "-font", FONT_CONDENSED_BOLD, "-pointsize", "128", "-fill", ACCENT,
           "-kerning", "4", "-annotate", "+40+372", "96,8 FM",
           # Broadcast arcs off the top right of the name.
           *arc(728, 150, 42, -85, -5, 22, ACCENT),
           *arc(728, 150, 76, -85, -5, 22, ACCENT),
           *arc(728, 150, 110, -85, -5, 22, ACCENT),
           "-draw", "circle 728,150 728,166",
           # A rule between the two lines.
           "-fill", "white", "-draw", "roundrectangle 40,252 818,262 5,5",
           glyph)
    with_outline(glyph, os.path.join(out, "logo.png"), w, 8)


def app_icon(out, tmp):
    """A rounded blue tile with a white Z and the accent's broadcast arcs."""
    master = os.path.join(tmp, "icon_master.png")
    m = 1024
    magick("-size", f"{m}x{m}", "gradient:#3a76d0-#0b2556",
           "(", "-size", f"{m}x{m}", "xc:black", "-fill", "white",
           "-draw", f"roundrectangle 40,40 {m - 41},{m - 41} 200,200", ")",
           "-alpha", "off", "-compose", "copy-opacity", "-composite", "-compose", "over",
           "-fill", "none", "-stroke", "rgba(255,255,255,0.35)", "-strokewidth", "14",
           "-draw", f"roundrectangle 54,54 {m - 55},{m - 55} 188,188",
           *thick_line([(250, 290), (640, 290), (250, 740), (720, 740)], 118),
           *arc(640, 290, 125, -88, -2, 62, ACCENT),
           *arc(640, 290, 210, -88, -2, 62, ACCENT),
           "-stroke", "none", "-fill", ACCENT, 
           master)
    os.makedirs(os.path.join(out, "icons"), exist_ok=True)
    sizes = [256, 128, 64, 48, 32, 16]
    pngs = {}
    # 512 is for the desktop's icon theme only; the program and the .ico stop at 256.
    for size in [512] + sizes:
        path = os.path.join(out, "icons", f"radiozorvi-{size}.png")
        sharpen = ["-unsharp", "0x0.6+0.8+0"] if size <= 48 else []
        # Clearing near-zero alpha keeps the filter's faint ringing out of the corners.
        magick(master, "-filter", "Lanczos", "-resize", f"{size}x{size}", *sharpen,
               "-channel", "A", "-level", "4%,100%", "+channel", *PNG_FLAGS, f"PNG32:{path}")
        pngs[size] = path
    write_ico(os.path.join(out, "radiozorvi.ico"), sizes, pngs)
    app_icon_svg(os.path.join(out, "icons", "radiozorvi.svg"))


def app_icon_svg(path):
    """The same tile as app_icon's master, as SVG for the desktop's scalable icon."""
    m = 1024

    def arc_path(cx, cy, r, a0, a1):
        x0, y0 = cx + r * math.cos(math.radians(a0)), cy + r * math.sin(math.radians(a0))
        x1, y1 = cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1))
        large = 1 if abs(a1 - a0) > 180 else 0
        return f"M {x0:.1f} {y0:.1f} A {r} {r} 0 {large} 1 {x1:.1f} {y1:.1f}"

    svg = f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="{m}" height="{m}" viewBox="0 0 {m} {m}">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#3a76d0"/>
      <stop offset="1" stop-color="#0b2556"/>
    </linearGradient>
  </defs>
  <rect x="40" y="40" width="{m - 81}" height="{m - 81}" rx="200" fill="url(#tile)"/>
  <rect x="54" y="54" width="{m - 109}" height="{m - 109}" rx="188" fill="none"
        stroke="#ffffff" stroke-opacity="0.35" stroke-width="14"/>
  <polyline points="250,290 640,290 250,740 720,740" fill="none" stroke="#ffffff"
            stroke-width="118" stroke-linejoin="round" stroke-linecap="round"/>
  <g fill="none" stroke="{ACCENT}" stroke-width="62" stroke-linecap="round">
    <path d="{arc_path(640, 290, 125, -88, -2)}"/>
    <path d="{arc_path(640, 290, 210, -88, -2)}"/>
  </g>
</svg>
"""
    with open(path, "w", encoding="utf-8") as f:
        f.write(svg)


def bgra(path, size):
    raw = subprocess.run([CONVERT, path, "-depth", "8", "BGRA:-"], check=True,
                         capture_output=True).stdout
    if len(raw) != size * size * 4:
        sys.exit(f"unexpected pixel data from {path}")
    return raw


def write_ico(path, sizes, pngs):
    """Multi-image icon: 256 stored as PNG, the smaller ones as 32-bit DIBs."""
    images = []
    for size in sizes:
        if size >= 256:
            with open(pngs[size], "rb") as f:
                images.append(f.read())
            continue
        pixels = bgra(pngs[size], size)
        rows = [pixels[y * size * 4:(y + 1) * size * 4] for y in range(size)]
        xor = b"".join(reversed(rows))  # DIBs run bottom-up
        mask_stride = ((size + 31) // 32) * 4
        and_mask = bytes(mask_stride * size)  # all zero: the alpha channel decides
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                             len(xor) + len(and_mask), 0, 0, 0, 0)
        images.append(header + xor + and_mask)
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, data in zip(sizes, images):
        dim = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(directory + b"".join(images))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--out", default=os.path.join(here, "..", "resources"))
    args = parser.parse_args()
    for font in (FONT_BOLD, FONT_CONDENSED_BOLD):
        if not os.path.exists(font):
            sys.exit(f"font {font} is missing: apt-get install fonts-dejavu-core")
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for step in (background, logo, icons, app_icon):
            print(f"==> {step.__name__}")
            step(args.out, tmp)


if __name__ == "__main__":
    main()
