#!/usr/bin/env python3
"""Renders a score's piano roll with headless Chromium and checks the picture:
its size is the drawing's, it is not blank, every channel's colour is in it,
the legend is at the top left where the eye starts, and a warning's text can
be read in the picture itself. The PNGs stay beside the test's build files
for a person to look at.

usage: roll_picture_test.py RENDER SCORE OUTPUT_DIR"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77
COLOURS = {"#e4572e", "#f3a712", "#29a19c", "#3f88c5", "#a05195"}


def find_browser():
    for name in (os.environ.get("CADENZOR_CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "unexpected PNG layout"
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def screenshot(browser, render, score, out_dir):
    """The roll of `score` as the browser draws it: its SVG text, and its PNG's size and rows."""
    name = os.path.splitext(os.path.basename(score))[0]
    svg = os.path.join(out_dir, name + ".svg")
    png = os.path.join(out_dir, name + ".png")
    subprocess.run([render, score, "-o", svg], check=True, stderr=subprocess.DEVNULL)
    drawing = open(svg).read()
    width, height = (int(v) for v in re.search(r'width="(\d+)" height="(\d+)"', drawing).groups())
    flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--hide-scrollbars"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium refuses to start as root otherwise
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run([browser, *flags, "--user-data-dir=" + profile, "--screenshot=" + png,
                        "--window-size=%d,%d" % (width, height), "file://" + os.path.abspath(svg)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    got_width, got_height, channels, rows = read_png(png)
    assert (got_width, got_height) == (width, height), "picture is %dx%d, drawing %dx%d" % (
        got_width, got_height, width, height)
    return drawing, png, width, height, channels, rows


def colours_in(rows, channels, top, bottom, left, right):
    """How many pixels of each colour the box holds."""
    counts = {}
    for row in rows[top:bottom]:
        for x in range(left * channels, min(len(row), right * channels), channels):
            key = "#%02x%02x%02x" % tuple(row[x:x + 3])
            counts[key] = counts.get(key, 0) + 1
    return counts


def reddish(counts):
    """Pixels near the warnings' red, text edges blended with the background included."""
    total = 0
    for key, count in counts.items():
        r, g, b = (int(key[i:i + 2], 16) for i in (1, 3, 5))
        total += count if r > 180 and g < 140 and b < 140 else 0
    return total


def main():
    render, score, out_dir = sys.argv[1:4]
    browser = find_browser()
    if browser is None:
        print("no Chromium on PATH (set CADENZOR_CHROMIUM): the roll's picture is not checked")
        return SKIP
    os.makedirs(out_dir, exist_ok=True)
    drawing, png, width, height, channels, rows = screenshot(browser, render, score, out_dir)
    background = rows[0][:3]
    counts = {}
    painted = 0
    for row in rows:
        for x in range(0, len(row), channels):
            pixel = row[x:x + 3]
            if pixel != background:
                painted += 1
            key = "#%02x%02x%02x" % tuple(pixel)
            if key in COLOURS:
                counts[key] = counts.get(key, 0) + 1
    assert painted > width * height // 50, "the picture is nearly blank"
    used = set(re.findall(r'fill="(#[0-9a-f]{6})" fill-opacity="1.0"', drawing)) & COLOURS
    assert used, "no note is drawn at full strength"
    missing = [c for c in used if counts.get(c, 0) == 0]
    assert not missing, "colours drawn but not seen: %s" % missing
    # The legend: every colour drawn, in the first 50 rows and 600 columns.
    legend = colours_in(rows, channels, 0, 50, 0, 600)
    assert all(legend.get(c, 0) >= 50 for c in used), \
        "the legend is not at the top left: %s" % {c: legend.get(c, 0) for c in used}
    print("%s: %dx%d, %d painted pixels, channel colours seen: %s" % (png, width, height, painted, sorted(counts)))

    # A warning after a replay: its text in red across the head, its flag at P02.
    warned = os.path.join(out_dir, "warned.cdz")
    open(warned, "w").write("P01 Q 1 2 3 4 M\nR01\nP02 Q 5 6 7 8 M\n")
    drawing, png, width, height, channels, rows = screenshot(browser, render, warned, out_dir)
    entry = re.search(r'<text x="[\d.]+" y="([\d.]+)" fill="#d62828">1\. bar 3 ', drawing)
    assert entry, "the warning's text is not in the drawing"
    baseline = int(float(entry.group(1)))
    text_box = colours_in(rows, channels, baseline - 10, baseline + 3, 0, width)
    columns = set()
    for row in rows[baseline - 10:baseline + 3]:
        for x in range(0, len(row), channels):
            r, g, b = row[x:x + 3]
            if r > 180 and g < 140 and b < 140:
                columns.add(x // channels)
    assert reddish(text_box) > 300 and max(columns) - min(columns) > 400, \
        "the warning's text is not seen: %d red pixels over %d columns" % (reddish(text_box), len(columns))
    print("%s: the warning's text spans %d columns" % (png, max(columns) - min(columns)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
