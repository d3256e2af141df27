#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the same pixels in several picture formats, for the golden streams
and the broken-picture test:

  tests/golden/NAME.EXT   copies of one picture in PNG, GIF, TIFF and BMP;
                          all copies of NAME share tests/golden/NAME.stream
                          (and NAME.args), so each must convert to exactly
                          the same bytes:
      same-pixels         37 x 23 colours (fewer than 256, so that GIF holds
                          them), as PNG, GIF (the first of two frames), TIFF
                          (two strips), TIFF stored turned with its
                          orientation tag 6, and BMP (bottom-up rows padded
                          to four bytes)
      holes               24 x 12 colours with transparent holes, as RGBA PNG
                          and as GIF with a transparent palette entry
      frames              an animated GIF of three frames, two of them smaller
                          than the screen and one cleared after it is shown;
                          frames.args asks for the third
      disc-alpha          the soft-edged RGBA disc of disc-alpha.pam as
                          PNG and TIFF
      rings-16bit         the 16-bit grey rings of rings-16bit.pgm as 16-bit
                          PNG and TIFF
      blocks              32 x 16 grey in flat 8 x 8 blocks as PNG, and as
                          JPEG, upright and stored turned with the Exif
                          orientation 8: flat blocks decode exactly
      ten-by-three        the 1-bit ten-by-three.pbm as 1-bit PNG, and as
                          TIFF both min-is-white and min-is-black
  tests/data/broken/      pictures cut short or damaged, one of each format

    python3 tests/data/make_format_fixtures.py           write them
    python3 tests/data/make_format_fixtures.py --check   exit 1 if a committed file differs

