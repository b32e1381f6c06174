"""Reads the icon sets zintaro-cli wrote with programs nobody here wrote, and compares them
with a box-filter shrink of the square made by Pillow.

usage: read_icon_sets.py PICTURE X0 Y0 SIDE PRESET OUT [SIZES]

PICTURE is the opaque picture the set was made from, the square SIDE pixels wide at (X0, Y0)
(it may reach past the picture, where the set must be transparent). PRESET is windows, web,
macos or linux, OUT what zintaro-cli wrote; SIZES the sizes of a windows set written
with --sizes. Checks every size's dimensions, bit depth, alpha
and pixels (sizes larger than the square against a bilinear enlargement); the readers are Pillow (ICO, ICNS, PNG), icotool, icns2png, GTK's gdk-pixbuf
loader and python3 -m json.tool. Prints what it checked; exit 77 when a reader is missing,
1 with the reason on a mismatch."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    from PIL import Image
    import gi

    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
except (ImportError, ValueError):
    sys.exit(77)
for tool in ("icotool", "icns2png"):
    if shutil.which(tool) is None:
        sys.exit(77)

picture, x0, y0, side, preset, out = sys.argv[1], *map(int, sys.argv[2:5]), sys.argv[5], sys.argv[6]
source = Image.open(picture).convert("RGB")
# The square and where it covers the picture (255) or not (0).
square = source.crop((x0, y0, x0 + side, y0 + side))
cover = Image.new("L", source.size, 255).crop((x0, y0, x0 + side, y0 + side))


def fail(why):
    sys.exit(f"{out}: {why}")


def expected(size):
    """The box-filter shrink of the square and of its coverage (bilinear for larger sizes)."""
    how = Image.BOX if size <= side else Image.BILINEAR
    return square.resize((size, size), how), cover.resize((size, size), how)


def compare(name, rgba, size, opaque_on=None):
    """rgba: an RGBA image as a reader gave it; opaque_on: the colour it was laid on."""
    if rgba.size != (size, size):
        fail(f"{name}: {rgba.size} instead of {size}x{size}")
    colour, alpha = expected(size)
    got = rgba.load()
    want, coverage = colour.load(), alpha.load()
    worst = 0
    for y in range(size):
        for x in range(size):
            r, g, b, a = got[x, y]
            c = coverage[x, y]
            if opaque_on is not None:
                if a != 255:
                    fail(f"{name}: alpha {a} at {x},{y} of an opaque image")
                if c == 255:
                    worst = max(worst, *(abs(p - q) for p, q in zip((r, g, b), want[x, y])))
                elif c == 0 and (r, g, b) != opaque_on:
                    fail(f"{name}: {(r, g, b)} at {x},{y} instead of the background {opaque_on}")
                continue
            if abs(a - c) > 3:
                fail(f"{name}: alpha {a} at {x},{y}, the square covers {c}")
            if c == 255:
                worst = max(worst, *(abs(p - q) for p, q in zip((r, g, b), want[x, y])))
    # The program's area average truncates in each of its two passes, so its colours may lie
    # a few levels below the exact average.
    if worst > 6:
        fail(f"{name}: a colour differs by {worst} from the box-filter shrink")
    print(f"{name}: {size}x{size} matches (largest difference {worst})")


def icotool_list(path):
    listing = subprocess.run(["icotool", "-l", path], check=True, capture_output=True, text=True).stdout
    return [
        tuple(int(re.search(rf"--{k}=(\d+)", line).group(1)) for k in ("width", "height", "bit-depth"))
        for line in listing.splitlines()
    ]


def check_ico(path, sizes):
    listed = icotool_list(path)
    if listed != [(s, s, 32) for s in sizes]:
        fail(f"icotool lists {listed}")
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["icotool", "-x", "-o", tmp, path], check=True, capture_output=True)
        for name in os.listdir(tmp):
            size = int(re.search(r"_(\d+)x\d+x32\.png$", name).group(1))
            compare(f"icotool {os.path.basename(path)} {name}", Image.open(os.path.join(tmp, name)).convert("RGBA"), size)
    with Image.open(path) as im:
        if sorted(im.info["sizes"]) != sorted((s, s) for s in sizes):
            fail(f"Pillow offers {im.info['sizes']}")
        for s in sizes:
            im.size = (s, s)
            im.load()
            compare(f"Pillow {os.path.basename(path)}", im.convert("RGBA"), s)
    # GTK's loader knows no PNG entries (Debian 12's takes the pixels of a bitmap entry from
    # where the PNG entry lies), so it reads the sets without one.
    if max(sizes) < 256:
        pixbuf(path, sizes)


def pixbuf(path, sizes):
    """GTK's loader: an image of one of the sizes, with alpha, matching the shrink."""
    p = GdkPixbuf.Pixbuf.new_from_file(path)
    if not p.get_has_alpha() or p.get_width() not in sizes:
        fail(f"gdk-pixbuf gives {p.get_width()}x{p.get_height()} alpha {p.get_has_alpha()}")
    data = p.get_pixels()
    im = Image.frombytes("RGBA", (p.get_width(), p.get_height()), data, "raw", "RGBA", p.get_rowstride())
    compare(f"gdk-pixbuf {os.path.basename(path)}", im, p.get_width())


