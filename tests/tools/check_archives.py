#!/usr/bin/env python3
"""Reads every demo archive with the independent reader: the index is ascending and agrees with
the listing, every listed name hashes to its ID, every Z0 member inflates to its stored size and
CRC, kivopack get returns the unpacked input (and --raw the stored bytes), packed-as-is members
equal their sources, and a container laid out here is unpacked by the library.

usage: check_archives.py BIN_DIR DEMO_WORK_DIR"""

import glob
import os
import subprocess
import sys
import tempfile

from ipf_archive import (make_file_id, make_str_id, make_z0_file_form, read_index, read_listing,
                         read_member, unpack_z0)

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def main():
    bin_dir, work_dir = sys.argv[1], sys.argv[2]
    kivopack = os.path.join(bin_dir, "kivopack")
    # The hash vectors, recomputed independently.
    check(make_str_id(b"abc") == 0x26616263, "MakeStrID abc")
    check(make_str_id(b"a") == 0x61000061, "MakeStrID a")
    check(make_str_id(b"ABC") == 0xC6414243, "MakeStrID ABC")
    check(make_str_id(b"\xE3\x81\x82") == 0xE6087313, "MakeStrID of three high bytes")
    for path in (b"C:\\Data\\ABC", b"abc", b"sub/Abc"):
        check(make_file_id(path) == 0x26616263, f"MakeFileID {path}")

    archives = sorted(glob.glob(os.path.join(bin_dir, "dat", "*.pak")))
    check(len(archives) >= 3, "the demo archives exist")
    kinds = set()
    with tempfile.TemporaryDirectory() as temp:
        for archive in archives:
            name = os.path.basename(archive)
            entries = read_index(archive)
            listing = read_listing(archive + ".lst")
            check([e.id for e in entries] == sorted(e.id for e in entries), f"{name}: index ascending")
            check(len(set(e.id for e in entries)) == len(entries), f"{name}: no repeated IDs")
            check(len(listing) == len(entries), f"{name}: listing covers the index")
            listed = subprocess.run([kivopack, "list", archive], capture_output=True, check=True).stdout
            check(listed == open(archive + ".lst", "rb").read(), f"{name}: kivopack list equals the listing")
            # Every member through kivopack get, plain and --raw, one start of it per archive.
            members = []
            for e in entries:
                part, offset, size, kind, member = listing[e.id]
                where = f"{name}+{member.decode('cp932')}"
                check(make_file_id(member) == e.id, f"{where}: the name hashes to its ID")
                check((part, offset, size) == (e.part, e.offset, e.size), f"{where}: listing agrees")
                stored = read_member(archive, e)
                plain = stored
                if kind == "Z0":
                    try:
                        plain, trailer = unpack_z0(stored)
                        kinds.add(trailer)
                    except ValueError as error:
                        check(False, f"{where}: {error}")
                else:
                    check(stored[:2] != b"Z0", f"{where}: plain member that looks packed")
                members.append((member, where, plain, stored))
            for raw in (False, True):
                outs = [os.path.join(temp, f"member{i}{'.raw' if raw else ''}") for i in range(len(members))]
                for out in outs:  # nothing left from the archive before
                    if os.path.exists(out):
                        os.remove(out)
                command = [kivopack, "get"]
                for (member, _, _, _), out in zip(members, outs):
                    command += [f"{archive}+{member.decode('cp932')}", out]
                if raw:
                    command.append("--raw")
                result = subprocess.run(command, capture_output=True)
                check(result.returncode == 0, f"{name}: kivopack get{' --raw' if raw else ''} of every member: "
                      f"{result.stderr.decode(errors='replace')}")
                for (member, where, plain, stored), out in zip(members, outs):
                    got = open(out, "rb").read() if os.path.exists(out) else None
                    if raw:
                        check(got == stored, f"{where}: kivopack get --raw returns the stored member")
                    else:
                        check(got == plain, f"{where}: kivopack get returns the unpacked member")
            for member, where, plain, _ in members:
                source = os.path.join(work_dir, "sounds", member.decode("cp932"))
                if os.path.exists(source):
                    check(open(source, "rb").read() == plain, f"{where}: equals its packed input")
            # A missing member fails the run without costing the others theirs.
            if members:
                member = members[0][0].decode("cp932")
                missing, present = os.path.join(temp, "missing"), os.path.join(temp, "present")
                result = subprocess.run([kivopack, "get", f"{archive}+no such member", missing,
                                         f"{archive}+{member}", present], capture_output=True)
                check(result.returncode != 0, f"{name}: a missing member fails kivopack get")
                check(os.path.exists(present) and open(present, "rb").read() == members[0][2],
                      f"{name}: the member after a missing one is still written")
        check(kinds == {"adler", "file"}, f"containers of both writers are in the set (saw {sorted(kinds)})")

        # A container laid out here, loose and with a text that begins with 'Z'.
        payload = b"Z is the first byte of this plain text, " * 50
        loose = os.path.join(temp, "python.z0")
        open(loose, "wb").write(make_z0_file_form(payload))
        out = os.path.join(temp, "python.out")
        subprocess.run([kivopack, "get", loose, out], check=True)
        check(open(out, "rb").read() == payload, "the library unpacks a container written here")

    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(archives)} archives checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
