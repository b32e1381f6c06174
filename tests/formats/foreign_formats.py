#!/usr/bin/python3
"""Writes WebP, TIFF and GIF files made by other programs (Pillow, libwebp's cwebp and gif2webp,
libtiff's tiffcp, ImageMagick) into a folder, each with another program's decode of it
(NAME.pam: RGBA, 8 bits), and a manifest.txt line "FILE TOLERANCE" per file: how far a colour
channel may differ (0 where both decoders run the same arithmetic; where alpha is below 255
the colour may differ by a further 255 / (2 * alpha) and is not compared under alpha 0).

Usage: foreign_formats.py OUTDIR
Exits 77 when a program is missing."""
import os
import subprocess
import sys

try:
    from PIL import Image, features
except ImportError:
    sys.exit(77)

CONVERT = "/usr/bin/convert"
CWEBP, DWEBP, GIF2WEBP, TIFFCP = "/usr/bin/cwebp", "/usr/bin/dwebp", "/usr/bin/gif2webp", "/usr/bin/tiffcp"
for tool in (CONVERT, CWEBP, DWEBP, GIF2WEBP, TIFFCP):
    if not os.access(tool, os.X_OK):
        sys.exit(77)
if not features.check("webp") or not features.check("libtiff"):
    sys.exit(77)

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
manifest = []


def path(name):
    return os.path.join(out, name)


def base(width, height, alpha=False):
    """Gradients, a hard edge and pure colours, so that every channel matters."""
    im = Image.new("RGBA", (width, height))
    px = im.load()
    for y in range(height):
        for x in range(width):
            r, g, b = x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), (x * 13 + y * 7) % 256
            if x > width // 2 and y > height // 2:
                r, g, b = 255 - r, b, g
            if (x + y) % 11 == 0:
                r, g, b = ((255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255))[(x // 3) % 4]
            px[x, y] = (r, g, b, (x * 7 + y * 19) % 256 if alpha else 255)
    return im


def write_pam(name, im):
    im = im.convert("RGBA")
    with open(path(os.path.splitext(name)[0] + ".pam"), "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % im.size)
        f.write(im.tobytes())


def add_pillow(name, tolerance=0):
    """Pillow's decode (the first frame or page) as the reference."""
    with Image.open(path(name)) as im:
        write_pam(name, im)
    manifest.append(f"{name} {tolerance}")


def add_dwebp(name):
    """libwebp's own example decoder as the reference."""
    subprocess.run([DWEBP, "-quiet", "-pam", path(name), "-o", path(os.path.splitext(name)[0] + ".pam")],
                   check=True)
    manifest.append(f"{name} 0")


rgb, rgba = base(37, 23), base(37, 23, alpha=True)
rgb.save(path("src.png"))
rgba.save(path("src_alpha.png"))

# WebP by Pillow and cwebp, decoded by dwebp.
rgb.save(path("pil_lossy.webp"), quality=80)
rgba.save(path("pil_lossy_alpha.webp"), quality=80)
rgba.save(path("pil_lossless_alpha.webp"), lossless=True, exact=True)
for name, options in [("cw_lossy_q50.webp", ["-q", "50"]), ("cw_lossless.webp", ["-lossless"]),
                      ("cw_lossy_alpha.webp", ["-q", "90", "-alpha_q", "50"]),
                      ("cw_near_lossless.webp", ["-near_lossless", "40"]),
                      ("cw_sharp_yuv.webp", ["-sharp_yuv", "-q", "70"])]:
    source = "src_alpha.png" if "alpha" in name else "src.png"
    subprocess.run([CWEBP, "-quiet", *options, path(source), "-o", path(name)], check=True)
for name in ["pil_lossy.webp", "pil_lossy_alpha.webp", "pil_lossless_alpha.webp", "cw_lossy_q50.webp",
             "cw_lossless.webp", "cw_lossy_alpha.webp", "cw_near_lossless.webp", "cw_sharp_yuv.webp"]:
    add_dwebp(name)
# An animation from a GIF: Pillow shows its first frame.
frames = [rgb.convert("P", palette=Image.ADAPTIVE), base(37, 23).rotate(90).convert("P", palette=Image.ADAPTIVE)]
frames[0].save(path("anim_src.gif"), save_all=True, append_images=frames[1:], duration=100)
subprocess.run([GIF2WEBP, "-quiet", path("anim_src.gif"), "-o", path("g2w_animation.webp")], check=True)
add_pillow("g2w_animation.webp")

# TIFF by Pillow, tiffcp and ImageMagick, decoded by Pillow (which widens 16 bits its own way).
pil_tiff = [
    ("pil_rgb.tif", rgb.convert("RGB"), {}),
    ("pil_rgba_deflate.tif", rgba, {"compression": "tiff_adobe_deflate"}),
    ("pil_grey_lzw.tif", rgb.convert("L"), {"compression": "tiff_lzw"}),
    ("pil_bilevel_g4.tif", rgb.convert("1"), {"compression": "group4"}),
    ("pil_bilevel_g3.tif", rgb.convert("1"), {"compression": "group3"}),
    ("pil_palette.tif", rgb.convert("P", palette=Image.ADAPTIVE, colors=50), {}),
    ("pil_rgb_packbits.tif", rgb.convert("RGB"), {"compression": "packbits"}),
    ("pil_two_pages.tif", rgb.convert("RGB"), {"save_all": True, "append_images": [base(9, 9).convert("RGB")]}),
]
for name, im, options in pil_tiff:
    im.save(path(name), **options)
    add_pillow(name)
subprocess.run([TIFFCP, "-t", "-w", "16", "-l", "16", "-c", "lzw:2", path("pil_rgb.tif"), path("tc_tiled_lzw.tif")],
               check=True)
add_pillow("tc_tiled_lzw.tif")
subprocess.run([TIFFCP, "-c", "zip", "-r", "3", path("pil_rgba_deflate.tif"), path("tc_rgba_strips.tif")],
               check=True)
add_pillow("tc_rgba_strips.tif")
for name, options in [("im_rgb16.tif", ["-depth", "16"]),
                      ("im_rgb_zip_predictor.tif", ["-compress", "zip", "-define", "tiff:predictor=2"]),
                      ("im_bottom_up.tif", ["-orient", "bottom-left"])]:
    subprocess.run([CONVERT, path("src.png"), *options, path(name)], check=True)
    add_pillow(name, 1 if "16" in name else 0)

# GIF by Pillow and ImageMagick, decoded by Pillow.
p = rgb.convert("P", palette=Image.ADAPTIVE, colors=200)
p.save(path("pil_plain.gif"))
add_pillow("pil_plain.gif")
p.save(path("pil_transparent.gif"), transparency=7)
add_pillow("pil_transparent.gif")
p.save(path("pil_animation.gif"), save_all=True, append_images=frames, duration=50)
add_pillow("pil_animation.gif")
for name, options in [("im_interlaced.gif", ["-interlace", "GIF"]), ("im_16_colours.gif", ["-colors", "16"])]:
    subprocess.run([CONVERT, path("src.png"), *options, path(name)], check=True)
    add_pillow(name)

with open(path("manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
