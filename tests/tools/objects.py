#!/usr/bin/env python3
"""Reads the demo primitives, scroll bars and button sets with an independent parser: every
record is whole and the file ends where its last record does, every picture a scroll bar or a
button set names is a member of the same archive with a tag the 2D library loads, button state
images follow the naming of focus (f), locked (l) and disabled (b) images, and keyframes ascend.

usage: objects.py BIN_DIR"""

import os
import struct
import sys

from ipf_archive import make_file_id, read_index, read_member, unpack_z0

failures = []
LOADABLE = {b"T32 ", b"T8aB", b"4444", b"T4aB", b"1555", b"T1aB", b"TBM ", b"TBMB", b"TAN ", b"TANB",
            b"PRM ", b"PRMB", b"SBOA", b"RAT "}


def check(condition, message):
    if not condition:
        failures.append(message)


class Archive:
    def __init__(self, path):
        self.path = path
        self.entries = {e.id: e for e in read_index(path)}

    def member(self, name: bytes):
        entry = self.entries.get(make_file_id(name))
        if entry is None:
            return None
        data = read_member(self.path, entry)
        return unpack_z0(data)[0] if data[:2] == b"Z0" else data


def state_name(name: bytes, letter: bytes) -> bytes:
    dot = name.rfind(b".")
    return name[:dot] + letter + name[dot:]


def check_primitive(name, data):
    long_form = data[:4] == b"PRMB"
    flags, priority, colour, kind, count = struct.unpack_from("<IIIII", data, 4)
    header = 44 if long_form else 40
    check(len(data) == header + 8 * count, f"{name}: {count} vertices do not fill the file")
    check(1 <= kind <= 6 and count > 0, f"{name}: primitive type {kind} with {count} vertices")


def check_scroll_bar(archive, name, data):
    at = 32
    parts = []
    for _ in range(4):
        (length,) = struct.unpack_from("<I", data, at)
        parts.append(data[at + 4:at + 4 + length])
        at += 4 + length
    check(at == len(data), f"{name}: the four names end the file")
    for part in parts:
        picture = archive.member(part)
        check(picture is not None and picture[:4] in LOADABLE, f"{name}: part {part!r} is not a loadable member")
    for spin in parts[1:3]:
        check(archive.member(state_name(spin, b"f")) is not None, f"{name}: spin {spin!r} has no focus image")


def check_button_set(archive, name, data):
    rate, = struct.unpack_from("<H", data, 4)
    wait, last = struct.unpack_from("<HH", data, 12)
    (count,) = struct.unpack_from("<I", data, 20)
    check(rate > 0 and wait <= last, f"{name}: frame rate {rate}, wait {wait}, last frame {last}")
    elements = []
    for i in range(count):
        at = 24 + 56 * i
        file_name = data[at:at + 32].split(b"\0")[0]
        layer, _, flags, button, _, _ = struct.unpack_from("<iIIiii", data, at + 32)
        check(layer == -1 or 0 <= layer < i, f"{name}: element {i} joins layer {layer}")
        element = archive.member(file_name)
        check(element is not None and element[:4] in LOADABLE, f"{name}: element {file_name!r} is not a loadable member")
        if button != -1:
            check(element is not None and element[:4] not in (b"RAT ", b"SBOA"), f"{name}: button {button} is no picture")
        elements.append((file_name, button))
    at = 24 + 56 * count
    seen = set()
    for _ in range(count):
        index, keys = struct.unpack_from("<II", data, at)
        at += 8
        frames = [struct.unpack_from("<i", data, at + 40 * k)[0] for k in range(keys)]
        check(frames == sorted(set(frames)), f"{name}: keyframes of element {index} do not ascend")
        check(index < count and index not in seen, f"{name}: track of element {index}")
        seen.add(index)
        at += 40 * keys
    check(at == len(data), f"{name}: the tracks end the file")
    return elements


def main():
    archive = Archive(os.path.join(sys.argv[1], "dat", "zudat001.pak"))
    for name in (b"gauge.prm", b"marker.prm"):
        data = archive.member(name)
        check(data is not None, f"{name!r} missing")
        if data:
            check_primitive(name, data)
    data = archive.member(b"list.sba")
    check(data is not None and data[:4] == b"SBOA", "list.sba missing")
    if data:
        check_scroll_bar(archive, "list.sba", data)
    buttons = {}
    for name in (b"menu.rat", b"badge.rat"):
        data = archive.member(name)
        check(data is not None and data[:4] == b"RAT ", f"{name!r} missing")
        if data:
            for file_name, button in check_button_set(archive, name, data):
                if button != -1:
                    buttons[file_name] = button
    check(len(buttons) >= 2, "the menu has buttons")
    start = archive.member(b"btn_start.tpc") and [archive.member(state_name(b"btn_start.tpc", c)) for c in (b"f", b"l", b"b")]
    check(start and all(image is not None for image in start), "btn_start.tpc has all three state images")

    for failure in failures:
        print("FAIL:", failure)
    print(f"primitives, scroll bar and button sets checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
