#!/usr/bin/env python3
"""Renders EVK map files as PNG with evkmap render, at scales 1 and 3, and
reads each picture with Python's own zlib and struct, not the decoder of the
C++ tests: the signature, the chunks IHDR, PLTE, IDAT and IEND in that order,
each with its CRC; an 8-bit indexed-colour, non-interlaced picture; a palette
of at most 256 colours, none twice; an IDAT stream that zlib inflates to its
end, Adler-32 checked, to exactly a filter byte of 0 and the width in palette
indices per row, every index within the palette.

    png_check.py EVKMAP MAP.ekm...
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def check(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return ["no PNG signature"]
    problems = []
    chunks = []
    at = 8
    while at < len(data):
        if at + 12 > len(data):
            return problems + [f"a chunk header cut off at byte {at}"]
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length or at + 12 + length > len(data):
            return problems + [f"{kind!r} cut off"]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            problems.append(f"{kind!r}: wrong CRC")
        chunks.append((kind, body))
        at += 12 + length
    kinds = [kind for kind, _ in chunks]
    if kinds != [b"IHDR", b"PLTE", b"IDAT", b"IEND"]:
        return problems + [f"chunks {kinds}"]
    width, height, depth, colour_type, compression, filters, interlace = struct.unpack(
        ">IIBBBBB", chunks[0][1])
    if (depth, colour_type, compression, filters, interlace) != (8, 3, 0, 0, 0):
        problems.append(f"IHDR {depth} {colour_type} {compression} {filters} {interlace}")
    palette = chunks[1][1]
    if len(palette) % 3 != 0 or not 0 < len(palette) <= 768:
        return problems + [f"a PLTE of {len(palette)} bytes"]
    colours = [palette[i:i + 3] for i in range(0, len(palette), 3)]
    if len(set(colours)) != len(colours):
        problems.append("a colour twice in the palette")
    inflater = zlib.decompressobj()
    try:
        rows = inflater.decompress(chunks[2][1])
    except zlib.error as error:
        return problems + [f"IDAT does not inflate: {error}"]
    if not inflater.eof or inflater.unused_data:
        problems.append("IDAT does not end where its zlib stream ends")
    stride = width + 1
    if len(rows) != stride * height:
        return problems + [f"{len(rows)} bytes inflated, not {stride * height}"]
    if any(rows[y * stride] != 0 for y in range(height)):
        problems.append("a row with a filter")
    pixels = bytearray(rows)
    del pixels[::stride]
    if max(pixels) >= len(colours):
        problems.append(f"palette index {max(pixels)} of a palette of {len(colours)}")
    return problems


def main():
    evkmap, maps = sys.argv[1], sys.argv[2:]
    failed = False
    with tempfile.TemporaryDirectory() as folder:
        for map_file in maps:
            for scale in (1, 3):
                picture = os.path.join(folder, f"{os.path.basename(map_file)}.{scale}.png")
                # Status 1 tells of findings in the map; the picture is written all the same.
                run = subprocess.run(
                    [evkmap, "render", map_file, "--scale", str(scale), "-o", picture],
                    stdout=subprocess.DEVNULL, check=False)
                if run.returncode not in (0, 1) or not os.path.exists(picture):
                    print(f"{map_file} at scale {scale}: evkmap render ended with {run.returncode}")
                    failed = True
                    continue
                for problem in check(picture):
                    print(f"{map_file} at scale {scale}: {problem}")
                    failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
