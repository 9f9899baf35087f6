#!/usr/bin/env python3
# Writes the seed corpus of the TGA fuzz target: small valid files of every image type, depth,
# origin and colour-map kind.  Usage: fuzz/make_seeds.py OUTPUT_DIR
import os
import struct
import sys


def header(image_type, width, height, depth, descriptor, id_bytes=b"", cmap=None):
    cmap_type, first, length, entry_size = (0, 0, 0, 0) if cmap is None else (1,) + cmap
    return struct.pack("<BBBHHBHHHHBB", len(id_bytes), cmap_type, image_type, first, length,
                       entry_size, 0, 0, width, height, depth, descriptor) + id_bytes


def pixel_bytes(depth, i):
    n = (depth + 7) // 8
    value = (i * 2654435761) & 0xFFFFFFFF
    return bytes((value >> (8 * k)) & 255 for k in range(n))


def raw_data(depth, count):
    return b"".join(pixel_bytes(depth, i) for i in range(count))


def rle_data(depth, count):
    # Alternating run and raw packets, the last one running past the end.
    out, i = b"", 0
    while i < count:
        if (i // 3) % 2 == 0:
            out += bytes([128 + 3]) + pixel_bytes(depth, i)
            i += 4
        else:
            out += bytes([2]) + raw_data(depth, 3)
            i += 3
    return out


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    seeds = {}
    w, h = 5, 3
    for depth, desc in [(15, 0), (16, 1), (16, 0), (24, 0), (24, 0x20), (24, 0x10), (24, 0x30),
                        (32, 8), (32, 0), (32, 0x28)]:
        seeds["type2_%d_%02x" % (depth, desc)] = header(2, w, h, depth, desc) + raw_data(depth, w * h)
        seeds["type10_%d_%02x" % (depth, desc)] = header(10, w, h, depth, desc) + rle_data(depth, w * h)
    for depth, desc in [(8, 0), (16, 8), (16, 0x28)]:
        seeds["type3_%d_%02x" % (depth, desc)] = header(3, w, h, depth, desc) + raw_data(depth, w * h)
        seeds["type11_%d_%02x" % (depth, desc)] = header(11, w, h, depth, desc) + rle_data(depth, w * h)
    for entry_size, index_depth, first in [(24, 8, 0), (16, 8, 0), (15, 16, 3), (32, 8, 1)]:
        entries = 7
        cmap = raw_data(entry_size, entries)
        indices = b"".join(struct.pack("<H" if index_depth == 16 else "<B", (i * 3) % 10)
                           for i in range(w * h))
        seeds["type1_%d_%d_%d" % (entry_size, index_depth, first)] = (
            header(1, w, h, index_depth, 8 if entry_size == 32 else 0,
                   cmap=(first, entries, entry_size)) + cmap + indices)
        seeds["type9_%d_%d_%d" % (entry_size, index_depth, first)] = (
            header(9, w, h, index_depth, 0x20, cmap=(first, entries, entry_size)) + cmap +
            bytes([128 + 4]) + indices[:index_depth // 8] + bytes([9]) + indices[:10 * index_depth // 8])
    seeds["id_and_footer"] = (header(2, 2, 2, 32, 8, id_bytes=b"written with vexelkit") +
                              raw_data(32, 4) + b"\0" * 8 + b"trailing bytes after the image")
    seeds["truncated"] = header(10, 4, 4, 24, 0) + rle_data(24, 16)[:11]
    for name, data in seeds.items():
        with open(os.path.join(out_dir, name + ".tga"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
