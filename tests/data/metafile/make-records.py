#!/usr/bin/env python3
"""Writes the record-by-record metafile fixtures: small enhanced and old-style metafiles
whose records are laid out here byte by byte, each scene trying a group of records that
the LibreOffice exports do not use. The tests probe pixels whose colours follow from the
geometry written below (comments give the expected colours).

Run from anywhere: python3 tests/data/metafile/make-records.py
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


# ---- enhanced metafiles ------------------------------------------------------

class Emf:
    """Records after an EMR_HEADER for a 200 x 100 pixel frame on a 96 dpi device."""

    def __init__(self, handles=8):
        self.records = []
        self.handles = handles

    def rec(self, kind, payload=b''):
        size = 8 + len(payload)
        pad = (-size) % 4
        self.records.append(struct.pack('<II', kind, size + pad) + payload + b'\0' * pad)

    def ints(self, kind, *values):
        self.rec(kind, struct.pack('<%di' % len(values), *values))

    def save(self, name):
        self.rec(14, struct.pack('<III', 0, 16, 20))  # EMR_EOF
        body = b''.join(self.records)
        frame = (0, 0, 5292, 2646)  # 0.01 mm: 200 x 100 pixels at 96 dpi
        header = struct.pack('<II4i4iIIIIHHIII2i2i',
                             1, 88, 0, 0, 199, 99, *frame,
                             0x464D4520, 0x10000, 88 + len(body), len(self.records) + 1,
                             self.handles, 0, 0, 0, 0,
                             960, 480, 254, 127)  # 960 x 480 pixels on 254 x 127 mm
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(header + body)


def colour(r, g, b):
    return r | (g << 8) | (b << 16)


BOUNDS = (0, 0, 0, 0)


def emf_pen(m, index, style, width, c):
    m.rec(38, struct.pack('<IIiiI', index, style, width, 0, c))  # EMR_CREATEPEN


def emf_brush(m, index, style, c, hatch=0):
    m.rec(39, struct.pack('<IIII', index, style, c, hatch))  # EMR_CREATEBRUSHINDIRECT


def emf_select(m, index):
    m.rec(37, struct.pack('<I', index))  # EMR_SELECTOBJECT


def emf_points16(m, kind, points):
    m.rec(kind, struct.pack('<4iI', *BOUNDS, len(points)) +
          b''.join(struct.pack('<hh', x, y) for x, y in points))


def pentagram(cx, cy, r):
    return [(round(cx + r * math.sin(i * 4 * math.pi / 5)), round(cy - r * math.cos(i * 4 * math.pi / 5)))
            for i in range(5)]


def dib(width, height, bits, rows, palette=()):
    """BITMAPINFOHEADER, colour table and rows (bottom row first), each padded to 4 bytes."""
    header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, 0, 0, 0, len(palette), 0)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    data = b''
    for row in rows:
        data += row + b'\0' * ((-len(row)) % 4)
    return header + table, data


def emf_stretchdibits(m, dest, source, info, bits):
    # rclBounds, xDest, yDest, xSrc, ySrc, cxSrc, cySrc, offBmi, cbBmi, offBits, cbBits,
    # iUsage, dwRop, cxDest, cyDest, then the header and the bits.
    off = 8 + 72
    m.rec(81, struct.pack('<4iiiiiiiIIIIIIii', *BOUNDS, dest[0], dest[1], *source,
                          off, len(info), off + len(info), len(bits), 0, 0x00CC0020, dest[2], dest[3]) + info + bits)


def emf_stretchblt(m, dest, source, info, bits, rop=0x00CC0020):
    # rclBounds, x, y, cx, cy, dwRop, xSrc, ySrc, xformSrc, crBkColorSrc, iUsageSrc,
    # offBmiSrc, cbBmiSrc, offBitsSrc, cbBitsSrc, cxSrc, cySrc.
    off = 8 + 100
    m.rec(77, struct.pack('<4iiiiiIii6fIIIIIIii', *BOUNDS, *dest, rop, source[0], source[1],
                          1, 0, 0, 1, 0, 0, 0, 0, off, len(info), off + len(info), len(bits),
                          source[2], source[3]) + info + bits)


def emf_shapes():
    m = Emf()
    emf_pen(m, 1, 0, 3, colour(0, 0, 0))
    emf_brush(m, 2, 0, colour(255, 0, 0))
    emf_select(m, 1)
    emf_select(m, 2)
    m.ints(43, 5, 5, 45, 45)                         # RECTANGLE: red, black outline
    emf_brush(m, 3, 0, colour(0, 255, 0))
    emf_select(m, 3)
    emf_select(m, 0x80000008)                        # NULL_PEN
    m.ints(42, 55, 5, 95, 45)                        # ELLIPSE: green
    emf_select(m, 0x80000007)                        # BLACK_PEN
    emf_brush(m, 4, 0, colour(0, 0, 255))
    emf_select(m, 4)
    m.rec(40, struct.pack('<I', 2))                  # DELETEOBJECT the red brush
    m.ints(44, 105, 5, 145, 45, 20, 20)              # ROUNDRECT: blue
    emf_brush(m, 2, 0, colour(255, 255, 0))          # slot 2 again: yellow
    emf_select(m, 2)
    m.ints(47, 155, 5, 195, 45, 195, 25, 175, 5)     # PIE, 0 to 90 degrees: top right
    emf_brush(m, 3, 0, colour(0, 255, 255))
    emf_select(m, 3)
    m.ints(46, 5, 55, 45, 95, 45, 75, 5, 75)         # CHORD, upper half: cyan
    emf_pen(m, 5, 0, 4, colour(255, 0, 0))
    emf_select(m, 5)
    m.ints(45, 55, 55, 95, 95, 95, 75, 55, 75)       # ARC, upper half: red line
    emf_pen(m, 6, 0, 6, colour(255, 0, 255))
    emf_select(m, 6)
    emf_points16(m, 85, [(105, 90), (105, 60), (145, 60), (145, 90)])  # POLYBEZIER16
    emf_select(m, 0x80000007)
    emf_brush(m, 7, 0, colour(128, 0, 0))
    emf_select(m, 7)
    m.ints(19, 1)                                    # SETPOLYFILLMODE ALTERNATE
    emf_points16(m, 86, pentagram(175, 75, 22))      # POLYGON16: hollow centre
    m.save('emf-shapes.emf')


def emf_mapping():
    m = Emf()
    # POLYPOLYGON16 in device pixels before any mapping: a square inside a square, so the
    # alternate fill leaves a hole; the stock grey brush.
    emf_select(m, 0x80000002)                        # GRAY_BRUSH
    squares = [(10, 5), (50, 5), (50, 45), (10, 45), (20, 15), (40, 15), (40, 35), (20, 35)]
    m.rec(91, struct.pack('<4iIIII', *BOUNDS, 2, 8, 4, 4) + b''.join(struct.pack('<hh', x, y) for x, y in squares))
    # A blue cross hatch over the opaque yellow background: (60, 5)-(95, 45).
    emf_brush(m, 4, 2, colour(0, 0, 255), 4)         # BS_HATCHED, HS_CROSS
    emf_select(m, 4)
    m.ints(25, colour(255, 255, 0))                  # SETBKCOLOR
    m.ints(43, 60, 5, 95, 45)
    m.ints(17, 8)                                    # SETMAPMODE MM_ANISOTROPIC
    m.ints(9, 1000, 1000)                            # SETWINDOWEXTEX
    m.ints(10, 0, 0)                                 # SETWINDOWORGEX
    m.ints(11, 200, -100)                            # SETVIEWPORTEXTEX: y up
    m.ints(12, 0, 100)                               # SETVIEWPORTORGEX
    emf_brush(m, 1, 0, colour(255, 0, 0))
    emf_select(m, 1)
    emf_select(m, 0x80000008)
    m.ints(43, 100, 100, 400, 400)                   # red at x 20..80, y 60..90
    m.ints(17, 3)                                    # SETMAPMODE MM_HIMETRIC
    m.ints(12, 100, 0)
    emf_brush(m, 2, 0, colour(0, 0, 255))
    emf_select(m, 2)
    m.ints(43, 0, -1000, 1000, -2000)                # blue at x 100..138, y 38..76
    m.rec(33)                                        # SAVEDC
    m.ints(17, 1)                                    # MM_TEXT
    emf_brush(m, 3, 0, colour(0, 255, 0))
    emf_select(m, 3)
    m.ints(34, -1)                                   # RESTOREDC: HIMETRIC, blue again
    m.ints(43, 1500, -1000, 2000, -1500)             # blue at x 157..176, y 38..57
    m.save('emf-mapping.emf')


def emf_transform():
    m = Emf()
    emf_brush(m, 1, 0, colour(255, 0, 0))
    emf_select(m, 1)
    emf_select(m, 0x80000008)
    m.rec(35, struct.pack('<6f', 2, 0, 0, 2, 10, 10))          # SETWORLDTRANSFORM
    m.ints(43, 0, 0, 20, 20)                                   # red at 10..50
    m.rec(36, struct.pack('<6fI', 1, 0, 0, 1, 0, 0, 1))        # MODIFY: identity
    m.rec(36, struct.pack('<6fI', 1, 0, 0, 1, 150, 10, 4))     # MODIFY: set translation
    m.rec(36, struct.pack('<6fI', 0, 1, -1, 0, 0, 0, 2))       # MODIFY: rotate first
    emf_brush(m, 2, 0, colour(0, 0, 255))
    emf_select(m, 2)
    m.ints(43, 0, 0, 60, 20)                                   # blue at x 130..150, y 10..70
    m.rec(36, struct.pack('<6fI', 1, 0, 0, 1, 0, 0, 1))
    m.ints(19, 2)                                              # SETPOLYFILLMODE WINDING
    emf_points16(m, 86, pentagram(175, 75, 22))                # blue with a filled centre
    # EXTSELECTCLIPRGN, RGN_COPY: one rectangle of device pixels, (0, 80)-(60, 100).
    region = struct.pack('<IIII4i', 32, 1, 1, 16, 0, 80, 60, 100) + struct.pack('<4i', 0, 80, 60, 100)
    m.rec(75, struct.pack('<II', len(region), 5) + region)
    emf_brush(m, 3, 0, colour(0, 255, 0))
    emf_select(m, 3)
    m.ints(43, 0, 60, 100, 100)                                # green only at x < 60, y > 80
    m.rec(75, struct.pack('<II', 0, 5))                        # no region: the clip goes
    m.ints(43, 0, 55, 10, 60)                                  # green strip at y 55..60
    m.save('emf-transform.emf')


def emf_path_text():
    m = Emf()
    emf_pen(m, 1, 0, 3, colour(0, 0, 0))
    emf_brush(m, 2, 0, colour(255, 0, 0))
    emf_select(m, 1)
    emf_select(m, 2)
    m.rec(59)                                        # BEGINPATH
    m.ints(27, 10, 10)                               # MOVETOEX
    m.ints(54, 90, 10)                               # LINETO
    m.ints(54, 50, 60)
    m.rec(61)                                        # CLOSEFIGURE
    m.rec(60)                                        # ENDPATH
    m.rec(63, struct.pack('<4i', *BOUNDS))           # STROKEANDFILLPATH: red triangle
    m.rec(33)                                        # SAVEDC
    m.ints(30, 0, 70, 100, 100)                      # INTERSECTCLIPRECT
    m.ints(29, 40, 75, 60, 95)                       # EXCLUDECLIPRECT
    emf_brush(m, 3, 0, colour(0, 255, 0))
    emf_select(m, 3)
    emf_select(m, 0x80000008)
    m.ints(43, 0, 60, 100, 100)                      # green only in the clip
    m.ints(34, -1)                                   # RESTOREDC: no clip
    face = 'DejaVu Sans'.encode('utf-16-le').ljust(64, b'\0')
    logfont = struct.pack('<iiiiiBBBBBBBB', -30, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0) + face
    m.rec(82, struct.pack('<I', 4) + logfont + b'\0' * (320 - 92))  # EXTCREATEFONTINDIRECTW
    emf_select(m, 4)
    m.ints(24, colour(0, 0, 255))                    # SETTEXTCOLOR blue
    m.ints(18, 1)                                    # SETBKMODE TRANSPARENT
    m.ints(22, 24)                                   # SETTEXTALIGN TA_BASELINE
    text = 'Hi'.encode('utf-16-le')
    # rclBounds, iGraphicsMode, exScale, eyScale; EMRTEXT: reference, nChars, offString,
    # fOptions, rcl, offDx; then the string.
    m.rec(84, struct.pack('<4iIffiiIIIiiiiI', *BOUNDS, 1, 0, 0, 110, 60, 2, 76, 0, 0, 0, 0, 0, 0) + text)
    # POLYDRAW16: move, line, line and close: an outlined triangle in a 5-pixel red pen.
    emf_pen(m, 5, 0, 5, colour(255, 0, 0))
    emf_select(m, 5)
    points = [(120, 95), (180, 95), (150, 70)]
    m.rec(92, struct.pack('<4iI', *BOUNDS, 3) + b''.join(struct.pack('<hh', x, y) for x, y in points) +
          bytes([6, 2, 2 | 1]))
    m.save('emf-path-text.emf')


def emf_bitmaps():
    m = Emf()
    # 2 x 2, 24 bits, bottom row first: blue, black / red, green.
    info, bits = dib(2, 2, 24, [bytes([255, 0, 0, 0, 0, 0]), bytes([0, 0, 255, 0, 255, 0])])
    emf_stretchdibits(m, (20, 20, 80, 80), (0, 0, 2, 2), info, bits)
    # 2 x 1, 1 bit: black, yellow; mirrored by a negative width.
    info, bits = dib(2, 1, 1, [bytes([0b01000000])], [(0, 0, 0), (255, 255, 0)])
    emf_stretchblt(m, (190, 10, -80, 40), (0, 0, 2, 1), info, bits)
    emf_brush(m, 1, 0, colour(255, 0, 255))
    emf_select(m, 1)
    # BITBLT without a bitmap: the brush by PATCOPY.
    m.rec(76, struct.pack('<4iiiiiIii6fIIIIII', *BOUNDS, 110, 60, 80, 30, 0x00F00021, 0, 0,
                          1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0))
    # SETDIBITSTODEVICE, 4 x 4 unscaled at (4, 40): top half red, bottom half blue.
    info, bits = dib(4, 4, 24, [bytes([255, 0, 0] * 4)] * 2 + [bytes([0, 0, 255] * 4)] * 2)
    off = 8 + 68
    m.rec(80, struct.pack('<4iiiiiiiIIIIIII', *BOUNDS, 4, 40, 0, 0, 4, 4, off, len(info), off + len(info),
                          len(bits), 0, 0, 4) + info + bits)
    # ALPHABLEND of a premultiplied 2 x 1 picture onto (110, 0, 80, 9): left transparent,
    # right blue at half alpha, so light blue over white.
    info, bits = dib(2, 1, 32, [bytes([0, 0, 0, 0, 128, 0, 0, 128])])
    off = 8 + 100
    m.rec(114, struct.pack('<4iiiiiBBBBii6fIIIIIIii', *BOUNDS, 110, 0, 80, 9, 0, 0, 255, 1, 0, 0,
                           1, 0, 0, 1, 0, 0, 0, 0, off, len(info), off + len(info), len(bits), 2, 1) + info + bits)
    m.save('emf-bitmaps.emf')


# ---- old-style metafiles -----------------------------------------------------

class Wmf:
    """Records after a placeable header for 3000 x 1500 twips: 200 x 100 pixels."""

    def __init__(self, objects=8):
        self.records = []
        self.objects = objects

    def rec(self, function, payload=b''):
        if len(payload) % 2:
            payload += b'\0'
        self.records.append(struct.pack('<IH', 3 + len(payload) // 2, function) + payload)

    def words(self, function, *values):
        self.rec(function, struct.pack('<%dh' % len(values), *values))

    def save(self, name):
        self.rec(0x0000)
        body = b''.join(self.records)
        words = [0x9AC6CDD7 & 0xFFFF, 0x9AC6CDD7 >> 16, 0, 0, 0, 3000, 1500, 1440, 0, 0]
        checksum = 0
        for w in words:
            checksum ^= w
        placeable = struct.pack('<IHhhhhHIH', 0x9AC6CDD7, 0, 0, 0, 3000, 1500, 1440, 0, checksum)
        biggest = max(len(r) for r in self.records) // 2
        header = struct.pack('<HHHIHIH', 1, 9, 0x0300, 9 + len(body) // 2, self.objects, biggest, 0)
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(placeable + header + body)


def wmf_pen(m, style, width, c):
    m.rec(0x02FA, struct.pack('<HhhI', style, width, 0, c))  # META_CREATEPENINDIRECT


def wmf_brush(m, style, c, hatch=0):
    m.rec(0x02FC, struct.pack('<HIH', style, c, hatch))  # META_CREATEBRUSHINDIRECT


def box(left, top, right, bottom):
    """The parameter order of most records: bottom, right, top, left."""
    return (bottom, right, top, left)


def wmf_shapes():
    m = Wmf()
    m.words(0x020B, 0, 0)                            # SETWINDOWORG
    m.words(0x020C, 1500, 3000)                      # SETWINDOWEXT (y, x): 15 per pixel
    wmf_pen(m, 0, 45, colour(0, 0, 0))               # slot 0: 3 pixels wide
    wmf_brush(m, 0, colour(255, 0, 0))               # slot 1
    m.words(0x012D, 0)                               # SELECTOBJECT
    m.words(0x012D, 1)
    m.words(0x041B, *box(75, 75, 675, 675))          # RECTANGLE: red at 5..45
    wmf_brush(m, 0, colour(0, 255, 0))               # slot 2
    m.words(0x012D, 2)
    m.words(0x0418, *box(825, 75, 1425, 675))        # ELLIPSE: green
    m.words(0x01F0, 1)                               # DELETEOBJECT slot 1, the red brush
    wmf_brush(m, 0, colour(0, 0, 255))               # slot 1 again
    m.words(0x012D, 1)
    m.words(0x061C, 300, 300, *box(1575, 75, 2175, 675))   # ROUNDRECT: blue
    wmf_brush(m, 0, colour(255, 255, 0))             # slot 3
    m.words(0x012D, 3)
    # PIE: yEnd, xEnd, yStart, xStart, then the box; 0 to 90 degrees: top right.
    m.words(0x081A, 75, 2625, 375, 2925, *box(2325, 75, 2925, 675))
    wmf_brush(m, 0, colour(0, 255, 255))             # slot 4
    m.words(0x012D, 4)
    m.words(0x0830, 1125, 75, 1125, 675, *box(75, 825, 675, 1425))   # CHORD: upper half
    wmf_pen(m, 0, 60, colour(255, 0, 0))             # slot 5: 4 pixels
    m.words(0x012D, 5)
    m.words(0x0817, 1125, 825, 1125, 1425, *box(825, 825, 1425, 1425))  # ARC: upper half
    wmf_pen(m, 0, 90, colour(255, 0, 255))           # slot 6: 6 pixels
    m.words(0x012D, 6)
    m.words(0x0325, 3, 1575, 1350, 1875, 900, 2175, 1350)   # POLYLINE: a roof
    wmf_brush(m, 0, colour(128, 0, 0))               # slot 7
    m.words(0x012D, 7)
    m.words(0x012D, 0)
    m.words(0x0106, 2)                               # SETPOLYFILLMODE WINDING
    star = pentagram(175 * 15, 75 * 15, 22 * 15)
    m.rec(0x0324, struct.pack('<h', 5) + b''.join(struct.pack('<hh', x, y) for x, y in star))
    m.save('wmf-shapes.wmf')


def wmf_mapping_text():
    m = Wmf()
    m.words(0x020B, 1500, 0)                         # SETWINDOWORG (y, x)
    m.words(0x020C, -1500, 3000)                     # SETWINDOWEXT: y up
    wmf_brush(m, 0, colour(255, 0, 0))               # slot 0
    wmf_brush(m, 0, colour(0, 255, 0))               # slot 1
    m.rec(0x02FA, struct.pack('<HhhI', 5, 0, 0, 0))  # slot 2: PS_NULL pen
    m.words(0x012D, 2)
    m.words(0x012D, 0)
    m.words(0x001E)                                  # SAVEDC
    m.words(0x012D, 1)
    m.words(0x0127, -1)                              # RESTOREDC: red again
    m.words(0x041B, *box(150, 600, 1350, 150))       # red at x 10..90, y 60..90
    face = b'DejaVu Sans'.ljust(32, b'\0')
    m.rec(0x02FB, struct.pack('<hhhhhBBBBBBBB', -450, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0) + face)  # slot 3
    m.words(0x012D, 3)
    m.rec(0x0209, struct.pack('<I', colour(0, 0, 255)))   # SETTEXTCOLOR blue
    m.words(0x0102, 1)                               # SETBKMODE TRANSPARENT
    m.words(0x012E, 24)                              # SETTEXTALIGN TA_BASELINE
    m.rec(0x0521, struct.pack('<h', 2) + b'Hi' + struct.pack('<hh', 600, 1650))  # TEXTOUT at (110, 60)
    # EXTTEXTOUT with ETO_OPAQUE: yellow box at x 110..190, y 70..95, "ab" spaced by dx.
    m.rec(0x0201, struct.pack('<I', colour(255, 255, 0)))  # SETBKCOLOR
    m.rec(0x0A32, struct.pack('<hhhhhhhh', 75, 1650, 2, 2, 1650, 450, 2850, 75) + b'ab' +
          struct.pack('<hh', 300, 300))
    m.save('wmf-mapping-text.wmf')


def wmf_bitmaps():
    m = Wmf()
    m.words(0x020B, 0, 0)
    m.words(0x020C, 1500, 3000)
    # STRETCHDIB: rop, colour usage, source h, w, y, x, destination h, w, y, x, DIB.
    info, bits = dib(2, 2, 24, [bytes([255, 0, 0, 0, 0, 0]), bytes([0, 0, 255, 0, 255, 0])])
    m.rec(0x0F43, struct.pack('<Ihhhhhhhhh', 0x00CC0020, 0, 2, 2, 0, 0, 1200, 1200, 300, 300) + info + bits)
    # DIBSTRETCHBLT: rop, source h, w, y, x, destination h, w, y, x, DIB; 8 bits,
    # top row first (negative height): magenta, white.
    header = struct.pack('<IiiHHIIiiII', 40, 2, -1, 1, 8, 0, 0, 0, 0, 2, 0)
    table = struct.pack('<BBBBBBBB', 255, 0, 255, 0, 255, 255, 255, 0)
    m.rec(0x0B41, struct.pack('<Ihhhhhhhh', 0x00CC0020, 1, 2, 0, 0, 600, 1200, 150, 1650) + header + table +
          bytes([0, 1, 0, 0]))
    # STRETCHDIB of a run-length encoded 4 x 2 picture onto (0, 0, 100, 20): bottom row a
    # run of four blue, end of line; top row four literal indices red, blue, red, blue;
    # end of picture.
    header = struct.pack('<IiiHHIIiiII', 40, 4, 2, 1, 8, 1, 0, 0, 0, 2, 0)
    table = struct.pack('<BBBBBBBB', 0, 0, 255, 0, 255, 0, 0, 0)
    runs = bytes([4, 1, 0, 0, 0, 4, 0, 1, 0, 1, 0, 1])
    m.rec(0x0F43, struct.pack('<Ihhhhhhhhh', 0x00CC0020, 0, 2, 4, 0, 0, 300, 1500, 0, 0) + header + table + runs)
    # PATBLT with the brush: green at x 110..190, y 60..90.
    wmf_brush(m, 0, colour(0, 255, 0))
    m.words(0x012D, 0)
    m.rec(0x061D, struct.pack('<Ihhhh', 0x00F00021, 450, 1200, 900, 1650))
    m.save('wmf-bitmaps.wmf')


if __name__ == '__main__':
    emf_shapes()
    emf_mapping()
    emf_transform()
    emf_path_text()
    emf_bitmaps()
    wmf_shapes()
    wmf_mapping_text()
    wmf_bitmaps()
