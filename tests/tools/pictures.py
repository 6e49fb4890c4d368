#!/usr/bin/env python3
"""Decodes every picture, image and animation frame of the demo archives with an independent
reader into a PNG (Pillow) and has ImageMagick's compare check it against the PNG it was made
from: exactly for 24- and 32-bit pixels; for 16-bit pixels against the source quantised to the
pixel kind, after checking here that no channel strays beyond the kind's quantisation step.

usage: pictures.py BIN_DIR DEMO_SOURCE_DIR DEMO_WORK_DIR"""

import os
import re
import struct
import subprocess
import sys
import tempfile

from PIL import Image

from ipf_archive import make_file_id, read_index, read_member, unpack_z0

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def words(data, offset, count):
    return struct.unpack_from(f"<{count}I", data, offset)


def decode_pixel(kind, raw):
    """RGBA of one stored pixel."""
    if kind == "8888":
        b, g, r, a = raw
        return (r, g, b, a)
    if kind == "888":
        b, g, r = raw
        return (r, g, b, 255)
    (v,) = struct.unpack("<H", raw)
    if kind == "4444":
        return (((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17, (v >> 12) * 17)
    if kind == "1555":
        return (((v >> 10) & 31) * 255 // 31, ((v >> 5) & 31) * 255 // 31, (v & 31) * 255 // 31,
                255 if v & 0x8000 else 0)
    if kind == "565":
        return ((v >> 11) * 255 // 31, ((v >> 5) & 63) * 255 // 63, (v & 31) * 255 // 31, 255)
    raise ValueError(f"unknown pixel kind {kind}")


def quantise(kind, rgba):
    r, g, b, a = rgba
    if kind == "4444":
        return tuple((c >> 4) * 17 for c in rgba)
    if kind == "1555":
        return ((r >> 3) * 255 // 31, (g >> 3) * 255 // 31, (b >> 3) * 255 // 31, 255 if a >= 128 else 0)
    if kind == "565":
        return ((r >> 3) * 255 // 31, (g >> 2) * 255 // 63, (b >> 3) * 255 // 31, 255)
    return rgba


PICTURE_TAGS = {b"T32 ": ("8888", 32), b"T8aB": ("8888", 36), b"4444": ("4444", 32),
                b"T4aB": ("4444", 36), b"1555": ("1555", 32), b"T1aB": ("1555", 36)}
STEP = {"4444": 15, "1555": 8, "565": 8}  # largest colour error of each quantisation


def decode_pieces(data, table_at, count, width, height, kind, bytes_per_pixel):
    image = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    pixels = image.load()
    for offset in words(data, table_at, count):
        x0, y0, w, h = words(data, offset, 4)
        row_bytes = (w * bytes_per_pixel + 3) & ~3
        at = offset + 16
        for y in range(h):
            for x in range(w):
                p = at + y * row_bytes + x * bytes_per_pixel
                pixels[x0 + x, y0 + y] = decode_pixel(kind, data[p:p + bytes_per_pixel])
    return image


def decode_picture(data):
    kind, header_size = PICTURE_TAGS[data[:4]]
    width, height, count = words(data, 20, 3)
    return decode_pieces(data, header_size, count, width, height, kind, 4 if kind == "8888" else 2), kind


def decode_image(data):
    width, height, count, bits = words(data, 20, 4)
    header_size = 44 if data[:4] == b"TBMB" else 40
    kind = "565" if bits == 16 else "888"
    return decode_pieces(data, header_size, count, width, height, kind, 2 if bits == 16 else 3).convert("RGB"), kind


def decode_animation(data):
    sequences, pictures = words(data, 8, 2)
    header_size = 44 if data[:4] == b"TANB" else 40
    offsets = list(words(data, header_size + 4 * sequences, pictures)) + [len(data)]
    return [decode_picture(data[offsets[i]:offsets[i + 1]]) for i in range(pictures)]


def ae_difference(a, b):
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    try:
        return float(result.stderr.split()[0])
    except (ValueError, IndexError):
        return float("inf")


def compare_with_source(decoded, kind, source_png, temp, label):
    source = Image.open(source_png)
    source = source.convert("RGB" if decoded.mode == "RGB" else "RGBA")
    decoded_path = os.path.join(temp, "decoded.png")
    decoded.save(decoded_path)
    if kind in STEP:
        expected = Image.new(source.mode, source.size)
        expected.putdata([quantise(kind, p if len(p) == 4 else p + (255,))[:len(p)] for p in source.getdata()])
        worst = max(abs(x - y) for p, q in zip(decoded.getdata(), source.getdata())
                    for x, y in zip(p[:3], q[:3]))
        check(worst <= STEP[kind], f"{label}: colour error {worst} beyond the quantisation step")
        reference = os.path.join(temp, "expected.png")
        expected.save(reference)
    else:
        reference = source_png
    check(decoded.size == source.size, f"{label}: size {decoded.size} instead of {source.size}")
    differing = ae_difference(decoded_path, reference)
    check(differing == 0, f"{label}: {differing} pixels differ")


def read_sections(path):
    """Sections of a manifest or description: {name: {key: value}} (only what the demo uses)."""
    sections, current = {}, None
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        header = re.match(r"\[(.*)\]", line)
        if header:
            current = sections.setdefault(header.group(1), {})
            continue
        pair = re.match(r'(#?[\w.]+)\s*=\s*"?([^";]*)"?', line)
        if pair and current is not None:
            current[pair.group(1)] = pair.group(2).strip()
    return sections


def main():
    bin_dir, source_dir, work_dir = sys.argv[1:4]
    checked = 0
    with tempfile.TemporaryDirectory() as temp:
        for manifest in ("zudat000.kpk", "zudat001.kpk"):
            sections = read_sections(os.path.join(source_dir, manifest))
            archive = os.path.join(bin_dir, "dat", sections["Archive"]["Name"] + ".pak")
            entries = {e.id: e for e in read_index(archive)}
            for member, keys in sections.items():
                kind = keys.get("Kind")
                if kind not in ("picture", "image", "animation"):
                    continue
                data = read_member(archive, entries[make_file_id(member.encode("cp932"))])
                if keys.get("Pack"):
                    data, _ = unpack_z0(data)
                if kind == "animation":
                    description = read_sections(os.path.join(source_dir, keys["Source"]))
                    frames = decode_animation(data)
                    check(len(frames) == len(description["Pictures"]), f"{member}: frame count")
                    for i, (image, pixel_kind) in enumerate(frames):
                        png = os.path.join(work_dir, description["Pictures"][f"#{i}"])
                        compare_with_source(image, pixel_kind, png, temp, f"{member} frame {i}")
                        checked += 1
                    continue
                image, pixel_kind = decode_picture(data) if kind == "picture" else decode_image(data)
                compare_with_source(image, pixel_kind, os.path.join(work_dir, keys["Source"]), temp, member)
                checked += 1
    check(checked >= 15, f"only {checked} pictures found")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{checked} pictures decoded, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
