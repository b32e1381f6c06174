#!/usr/bin/python3
"""Writes BMP and JPEG files made by other programs (Pillow, ImageMagick, libjpeg-turbo's
jpegtran and cjpeg) into a folder, each with the producer's own decode of it (NAME.ppm), and
a manifest.txt line "FILE RBITS GBITS BBITS" per file: the high bits of each channel that
must match (8, except where the file holds fewer and the producer widens them its own way).

Usage: foreign_images.py OUTDIR
Exits 77 when a tool is missing."""
import os
import shutil
import subprocess
import sys

try:
    from PIL import Image, ImageOps
except ImportError:
    sys.exit(77)

CONVERT = "/usr/bin/convert"
JPEGTRAN = "/usr/bin/jpegtran"
CJPEG = "/usr/bin/cjpeg"
for tool in (CONVERT, JPEGTRAN, CJPEG):
    if not os.access(tool, os.X_OK):
        sys.exit(77)

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
manifest = []


def base(width, height, alpha=False):
    """Gradients, a hard edge and pure colours, so that every channel and bit matters."""
    im = Image.new("RGBA" if alpha else "RGB", (width, height))
    px = im.load()
    for y in range(height):
        for x in range(width):
            r, g, b = x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), (x * 13 + y * 7) % 256
            if x > width // 2 and y > height // 2:
                r, g, b = 255 - r, b, g
            if (x + y) % 11 == 0:
                r, g, b = ((255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255))[(x // 3) % 4]
            px[x, y] = (r, g, b, (x * 7 + y * 19) % 256) if alpha else (r, g, b)
    return im


def add(file, reference, bits=(8, 8, 8)):
    """reference: the RGB image the producer decodes from the file."""
    reference.convert("RGB").save(os.path.join(out, os.path.splitext(file)[0] + ".ppm"))
    manifest.append(f"{file} {bits[0]} {bits[1]} {bits[2]}")


def pil_decode(path):
    with Image.open(path) as im:
        return im.convert("RGB")


def magick_decode(names, bits):
    """ImageMagick's decode of the files, in one run (each start costs more than the work)."""
    paths = [os.path.join(out, n + ".bmp") for n in names]
    subprocess.run([CONVERT, *paths, "-depth", "8", "+adjoin", os.path.join(out, "im_decode_%d.ppm")],
                   check=True)
    for i, name in enumerate(names):
        decoded = os.path.join(out, f"im_decode_{i}.ppm")
        with Image.open(decoded) as im:
            add(name + ".bmp", im, bits.get(name, (8, 8, 8)))
        os.remove(decoded)


rgb = base(37, 23)
rgba = base(37, 23, alpha=True)
# ImageMagick gets sources that need no colour reduction (its quantiser takes half a second).
sources = {
    "rgb": rgb,
    "rgba": rgba,
    "p200": (rgb.convert("P", palette=Image.ADAPTIVE, colors=200), {}),
    "p16": (rgb.convert("P", palette=Image.ADAPTIVE, colors=16), {"bits": 4}),
    "p2": (rgb.convert("P", palette=Image.ADAPTIVE, colors=2), {"bits": 1}),
    "grey": rgb.convert("L"),
}
for key, im in sources.items():
    im, options = im if isinstance(im, tuple) else (im, {})
    sources[key] = os.path.join(out, f"src_{key}.png")
    im.save(sources[key], **options)

# ImageMagick BMP: core (bmp2), 40-byte (bmp3), V4 and V5 headers; every depth it writes.
magick_bmp = [
    ("im_core_24", "rgb", [], "bmp2"),
    ("im_core_8", "p200", [], "bmp2"),
    ("im_core_4", "p16", [], "bmp2"),
    ("im_core_1", "p2", [], "bmp2"),
    ("im_v3_24", "rgb", [], "bmp3"),
    ("im_v3_8", "p200", ["-compress", "none"], "bmp3"),
    ("im_v3_8_rle", "p200", ["-compress", "rle"], "bmp3"),
    ("im_v3_8_rle16", "p16", ["-compress", "rle"], "bmp3"),
    ("im_v3_4", "p16", ["-compress", "none"], "bmp3"),
    ("im_v3_1", "p2", [], "bmp3"),
    ("im_v3_grey", "grey", ["-compress", "none"], "bmp3"),
    ("im_v3_32_alpha", "rgba", ["-define", "bmp3:alpha=true"], "bmp3"),
    # The default coder writes V5 headers (V4 for grey).
    ("im_bmp_24", "rgb", [], "bmp"),
    ("im_bmp_32_alpha", "rgba", [], "bmp"),
    ("im_bmp_8", "p200", ["-compress", "none"], "bmp"),
    ("im_bmp_8_rle", "p200", ["-compress", "rle"], "bmp"),
    ("im_bmp_4", "p16", ["-compress", "none"], "bmp"),
    ("im_bmp_1", "p2", [], "bmp"),
    ("im_bmp_grey", "grey", ["-compress", "none"], "bmp"),
    ("im_bmp_565", "rgb", ["-define", "bmp:subtype=RGB565"], "bmp"),
    ("im_bmp_555", "rgb", ["-define", "bmp:subtype=RGB555"], "bmp"),
    ("im_bmp_1555", "rgba", ["-define", "bmp:subtype=ARGB1555"], "bmp"),
    ("im_bmp_4444", "rgba", ["-define", "bmp:subtype=ARGB4444"], "bmp"),
]
for name, src, options, coder in magick_bmp:
    subprocess.run([CONVERT, sources[src], *options, f"{coder}:{os.path.join(out, name + '.bmp')}"], check=True)
# ImageMagick widens 5 bits by copying the top bits down (3 -> 24, not 24.7 -> 25) and 4 bits
# by a shift alone (15 -> 240, not 255): compare the values the file holds.
magick_decode([entry[0] for entry in magick_bmp],
              {"im_bmp_565": (5, 6, 5), "im_bmp_555": (5, 5, 5), "im_bmp_1555": (5, 5, 5), "im_bmp_4444": (4, 4, 4)})

# Pillow BMP: every mode it saves.
pil_bmp = {
    "pil_1": rgb.convert("1"),
    "pil_l": rgb.convert("L"),
    "pil_p256": rgb.convert("P", palette=Image.ADAPTIVE, colors=256),
    "pil_p5": rgb.convert("P", palette=Image.ADAPTIVE, colors=5),
    "pil_rgb": rgb,
    "pil_rgba": rgba,
    "pil_rgb_1x1": base(1, 1),
    "pil_1_wide": base(33, 3).convert("1"),
}
for name, im in pil_bmp.items():
    path = os.path.join(out, name + ".bmp")
    im.save(path)
    add(os.path.basename(path), pil_decode(path))

# Pillow JPEG: colour with every subsampling, progressive, optimised, grey, CMYK, metadata.
icc = bytes(range(256)) * 3
pil_jpeg = [
    ("pil_jpg_420", rgb, {"quality": 90}),
    ("pil_jpg_444", rgb, {"quality": 90, "subsampling": 0}),
    ("pil_jpg_422", rgb, {"quality": 90, "subsampling": 1}),
    ("pil_jpg_progressive", rgb, {"quality": 85, "progressive": True}),
    ("pil_jpg_optimize", rgb, {"quality": 75, "optimize": True}),
    ("pil_jpg_prog_opt_444", rgb, {"quality": 95, "progressive": True, "optimize": True, "subsampling": 0}),
    ("pil_jpg_grey", rgb.convert("L"), {"quality": 90}),
    ("pil_jpg_grey_progressive", rgb.convert("L"), {"quality": 90, "progressive": True}),
    ("pil_jpg_cmyk", rgb.convert("CMYK"), {"quality": 90}),
    ("pil_jpg_exif_icc", rgb, {"quality": 90, "exif": b"Exif\x00\x00MM\x00*\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00", "icc_profile": icc}),
    ("pil_jpg_q100", rgb, {"quality": 100}),
    ("pil_jpg_1x1", base(1, 1), {"quality": 90}),
    ("pil_jpg_17x9_420", base(17, 9), {"quality": 90}),
]
for name, im, options in pil_jpeg:
    path = os.path.join(out, name + ".jpg")
    im.save(path, "JPEG", **options)
    add(os.path.basename(path), pil_decode(path))

# Phone pictures: every EXIF orientation, shown as Pillow turns them upright; a part strip of
# rows (17 x 9 at 4:2:0) and a progressive one.
for orientation in range(1, 9):
    for name, im, options in [(f"pil_jpg_orient{orientation}", rgb, {"quality": 90}),
                              (f"pil_jpg_orient{orientation}_17x9_prog", base(17, 9),
                               {"quality": 90, "progressive": True})]:
        exif = Image.Exif()
        exif[0x0112] = orientation
        path = os.path.join(out, name + ".jpg")
        im.save(path, "JPEG", exif=exif.tobytes(), **options)
        with Image.open(path) as decoded:
            add(os.path.basename(path), ImageOps.exif_transpose(decoded).convert("RGB"))

# Restart markers, added without re-encoding.
for name, src, interval in [
    ("jt_restart_rows", "pil_jpg_420", "1"),
    ("jt_restart_blocks", "pil_jpg_444", "3B"),
    ("jt_restart_progressive", "pil_jpg_progressive", "2B"),
]:
    path = os.path.join(out, name + ".jpg")
    subprocess.run([JPEGTRAN, "-restart", interval, "-copy", "all", "-outfile", path,
                    os.path.join(out, src + ".jpg")], check=True)
    add(os.path.basename(path), pil_decode(path))

# Arithmetic coding, which the other producers do not write.
rgb.save(os.path.join(out, "src_rgb.ppm"))
for name, options in [("cj_arithmetic", []), ("cj_arithmetic_progressive", ["-progressive"])]:
    path = os.path.join(out, name + ".jpg")
    subprocess.run([CJPEG, "-arithmetic", *options, "-outfile", path, os.path.join(out, "src_rgb.ppm")], check=True)
    add(os.path.basename(path), pil_decode(path))

# ImageMagick JPEG: CMYK with Adobe's marker, interlaced, other sampling factors, grey.
magick_jpeg = [
    ("im_jpg_cmyk", ["-colorspace", "CMYK", "-quality", "90"]),
    ("im_jpg_cmyk_interlace", ["-colorspace", "CMYK", "-interlace", "Plane"]),
    ("im_jpg_interlace", ["-interlace", "Plane", "-quality", "80"]),
    ("im_jpg_440", ["-sampling-factor", "1x2", "-quality", "90"]),
    ("im_jpg_411", ["-sampling-factor", "4x1", "-quality", "90"]),
    ("im_jpg_grey", ["-type", "grayscale", "-quality", "90"]),
]
for name, options in magick_jpeg:
    path = os.path.join(out, name + ".jpg")
    subprocess.run([CONVERT, sources["rgb"], *options, path], check=True)
    add(os.path.basename(path), pil_decode(path))

with open(os.path.join(out, "manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
