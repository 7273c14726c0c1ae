#!/usr/bin/env python3
"""Packs PNG pictures of the product icon into packaging/zubri.ico, the icon the Windows programs carry.

Usage: make-windows-icon.py OUT.ico SIZE.png...  (each PNG square, named by its size; rendered from
packaging/zubri.svg at 16, 20, 24, 32, 40, 48, 64 and 256 pixels, e.g. with Qt's SVG renderer). The
.ico is kept in the repository, as the name code table is, so the Windows build needs no SVG renderer.
"""
import struct
import sys


def main():
    out, pngs = sys.argv[1], sys.argv[2:]
    images = []
    for path in pngs:
        data = open(path, "rb").read()
        width, height = struct.unpack(">II", data[16:24])
        images.append((width, height, data))
    images.sort()
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for width, height, data in images:
        # Sizes of 256 are written as 0; every picture is a PNG with 32-bit colour.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(header + entries + b"".join(data for _, _, data in images))


if __name__ == "__main__":
    main()
