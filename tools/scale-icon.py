#!/usr/bin/env python3
"""Draws the larger icons from the 16 x 16 one, pixel for pixel (nearest neighbour, each pixel a
square of 2, 3 or 16), so that they are the same picture at every size.

Reads the 32-bit 16 x 16 image of window/resources/norvu.ico and writes
  window/resources/norvu-panel-{32,48,256}.png   (the Linux menu's hicolor sizes)
  window/resources/norvu.ico                     (its two 16 x 16 images kept byte for byte, then
                                                  32 and 48 as 32-bit bitmaps and 256 as PNG)
Usage: tools/scale-icon.py   (from anywhere; the output is the same on every run)
"""
import pathlib
import struct
import zlib

RESOURCES = pathlib.Path(__file__).resolve().parent.parent / "window" / "resources"
SIZES = (32, 48, 256)


def entries(ico):
    _, kind, count = struct.unpack_from("<HHH", ico, 0)
    assert kind == 1
    for index in range(count):
        w, h, colours, _, planes, bpp, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * index)
        yield {"w": w or 256, "h": h or 256, "colours": colours, "planes": planes, "bpp": bpp,
               "data": ico[offset:offset + size]}


def pixels_of(entry):
    """Rows top to bottom of (b, g, r, a) from a 32-bit DIB entry."""
    data, side = entry["data"], entry["w"]
    header = struct.unpack_from("<I", data, 0)[0]
    rows = [data[header + y * side * 4: header + (y + 1) * side * 4] for y in range(side)]
    rows.reverse()  # a DIB is stored bottom-up
    return [[tuple(row[x * 4: x * 4 + 4]) for x in range(side)] for row in rows]


def scaled(picture, side):
    factor = side // len(picture)
    return [[picture[y // factor][x // factor] for x in range(side)] for y in range(side)]


def dib(picture):
    side = len(picture)
    header = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes(c for px in row for c in px) for row in reversed(picture))
    # The AND mask is all clear: the alpha channel is the mask. Rows are padded to 32 bits.
    mask = bytes(((side + 31) // 32) * 4 * side)
    return header + xor + mask


def png(picture):
    side = len(picture)
    raw = b"".join(b"\0" + bytes(c for b, g, r, a in row for c in (r, g, b, a)) for row in picture)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    ico_path = RESOURCES / "norvu.ico"
    kept = [e for e in entries(ico_path.read_bytes()) if e["w"] == 16]
    source = next(e for e in kept if e["bpp"] == 32)
    picture = pixels_of(source)
    images = [(e["w"], e["colours"], e["planes"], e["bpp"], e["data"]) for e in kept]
    for side in SIZES:
        big = scaled(picture, side)
        (RESOURCES / f"norvu-panel-{side}.png").write_bytes(png(big))
        images.append((side, 0, 1, 32, png(big) if side == 256 else dib(big)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for side, colours, planes, bpp, data in images:
        out += struct.pack("<BBBBHHII", side % 256, side % 256, colours, 0, planes, bpp, len(data), offset)
        offset += len(data)
    out += b"".join(data for *_, data in images)
    ico_path.write_bytes(out)


if __name__ == "__main__":
    main()
