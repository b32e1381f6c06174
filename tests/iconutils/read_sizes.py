"""Reads multi-size icon files with icotool and Pillow, as other programs see them.

For each ICO argument: writes ICO.list with one line "WIDTH HEIGHT BITS" per entry as
icotool lists it (after icotool has extracted them all), and for every size Pillow offers,
ICO.SIZE.rgba with its pixels as Pillow reads them (RGBA, top row first). Exit 77 when
icotool or Pillow is missing."""
import re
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
        for line in listing.splitlines():
            w = re.search(r"--width=(\d+)", line).group(1)
            h = re.search(r"--height=(\d+)", line).group(1)
            b = re.search(r"--bit-depth=(\d+)", line).group(1)
            f.write(f"{w} {h} {b}\n")
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["icotool", "-x", "-o", out, path], check=True, capture_output=True)
    with Image.open(path) as im:
        for size in sorted(im.info["sizes"]):
            im.size = size
            im.load()
            rgba = im.convert("RGBA")
            with open(f"{path}.{size[0]}.rgba", "wb") as f:
                f.write(rgba.tobytes())
