#!/usr/bin/env python3
"""Draws the launcher's Windows icon (a download arrow over a tray on a
rounded tile) and writes it as an .ico holding one PNG image per size, so
that no binary picture is kept in the tree:  make-icon.py OUT.ico"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
TILE = (0x1F, 0x4E, 0x8C)
MARK = (0xFF, 0xFF, 0xFF)


def coverage(x, y, size):
    """(tile, mark) coverage of the pixel centred at (x, y), both 0..1, in a
    unit square; sampled 4x4 so that small sizes stay smooth."""
    tile = mark = 0
    for sy in range(4):
        for sx in range(4):
            u = (x + (sx + 0.5) / 4) / size
            v = (y + (sy + 0.5) / 4) / size
            if in_tile(u, v):
                tile += 1
                if in_mark(u, v):
                    mark += 1
    return tile / 16, mark / 16


def in_tile(u, v, margin=0.04, radius=0.18):
    lo, hi = margin, 1 - margin
    if not (lo <= u <= hi and lo <= v <= hi):
        return False
    cx = min(max(u, lo + radius), hi - radius)
    cy = min(max(v, lo + radius), hi - radius)
    return (u - cx) ** 2 + (v - cy) ** 2 <= radius ** 2


def in_mark(u, v):
    shaft = 0.42 <= u <= 0.58 and 0.18 <= v <= 0.52
    head = 0.46 <= v <= 0.70 and abs(u - 0.5) <= (0.70 - v) * 1.1
    tray = 0.76 <= v <= 0.84 and 0.22 <= u <= 0.78
    return shaft or head or tray


def png(size):
    rows = []
    for y in range(size):
        row = bytearray(b"\0")
        for x in range(size):
            tile, mark = coverage(x, y, size)
            if tile == 0:
                row += b"\0\0\0\0"
                continue
            share = mark / tile
            rgb = [round(t + (m - t) * share) for t, m in zip(TILE, MARK)]
            row += bytes(rgb + [round(255 * tile)])
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def main():
    images = [png(size) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        edge = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
