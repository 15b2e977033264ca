#!/usr/bin/env python3
"""Draws ui/Update.ico: a book with a down arrow, 48x48 at 32 bits and 32x32 at 8 bits."""
import struct
import sys


def picture(size):
    """Returns rows (top first) of (r, g, b, a) for the icon at this size."""
    scale = size / 48.0
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            fx, fy = (x + 0.5) / scale, (y + 0.5) / scale
            pixel = (0, 0, 0, 0)
            # A blue tile with rounded corners of radius 8.
            dx = max(0.0, 10 - fx, fx - 38)
            dy = max(0.0, 10 - fy, fy - 38)
            if 2 <= fx < 46 and 2 <= fy < 46 and dx * dx + dy * dy <= 64:
                pixel = (30, 96, 180, 255)
            # The two pages of an open book.
            if 11 <= fy < 37 and (9 <= fx < 23 or 25 <= fx < 39):
                pixel = (250, 250, 245, 255)
            # A down arrow over the spine: shaft, then head.
            if 21 <= fx < 27 and 14 <= fy < 28 or 28 <= fy < 38 and abs(fx - 24) < 38 - fy:
                pixel = (240, 140, 20, 255)
            row.append(pixel)
        rows.append(row)
    return rows


def image32(size):
    rows = picture(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    and_mask = mask(rows, size)
    return header + xor + and_mask


def image8(size):
    rows = picture(size)
    palette = []
    for row in rows:
        for (r, g, b, a) in row:
            if a and (r, g, b) not in palette:
                palette.append((r, g, b))
    palette = [(0, 0, 0)] + palette
    # Only the colours used are stored (biClrUsed): the rest of a 256-entry
    # table would be kilobytes of zeros in Update.exe.
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 8, 0, 0, 0, 0, len(palette), 0)
    pal = b''.join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    pixels = b''.join(bytes(palette.index((r, g, b)) if a else 0 for (r, g, b, a) in row) for row in reversed(rows))
    return header + pal + pixels + mask(rows, size)


def mask(rows, size):
    stride = ((size + 31) // 32) * 4
    out = b''
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if not a:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bytes(bits)
    return out


def main(path):
    images = [(48, 32, image32(48)), (32, 8, image8(32))]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bpp, data in images:
        colors = 0
        out += struct.pack('<BBBBHHII', size, size, colors, 0, 1, bpp, len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    with open(path, 'wb') as f:
        f.write(out)


main(sys.argv[1] if len(sys.argv) > 1 else 'ui/Update.ico')
