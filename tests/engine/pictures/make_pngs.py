#!/usr/bin/env python3
# Writes the small PNG test pictures of this folder with zlib alone (no image library).
import struct
import zlib


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)


def png(width, height, colour_type, rows, extra=b''):
    raw = b''.join(b'\x00' + row for row in rows)  # filter 0 on every row
    header = struct.pack('>IIBBBBB', width, height, 8, colour_type, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + extra + chunk(b'IDAT', zlib.compress(raw, 9)) +
            chunk(b'IEND', b''))


# 3 x 2 RGBA: red, green, blue / white, half-transparent grey, fully transparent.
with open('rgba.png', 'wb') as f:
    f.write(png(3, 2, 6, [bytes([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255]),
                          bytes([255, 255, 255, 255, 128, 128, 128, 128, 0, 0, 0, 0])]))
# 2 x 2 grey: black, white / 64, 192.
with open('gray.png', 'wb') as f:
    f.write(png(2, 2, 0, [bytes([0, 255]), bytes([64, 192])]))
# 2 x 1 palette: opaque yellow, then black made fully transparent by tRNS.
with open('palette.png', 'wb') as f:
    f.write(png(2, 1, 3, [bytes([0, 1])],
                chunk(b'PLTE', bytes([255, 255, 0, 0, 0, 0])) + chunk(b'tRNS', bytes([255, 0]))))
