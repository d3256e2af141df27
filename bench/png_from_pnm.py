#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""png_from_pnm.py < picture.pgm > picture.png

Rewraps a raw PGM or PPM (P5 or P6, maxval 255, as bench/make_picture writes
them) as an 8-bit grey or RGB PNG, a row at a time: the header gives the
size before any row, and each row is compressed and written as it arrives,
so a picture of a million rows goes through a pipe in constant memory.
Compression level 1 (zlib's fastest), no row filter: the benchmark wants a
PNG of any height quickly, not a small one.
"""
import struct
import sys
import zlib

IDAT_SIZE = 1 << 16  # compressed bytes gathered into one IDAT chunk


def header_fields(stream, count):
    """The next `count` whitespace-separated header fields, skipping comments."""
    fields = []
    while len(fields) < count:
        line = stream.readline()
        if not line:
            sys.exit("png_from_pnm.py: picture ends in its header")
        fields += line.split(b"#", 1)[0].split()
    return fields


def chunk(out, kind, data):
    out.write(struct.pack(">I", len(data)) + kind + data)
    out.write(struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def main():
    source = sys.stdin.buffer
    out = sys.stdout.buffer
    magic, width, height, maxval = header_fields(source, 4)
    if magic not in (b"P5", b"P6") or maxval != b"255":
        sys.exit("png_from_pnm.py: a raw PGM or PPM of maxval 255 is wanted")
    width, height = int(width), int(height)
    channels = 1 if magic == b"P5" else 3
    out.write(b"\x89PNG\r\n\x1a\n")
    colour_type = 0 if channels == 1 else 2
    chunk(out, b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    compressor = zlib.compressobj(1)
    row_size = width * channels
    pending = []
    pending_size = 0
    for _ in range(height):
        row = source.read(row_size)
        if len(row) != row_size:
            sys.exit("png_from_pnm.py: picture ends early")
        data = compressor.compress(b"\0" + row)
        if data:
            pending.append(data)
            pending_size += len(data)
        if pending_size >= IDAT_SIZE:
            chunk(out, b"IDAT", b"".join(pending))
            pending, pending_size = [], 0
    pending.append(compressor.flush())
    chunk(out, b"IDAT", b"".join(pending))
    chunk(out, b"IEND", b"")


if __name__ == "__main__":
    main()
