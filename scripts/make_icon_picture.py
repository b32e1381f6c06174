#!/usr/bin/python3
"""Draws res/zintaro-icon.png, the picture the program's icon is made from at build time
(a square marked out of a landscape, as the program does). Run from the repository root."""
from PIL import Image, ImageDraw

S = 256
img = Image.new("RGB", (S, S))
px = img.load()
for y in range(S):
    for x in range(S):
        t = y / (S - 1)
        px[x, y] = (int(40 + 60 * t), int(110 + 90 * t), int(200 + 40 * t))
d = ImageDraw.Draw(img)
d.ellipse((150, 28, 230, 108), fill=(255, 200, 40), outline=(230, 120, 20), width=6)
d.polygon([(0, 200), (70, 140), (140, 185), (200, 130), (256, 170), (256, 256), (0, 256)],
          fill=(40, 150, 60))
d.polygon([(0, 230), (90, 190), (180, 225), (256, 205), (256, 256), (0, 256)], fill=(25, 110, 45))
# The selection: a thick dashed white square with a dark edge.
x0, y0, x1, y1 = 28, 60, 164, 196
for i in range(x0, x1, 24):
    for (a, b) in (((i, y0), (min(i + 14, x1), y0)), ((i, y1), (min(i + 14, x1), y1))):
        d.line((a, b), fill=(20, 20, 40), width=12)
        d.line((a, b), fill=(255, 255, 255), width=8)
for i in range(y0, y1, 24):
    for (a, b) in (((x0, i), (x0, min(i + 14, y1))), ((x1, i), (x1, min(i + 14, y1)))):
        d.line((a, b), fill=(20, 20, 40), width=12)
        d.line((a, b), fill=(255, 255, 255), width=8)
img.save("res/zintaro-icon.png", optimize=True)
