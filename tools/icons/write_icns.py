"""Writes an Apple icon file from PNG images: the 'icns' header, then one typed chunk per image."""
import struct
import sys


def main(output, entries):
    chunks = b""
    for entry in entries:
        kind, path = entry.split("=", 1)
        with open(path, "rb") as image:
            data = image.read()
        chunks += kind.encode("ascii") + struct.pack(">I", len(data) + 8) + data
    with open(output, "wb") as icns:
        icns.write(b"icns" + struct.pack(">I", len(chunks) + 8) + chunks)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