Every file is written here byte by byte (compressed data as stored deflate
blocks, LZW codes that never grow), so that the bytes are the same with any
Python and zlib. same-pixels.stream is made with the Linux graster from the
PNG and checked by eye through graster-decode --png.
"""

import pathlib
import struct
import sys
import zlib

# The tests run the scripts in the source tree: no compiled module beside them.
sys.dont_write_bytecode = True
from fixture_files import write_or_check  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
TOP = HERE.parent.parent
GOLDEN = TOP / "tests" / "golden"
BROKEN = HERE / "broken"


# --- The pictures: rows of pixels, each a tuple of samples -----------------

def same_pixels():
    """Colour bars over a grey ramp, with a dark diagonal: 37 x 23, the
    colours from a 6-level cube and 16 greys."""
    width, height = 37, 23
    levels = [0, 51, 102, 153, 204, 255]
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            if x == y or x == y + 1:
                pixel = (17, 17, 17)
            elif y < 12:
                band = x * 6 // width
                pixel = (levels[band], levels[(band + y // 2) % 6], levels[5 - band])
            else:
                grey = (x * 15 // (width - 1)) * 17
                pixel = (grey, grey, grey)
            row.append(pixel)
        rows.append(row)
    return rows


def read_pnm(path):
    """A raw PGM (P5) or PBM (P4) of ours: its rows of 1-tuples, and maxval
    (1 for a PBM, its pixels 1 for black as the file has them)."""
    data = path.read_bytes()
    words = []
    at = 0
    while len(words) < (3 if data[:2] == b"P4" else 4):
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        words.append(data[at:end])
        at = end
    at += 1
    width, height = int(words[1]), int(words[2])
    if words[0] == b"P4":
        stride = (width + 7) // 8
        rows = [[((data[at + y * stride + x // 8] >> (7 - x % 8)) & 1,) for x in range(width)]
                for y in range(height)]
        return rows, 1
    maxval = int(words[3])
    size = 2 if maxval > 255 else 1
    rows = [[(int.from_bytes(data[at + (y * width + x) * size:at + (y * width + x + 1) * size], "big"),)
             for x in range(width)] for y in range(height)]
    return rows, maxval


def holes():
    """24 x 12 colour stripes with round holes right through (alpha 0 or
    255: what a GIF can hold)."""
    rows = []
    for y in range(12):
        row = []
        for x in range(24):
            hole = ((x % 8) - 3.5) ** 2 + ((y % 6) - 2.5) ** 2 < 5
            row.append((0, 0, 0, 0) if hole else (30 * (x // 8) + 20, 90 - 5 * y, 40, 255))
        rows.append(row)
    return rows


def read_pam(path):
    """A raw PAM of ours: its rows of tuples (8-bit samples)."""
    data = path.read_bytes()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in data[:end].split(b"\n") if b" " in line and line[:1] != b"#")
    width, height, depth = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"])
    assert int(fields[b"MAXVAL"]) == 255
    return [[tuple(data[end + (y * width + x) * depth:end + (y * width + x + 1) * depth]) for x in range(width)]
            for y in range(height)]


def stored_for(rows, orientation):
    """The stored rows of a picture that, turned as Exif orientation 6 (a
    quarter clockwise) or 8 (a quarter anticlockwise) asks, shows `rows`.
    6: stored row r is viewed column width - 1 - r, read from the top down;
    8: stored row r is viewed column r, read from the bottom up."""
    height, width = len(rows), len(rows[0])
    if orientation == 6:
        return [[rows[c][width - 1 - r] for c in range(height)] for r in range(width)]
    assert orientation == 8
    return [[rows[height - 1 - c][r] for c in range(height)] for r in range(width)]


def blocks():
    """32 x 16 grey in eight flat 8 x 8 blocks, each of its own shade: every
    turn and mirror tells apart, and a JPEG holds flat blocks exactly."""
    shades = [[20, 60, 100, 140], [180, 220, 250, 0]]
    return [[(shades[y // 8][x // 8],) for x in range(32)] for y in range(16)]


# --- The formats -----------------------------------------------------------

def stored_deflate(data):
    """A zlib stream of stored (uncompressed) blocks."""
    out = bytearray(b"\x78\x01")
    at = 0
    while True:
        block = data[at:at + 65535]
        at += len(block)
        last = at >= len(data)
        out += bytes([1 if last else 0]) + struct.pack("<HH", len(block), len(block) ^ 0xFFFF) + block
        if last:
            break
    return bytes(out + struct.pack(">I", zlib.adler32(data)))


def png_chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))


def png(rows, depth, colour, row_filter=0):
    """colour 0 (grey, 1, 8 or 16 bits), 2 (RGB) or 6 (RGBA, 8 bits); every row with
    `row_filter` in front, which PNG defines from 0 to 4 (0: none)."""
    width, height = len(rows[0]), len(rows)
    raw = bytearray()
    for row in rows:
        raw.append(row_filter)
        if depth == 1:
            raw += bytes(sum(row[x + k][0] << (7 - k) for k in range(8) if x + k < width)
                         for x in range(0, width, 8))
        else:
            raw += b"".join(sample.to_bytes(depth // 8, "big") for pixel in row for sample in pixel)
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", stored_deflate(bytes(raw))) +
            png_chunk(b"IEND", b""))


def jpeg_grey(rows, orientation=None):
    """A baseline grey JPEG of flat 8 x 8 blocks (sides multiples of 8), every
    quantiser 1: each block is its DC coefficient alone, which any decoder
    turns back into exactly the block's shade. An Exif block with the
    orientation when one is given."""
    width, height = len(rows[0]), len(rows)

    def segment(marker, payload):
        return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload

    # The usual luminance DC table (categories 0 to 11), and an AC table
    # holding only the end of block, as the one-bit code 0.
    dc_counts = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
    dc_codes = {}
    code = 0
    symbol = 0
    for length, count in enumerate(dc_counts, start=1):
        for _ in range(count):
            dc_codes[symbol] = (code, length)
            code += 1
            symbol += 1
        code <<= 1
    bits = []

    def put(value, length):
        bits.extend((value >> (length - 1 - i)) & 1 for i in range(length))

    previous = 0
    for top in range(0, height, 8):
        for left in range(0, width, 8):
            dc = 8 * (rows[top][left][0] - 128)
            difference = dc - previous
            previous = dc
            category = abs(difference).bit_length()
            put(*dc_codes[category])
            if category:
                put(difference if difference > 0 else difference + (1 << category) - 1, category)
            put(0, 1)  # end of block: every AC coefficient 0
    bits += [1] * (-len(bits) % 8)
    scan = bytearray()
    for at in range(0, len(bits), 8):
        byte = int("".join(map(str, bits[at:at + 8])), 2)
        scan.append(byte)
        if byte == 0xFF:
            scan.append(0)  # a data byte FF is followed by 0, not taken for a marker
    out = b"\xFF\xD8"
    if orientation is not None:
        out += segment(0xE1, b"Exif\0\0MM\0\x2A" + struct.pack(">IHHHIHHI", 8, 1, 0x0112, 3, 1, orientation, 0, 0))
    out += segment(0xDB, b"\0" + b"\x01" * 64)
    out += segment(0xC0, struct.pack(">BHHBBBB", 8, height, width, 1, 1, 0x11, 0))
    out += segment(0xC4, b"\x00" + bytes(dc_counts) + bytes(range(12)))
    out += segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\0")
    out += segment(0xDA, bytes([1, 1, 0x00, 0, 63, 0]))
    return out + bytes(scan) + b"\xFF\xD9"


def lzw_codes(indices):
    """GIF image data for 8-bit indices: every index a code of its own, a
    clear code often enough that the codes stay 9 bits wide."""
    clear, end = 256, 257
    codes = []
    for at in range(0, len(indices), 250):
        codes.append(clear)
        codes += indices[at:at + 250]
    codes.append(end)
    packed = bytearray()
    bits = 0
    count = 0
    for code in codes:
        bits |= code << count
        count += 9
        while count >= 8:
            packed.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        packed.append(bits)
    blocks = b"".join(bytes([len(packed[i:i + 255])]) + packed[i:i + 255] for i in range(0, len(packed), 255))
    return b"\x08" + blocks + b"\x00"


def gif(frames, screen=None):
    """An animation, one global palette of 256 colours; only one frame
    counts for a still picture. A frame is its rows, or (rows, left, top,
    disposal) for one placed on the screen (`screen`, width and height; the
    first frame's size by default) and disposed of after it is shown
    (1: left, 2: cleared to transparent). Pixels are RGB, or RGBA with alpha
    0 (transparent, one palette entry for all) or 255."""
    frames = [frame if isinstance(frame, tuple) else (frame, 0, 0, 0) for frame in frames]
    width, height = screen or (len(frames[0][0][0]), len(frames[0][0]))
    TRANSPARENT = "transparent"

    def entry(pixel):
        return TRANSPARENT if len(pixel) == 4 and pixel[3] == 0 else tuple(pixel[:3])

    palette = []
    for rows, _, _, _ in frames:
        for row in rows:
            for pixel in row:
                if entry(pixel) not in palette:
                    palette.append(entry(pixel))
    assert len(palette) <= 256
    palette += [(0, 0, 0)] * (256 - len(palette))
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0))
    # The transparent entry's colour is never shown: a loud one, so that a
    # reader showing it would be seen.
    out += b"".join(bytes((255, 0, 255) if colour == TRANSPARENT else colour) for colour in palette)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for rows, left, top, disposal in frames:
        # A tenth of a second each, the disposal, and the transparent entry where there is one.
        flags, index = (1, palette.index(TRANSPARENT)) if TRANSPARENT in palette else (0, 0)
        out += b"\x21\xF9\x04" + struct.pack("<BHB", disposal << 2 | flags, 10, index) + b"\x00"
        out += b"\x2C" + struct.pack("<HHHHB", left, top, len(rows[0]), len(rows), 0)
        out += lzw_codes([palette.index(entry(pixel)) for row in rows for pixel in row])
    return bytes(out + b"\x3B")


def patch(width, height, colour, hole=None):
    """A frame of one colour, with one transparent pixel at `hole`."""
    return [[(0, 0, 0, 0) if (x, y) == hole else colour + (255,) for x in range(width)] for y in range(height)]


def tiff(rows, depth, photometric, big_endian=False, orientation=None, rows_per_strip=None, claimed=None):
    """Uncompressed, in strips; samples of `depth` bits (1, 8 or 16). With
    depth 1, photometric 0 (min-is-white) stores the pixels' 1 as black.
    A fourth sample of RGB is alpha, not premultiplied. `claimed`: another
    width and height for the header than the rows have."""
    width, height = len(rows[0]), len(rows)
    channels = len(rows[0][0])
    order = ">" if big_endian else "<"
    rows_per_strip = rows_per_strip or height
    strips = []
    for first in range(0, height, rows_per_strip):
        data = bytearray()
        for row in rows[first:first + rows_per_strip]:
            if depth == 1:
                data += bytes(sum(row[x + k][0] << (7 - k) for k in range(8) if x + k < width)
                              for x in range(0, width, 8))
            else:
                data += b"".join(struct.pack(order + ("H" if depth == 16 else "B"), sample)
                                 for pixel in row for sample in pixel)
        strips.append(bytes(data))
    out = bytearray(b"MM" if big_endian else b"II") + struct.pack(order + "HI", 42, 0)
    offsets = []
    for strip in strips:
        offsets.append(len(out))
        out += strip + (b"\0" if len(strip) % 2 else b"")
    SHORT, LONG = 3, 4
    claimed_width, claimed_height = claimed or (width, height)
    entries = [(256, LONG, [claimed_width]), (257, LONG, [claimed_height]), (258, SHORT, [depth] * channels), (259, SHORT, [1]),
               (262, SHORT, [photometric]), (273, LONG, offsets)]
    if orientation is not None:
        entries.append((274, SHORT, [orientation]))
    entries += [(277, SHORT, [channels]), (278, LONG, [rows_per_strip]), (279, LONG, [len(s) for s in strips]),
                (284, SHORT, [1])]
    if channels == 4:
        entries.append((338, SHORT, [2]))  # extra samples: unassociated alpha
    ifd = len(out)
    out[4:8] = struct.pack(order + "I", ifd)
    extra = ifd + 2 + 12 * len(entries) + 4  # values that do not fit in an entry go after the IFD
    values = bytearray()
    out += struct.pack(order + "H", len(entries))
    for tag, kind, numbers in entries:
        packed = b"".join(struct.pack(order + ("H" if kind == SHORT else "I"), n) for n in numbers)
        if len(packed) <= 4:
            field = packed + b"\0" * (4 - len(packed))
        else:
            field = struct.pack(order + "I", extra + len(values))
            values += packed
        out += struct.pack(order + "HHI", tag, kind, len(numbers)) + field
    out += struct.pack(order + "I", 0)
    return bytes(out + values)


def bmp(rows):
    """24-bit, bottom-up, rows padded to four bytes."""
    width, height = len(rows[0]), len(rows)
    pad = (4 - width * 3 % 4) % 4
    pixels = b"".join(b"".join(bytes((b, g, r)) for r, g, b in row) + b"\0" * pad for row in reversed(rows))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pixels), 0, 0, 14 + len(header)) + header + pixels


# --- What is written -------------------------------------------------------

def golden_pictures():
    colour = same_pixels()
    other_frame = [[(255, 255, 255) if (x // 4 + y // 4) % 2 else (0, 0, 0) for x in range(37)] for y in range(23)]
    rings, _ = read_pnm(GOLDEN / "rings-16bit.pgm")
    bits, _ = read_pnm(GOLDEN / "ten-by-three.pbm")
    disc = read_pam(GOLDEN / "disc-alpha.pam")
    white_is_one = [[(1 - pixel[0],) for pixel in row] for row in bits]
    return {
        "same-pixels.png": png(colour, 8, 2),
        "same-pixels.gif": gif([colour, other_frame]),
        "same-pixels.tif": tiff(colour, 8, 2, rows_per_strip=12),
        "same-pixels.turned.tif": tiff(stored_for(colour, 6), 8, 2, big_endian=True, orientation=6),
        "same-pixels.bmp": bmp(colour),
        "blocks.png": png(blocks(), 8, 0),
        "blocks.jpg": jpeg_grey(blocks()),
        "blocks.turned.jpg": jpeg_grey(stored_for(blocks(), 8), orientation=8),
        "holes.png": png(holes(), 8, 6),
        "holes.gif": gif([holes()]),
        # The third frame as the animation shows it: the holes, the second
        # frame cleared away again, the third over them.
        "frames.gif": gif([(holes(), 0, 0, 1), (patch(8, 6, (200, 200, 200), hole=(2, 2)), 4, 3, 2),
                           (patch(6, 4, (10, 10, 10), hole=(1, 1)), 14, 6, 1)]),
        "disc-alpha.png": png(disc, 8, 6),
        "disc-alpha.tif": tiff(disc, 8, 2),
        "rings-16bit.png": png(rings, 16, 0),
        "rings-16bit.tif": tiff(rings, 16, 1),
        "ten-by-three.png": png(white_is_one, 1, 0),
        "ten-by-three.tif": tiff(bits, 1, 0),
        "ten-by-three.min-is-black.tif": tiff(white_is_one, 1, 1),
    }


def broken_pictures(good):
    colour_png = good["same-pixels.png"]
    idat = colour_png.index(b"IDAT")
    photo = (TOP / "examples" / "photo.jpg").read_bytes()
    colour_tiff = good["same-pixels.tif"]
    return {
        # Cut in the middle of the image data.
        "cut.png": colour_png[:idat + 400],
        # Rows with a filter PNG does not have.
        "bad-filter.png": png(same_pixels(), 8, 2, row_filter=5),
        # A width of 0 in the header.
        "no-width.png": colour_png[:16] + b"\0\0\0\0" + colour_png[20:],
        "cut.jpg": photo[:len(photo) // 3],
        "cut.gif": good["same-pixels.gif"][:300],
        # The first directory's offset past the end of the file.
        "no-directory.tif": colour_tiff[:4] + struct.pack("<I", len(colour_tiff) + 1000) + colour_tiff[8:],
        "cut.tif": colour_tiff[:200],
        "cut.bmp": good["same-pixels.bmp"][:400],
        # The header's size field says 2 bytes.
        "bad-header.bmp": good["same-pixels.bmp"][:14] + struct.pack("<I", 2) + good["same-pixels.bmp"][18:],
        "nonsense.webp": b"RIFF\x20\0\0\0WEBPVP8 \x14\0\0\0" + bytes(range(20)),
        # Headers that claim more pixels than are held, and no pixels: each
        # must be refused before anything is decoded.
        "too-wide.png": b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 70000, 1, 8, 0, 0, 0, 0)) +
        png_chunk(b"IEND", b""),
        "huge.gif": b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0, 0, 0) + b"\x3B",
        "huge.bmp": good["same-pixels.bmp"][:18] + struct.pack("<ii", 40000, -40000) +
        good["same-pixels.bmp"][26:54],
        "huge.tif": tiff([[(0,)]], 8, 1, claimed=(50000, 50000)),
        "huge.jpg": b"\xFF\xD8" + b"\xFF\xC0" + struct.pack(">HBHHB", 11, 8, 60000, 60000, 1) + b"\x01\x11\x00" +
        b"\xFF\xD9",
    }


def main(argv):
    golden = golden_pictures()
    return write_or_check(argv, "make_format_fixtures.py", __doc__, TOP,
                          ((GOLDEN, golden), (BROKEN, broken_pictures(golden))))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
