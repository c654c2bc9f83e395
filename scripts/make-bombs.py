#!/usr/bin/env python3
"""Writes small hostile pictures into a folder (default tests/data/bombs): files of a few
hundred bytes whose header declares a huge picture (decompression bombs), and files that
keep a reader busy far beyond their size (time bombs). Each must be refused quickly.

Needs cjpeg (libjpeg-turbo-progs) for the JPEG ones.

    python3 scripts/make-bombs.py [FOLDER]
"""
import os
import struct
import subprocess
import sys
import zlib

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, 'tests', 'data', 'bombs')


def write(name, data):
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)


def gif_screen(width, height):
    """A GIF89a whose logical screen is width x height, with one 1 x 1 frame."""
    screen = b'GIF89a' + struct.pack('<HHBBB', width, height, 0x80, 0, 0) + b'\0\0\0\xff\xff\xff'
    frame = b',' + struct.pack('<HHHHB', 0, 0, 1, 1, 0) + b'\x02\x02\x44\x01\x00'
    return screen + frame + b';'


def cjpeg(width, height, *options):
    """A flat grey picture of that size through cjpeg."""
    ppm = b'P5 %d %d 255\n' % (width, height) + bytes([128]) * (width * height)
    return subprocess.run(['cjpeg', '-quality', '75', *options], input=ppm, check=True,
                          stdout=subprocess.PIPE).stdout


def segments(jpeg):
    """(marker, bytes) of each segment, scans with their entropy-coded data."""
    out, i = [], 2
    while i < len(jpeg):
        marker = jpeg[i + 1]
        if marker == 0xD9:
            break
        length = struct.unpack('>H', jpeg[i + 2:i + 4])[0]
        end = i + 2 + length
        if marker == 0xDA:  # the scan's data runs to the next marker that is not a stuffed 0xFF00 or RST
            while not (jpeg[end] == 0xFF and jpeg[end + 1] not in (0x00, *range(0xD0, 0xD8))):
                end += 1
        out.append((marker, jpeg[i:end]))
        i = end
    return out


def with_size(jpeg, width, height):
    """The same file with the frame header declaring another size."""
    parts = []
    for marker, data in segments(jpeg):
        if marker in (0xC0, 0xC2):
            data = data[:5] + struct.pack('>HH', height, width) + data[9:]
        parts.append(data)
    return b'\xff\xd8' + b''.join(parts) + b'\xff\xd9'


def repeated_scans(jpeg, count):
    """A progressive file whose last scan comes again until there are count scans."""
    parts = segments(jpeg)
    scans = [data for marker, data in parts if marker == 0xDA]
    extra = [scans[-1]] * max(0, count - len(scans))
    return b'\xff\xd8' + b''.join(data for _, data in parts) + b''.join(extra) + b'\xff\xd9'


def png(width, height, depth, colour_type):
    """A PNG whose header declares width x height pixels, with one compressed byte of them."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    header = struct.pack('>IIBBBBB', width, height, depth, colour_type, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(b'\0'))
            + chunk(b'IEND', b''))


def emf(width, height, records=()):
    """An enhanced metafile of width x height pixels at 96 dpi with the records given."""
    body = b''.join(records) + struct.pack('<IIIII', 14, 20, 0, 16, 20)  # EMR_EOF
    frame = (0, 0, round(width * 2540 / 96), round(height * 2540 / 96))
    header = struct.pack('<II4i4iIIIIHHIII2i2i', 1, 88, 0, 0, width - 1, height - 1, *frame,
                         0x464D4520, 0x10000, 88 + len(body), len(records) + 2, 1, 0, 0, 0, 0,
                         960, 480, 254, 127)  # 960 x 480 pixels on 254 x 127 mm: 96 dpi
    return header + body


def emr_rectangle(left, top, right, bottom):
    return struct.pack('<II4i', 43, 24, left, top, right, bottom)


def wmf_box(width, height):
    """A placeable metafile whose box is width x height pixels at 96 dpi, with no records."""
    placeable = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, width, height, 96, 0)
    checksum = 0
    for (word,) in struct.iter_unpack('<H', placeable[:20]):
        checksum ^= word
    placeable += struct.pack('<H', checksum)
    header = struct.pack('<HHHIHIH', 1, 9, 0x300, 9 + 3, 0, 3, 0)
    return placeable + header + struct.pack('<IH', 3, 0)  # META_EOF


def bmp_header(width, height):
    """A 24-bit BITMAPINFOHEADER file of that size with four bytes of pixels."""
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, 0, 2835, 2835, 0, 0)
    return b'BM' + struct.pack('<IHHI', 14 + 40 + 4, 0, 0, 54) + info + b'\0' * 4


def main():
    os.makedirs(OUT, exist_ok=True)
    # Decompression bombs: a huge declared size in a few bytes.
    write('gif-screen.gif', gif_screen(32768, 32767))
    write('jpeg-baseline.jpg', with_size(cjpeg(16, 16), 32768, 32768))
    write('jpeg-progressive.jpg', with_size(cjpeg(16, 16, '-progressive'), 32768, 32768))
    write('emf-frame.emf', emf(32768, 32768))
    write('wmf-box.wmf', wmf_box(32767, 32767))
    write('bmp-header.bmp', bmp_header(32768, 32768))
    write('png-width-rgba16.png', png(2**31 - 1, 1, 16, 6))
    write('png-width-rgba8.png', png(2**31 - 1, 1, 8, 6))
    write('png-square.png', png(2**31 - 1, 2**31 - 1, 8, 6))
    # Time bombs: a sound size, and work without end.
    progressive = cjpeg(2048, 2048, '-progressive')
    write('jpeg-scans-1000.jpg', repeated_scans(progressive, 1000))
    write('jpeg-scans-20000.jpg', repeated_scans(progressive, 20000))
    write('emf-fills.emf', emf(8192, 8192, [emr_rectangle(0, 0, 8192, 8192)] * 10000))


if __name__ == '__main__':
    main()
