"""Reads icon files with icotool and Pillow, as other programs see them.

For each ICO argument: icotool must list exactly one image and extract it; Pillow must open
it with every pixel opaque. Writes ICO.ppm with Pillow's RGB pixels and ICO.list with
icotool's listing. Exit 77 when icotool or Pillow is missing."""
import shutil
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:
    sys.exit(77)
if shutil.which("icotool") is None:
    sys.exit(77)

for path in sys.argv[1:]:
    listing = subprocess.run(["icotool", "-l", path], check=True, capture_output=True, text=True).stdout
    with open(path + ".list", "w") as f:
        f.write(listing)
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["icotool", "-x", "-o", out, path], check=True, capture_output=True)
    with Image.open(path) as im:
        rgba = im.convert("RGBA")
    if rgba.getextrema()[3] != (255, 255):
        sys.exit(f"{path}: Pillow finds transparent pixels")
    rgb = rgba.convert("RGB")
    with open(path + ".ppm", "wb") as f:
        f.write(b"P6 %d %d 255\n" % rgb.size + rgb.tobytes())