def check_png(path, size, opaque_on=None):
    with Image.open(path) as im:
        if im.format != "PNG" or im.mode != "RGBA":
            fail(f"{path}: {im.format} {im.mode} instead of an RGBA PNG")
        compare(os.path.relpath(path, out), im.convert("RGBA"), size, opaque_on)


if preset == "windows":
    check_ico(out, [16, 20, 24, 32, 40, 48, 64, 256] if len(sys.argv) < 8 else list(map(int, sys.argv[7].split(','))))
elif preset == "web":
    check_ico(os.path.join(out, "favicon.ico"), [16, 32, 48])
    for name, size in (("favicon-16x16.png", 16), ("favicon-32x32.png", 32), ("android-chrome-192x192.png", 192),
                       ("android-chrome-512x512.png", 512)):
        check_png(os.path.join(out, name), size)
    check_png(os.path.join(out, "apple-touch-icon.png"), 180, opaque_on=(255, 255, 255))
    manifest = os.path.join(out, "site.webmanifest")
    subprocess.run([sys.executable, "-m", "json.tool", manifest], check=True, capture_output=True)
    icons = json.load(open(manifest))["icons"]
    if [(i["src"], i["sizes"], i["type"]) for i in icons] != [
        ("/android-chrome-192x192.png", "192x192", "image/png"),
        ("/android-chrome-512x512.png", "512x512", "image/png"),
    ]:
        fail(f"manifest icons {icons}")
    head = open(os.path.join(out, "head.html")).read()
    for href in ("/favicon.ico", "/favicon-32x32.png", "/favicon-16x16.png", "/apple-touch-icon.png", "/site.webmanifest"):
        if f'href="{href}"' not in head:
            fail(f"head.html links no {href}")
    print("manifest and head.html read")
elif preset == "macos":
    listing = subprocess.run(["icns2png", "-l", out], check=True, capture_output=True, text=True).stdout
    types = re.findall(r"'(\w{4})'", listing)
    want = ["is32", "s8mk", "il32", "l8mk", "icp4", "icp5", "ic07", "ic08", "ic09", "ic10", "ic11", "ic12", "ic13", "ic14"]
    if types != want:
        fail(f"icns2png lists {types}")
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["icns2png", "-x", "-o", tmp, out], check=True, capture_output=True)
        made = sorted(os.listdir(tmp))
        # The types icns2png knows: the packed 16 and 32 with their masks, and 256 to 1024.
        if len(made) != 5:
            fail(f"icns2png extracted {made}")
        for name in made:
            size = int(re.search(r"_(\d+)x\d+x32\.png$", name).group(1))
            compare(f"icns2png {name}", Image.open(os.path.join(tmp, name)).convert("RGBA"), size)
    with Image.open(out) as im:
        offered = sorted({(w * scale) for w, h, scale in im.info["sizes"]})
        if offered != [16, 32, 64, 128, 256, 512, 1024]:
            fail(f"Pillow offers {im.info['sizes']}")
        for w, h, scale in im.info["sizes"]:
            im.size = (w, h, scale)
            im.load()
            compare(f"Pillow icns {w}@{scale}x", im.convert("RGBA"), w * scale)
elif preset == "linux":
    names = sorted(os.path.relpath(os.path.join(d, f), out) for d, _, fs in os.walk(out) for f in fs)
    sizes = [16, 22, 24, 32, 48, 64, 128, 256, 512]
    if names != sorted(f"{s}x{s}/apps/pic.png" for s in sizes):
        fail(f"files {names}")
    for s in sizes:
        check_png(os.path.join(out, f"{s}x{s}/apps/pic.png"), s)
else:
    fail(f"unknown preset {preset}")
