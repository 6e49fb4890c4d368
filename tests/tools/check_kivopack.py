#!/usr/bin/env python3
"""kivopack's own rules: members sorted and split over parts by the size limit, colliding
identifiers refused, Japanese names hashed in the Japanese code page, table errors reported with
the library's texts, compiled tables in the 'IDXC' layout.

usage: check_kivopack.py KIVOPACK"""

import os
import struct
import subprocess
import sys
import tempfile

from ipf_archive import make_file_id, read_index, read_listing, read_member

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def main():
    kivopack = sys.argv[1]
    with tempfile.TemporaryDirectory() as temp:
        for i in range(3):
            write(os.path.join(temp, f"m{i}.bin"), bytes([i]) * 60)
        names = ["first.bin", "second.bin", "データ.bin"]
        manifest = "[Archive]\nName = split\nPartLimit = 100\n" + "".join(
            f'[{name}]\nSource = "m{i}.bin"\n' for i, name in enumerate(names))
        write(os.path.join(temp, "split.kpk"), manifest)
        result = subprocess.run([kivopack, "build", os.path.join(temp, "split.kpk"), "-o", os.path.join(temp, "out")],
                                capture_output=True)
        check(result.returncode == 0, f"build: {result.stderr!r}")
        archive = os.path.join(temp, "out", "split.pak")
        entries = read_index(archive)
        listing = read_listing(archive + ".lst")
        check([e.part for e in entries] == [0, 1, 2], f"one 60-byte member per 100-byte part: {[e.part for e in entries]}")
        check([e.id for e in entries] == sorted(e.id for e in entries), "members sorted by ID")
        by_name = {listing[e.id][4]: read_member(archive, e) for e in entries}
        for i, name in enumerate(names):
            encoded = name.encode("cp932")
            check(by_name.get(encoded) == bytes([i]) * 60, f"{name}: stored under its code-page name")
            check(make_file_id(encoded) in listing, f"{name}: hashed in the code page")

        write(os.path.join(temp, "clash.kpk"), '[Archive]\nName = clash\n[Abc.bin]\nSource = "m0.bin"\n'
                                               '[abc.BIN]\nSource = "m1.bin"\n')
        result = subprocess.run([kivopack, "build", os.path.join(temp, "clash.kpk"), "-o", os.path.join(temp, "out")],
                                capture_output=True)
        check(result.returncode != 0 and b"same identifier" in result.stderr, "colliding identifiers refused")
        check(not os.path.exists(os.path.join(temp, "out", "clash.pak")), "nothing written for a refused archive")

        bad = "[表]\nKey=1\n[表]\n"
        write(os.path.join(temp, "bad.txt"), bad)
        write(os.path.join(temp, "bad932.txt"), bad.encode("cp932"))
        detail = "セクション名の重複。"
        result = subprocess.run([kivopack, "compile", os.path.join(temp, "bad.txt"), os.path.join(temp, "o")],
                                capture_output=True)
        check(result.returncode != 0 and detail.encode("utf-8") in result.stderr, "compile reports in UTF-8")
        result = subprocess.run([kivopack, "compile", os.path.join(temp, "bad932.txt"), os.path.join(temp, "o"),
                                 "--cp932"], capture_output=True)
        expected = ("FundaraImpl::IndexAnalyzer::EnterSection - 不正なテーブル記述。\r\n" + detail +
                    "\r\n'[表]'").encode("cp932")
        check(result.returncode != 0 and expected in result.stderr, "compile --cp932 reports the library's bytes")

        write(os.path.join(temp, "good.txt"), "[表]\nKey=値\n#1=one\n")
        out = os.path.join(temp, "good.idx")
        check(subprocess.run([kivopack, "compile", os.path.join(temp, "good.txt"), out]).returncode == 0, "compile")
        data = open(out, "rb").read()
        sections, = struct.unpack_from("<I", data, 4)
        keys, = struct.unpack_from("<I", data, 8 + 16 * sections)
        pool, = struct.unpack_from("<I", data, 12 + 16 * sections + 12 * keys)
        check(data[:4] == b"IDXC" and sections == 1 and keys == 2, "IDXC with one section of two keys")
        check(len(data) == 16 + 16 * sections + 12 * keys + pool, "the pool ends the file")
        check("値".encode("cp932") + b"\0" in data, "values kept in the code page")

    for failure in failures:
        print("FAIL:", failure)
    print(f"kivopack checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
