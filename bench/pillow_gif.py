#!/usr/bin/python3
"""Times Pillow's reduction of a picture to 256 colours and its GIF writer, for
bench_formats: python3 pillow_gif.py IN.ppm OUT.gif. Prints the seconds taken by
quantize(256) plus save, without the time to read the picture."""
import sys
import time

from PIL import Image

im = Image.open(sys.argv[1])
im.load()
start = time.perf_counter()
im.quantize(256).save(sys.argv[2])
print("%.3f" % (time.perf_counter() - start))
