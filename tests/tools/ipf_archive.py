"""An independent reader of the game family's packed archives, "Z0" containers, picture files
and scrambled movie heads, written from the file layouts alone (no code shared with the C++
reader), for checking what the tools write."""

import struct
import zlib


def make_str_id(text: bytes) -> int:
    """Low 24 bits: ((h << 8) + c) mod 0xFFF9D7 over the bytes as signed values; high 8 bits:
    the low byte of their sum."""
    h = 0
    total = 0
    for b in text:
        c = (b - 256 if b >= 128 else b) & 0xFFFFFFFF
        total = (total + c) & 0xFFFFFFFF
        h = (((h << 8) + c) & 0xFFFFFFFF) % 0xFFF9D7
    return ((total << 24) & 0xFFFFFFFF) | h if text else 0


def _is_lead(b: int) -> bool:
    return 0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC


def make_file_id(path: bytes) -> int:
    """make_str_id of the lower-cased file-name part; double-byte characters are skipped over."""
    if not path:
        return 0
    start = 0
    i = 0
    while i < len(path):
        b = path[i]
        if b in b"\\/:" and i + 1 < len(path) and path[i + 1] not in b"\\/":
            start = i + 1
        i += 2 if _is_lead(b) and i + 1 < len(path) else 1
    name = bytearray(path[start:])
    i = 0
    while i < len(name):
        if _is_lead(name[i]) and i + 1 < len(name):
            i += 2
            continue
        if 0x41 <= name[i] <= 0x5A:
            name[i] += 0x20
        i += 1
    return make_str_id(bytes(name))


class Entry:
    def __init__(self, file_id, location, size):
        self.id = file_id
        self.part = location >> 28
        self.offset = location & 0x0FFFFFFF
        self.size = size


def read_index(index_path: str):
    data = open(index_path, "rb").read()
    if data[:4] != b"IPF ":
        raise ValueError(f"{index_path}: no IPF tag")
    (count,) = struct.unpack_from("<I", data, 4)
    if len(data) < 8 + 12 * count:
        raise ValueError(f"{index_path}: index shorter than its count")
    return [Entry(*struct.unpack_from("<III", data, 8 + 12 * i)) for i in range(count)]


def part_path(index_path: str, part: int) -> str:
    slash = index_path.rfind("/")
    dot = index_path.rfind(".")
    stem = index_path[:dot] if dot > slash else index_path
    return f"{stem}.p{part:02d}"


def read_member(index_path: str, entry: Entry) -> bytes:
    with open(part_path(index_path, entry.part), "rb") as f:
        f.seek(entry.offset)
        data = f.read(entry.size)
    if len(data) != entry.size:
        raise ValueError("member runs past the end of its part")
    return data


def unpack_z0(data: bytes):
    """Returns (plain bytes, trailer kind: 'adler' or 'file'). Raises ValueError when the
    container is not whole or its size or CRC-32 does not match."""
    if data[:2] != b"Z0" or len(data) < 10:
        raise ValueError("not a Z0 container")
    size, crc = struct.unpack_from(">II", data, 2)
    inflater = zlib.decompressobj(-15)
    plain = inflater.decompress(data[10:])
    if not inflater.eof:
        raise ValueError("deflate stream does not end")
    if len(plain) != size:
        raise ValueError(f"plain size {len(plain)} differs from the stored {size}")
    if zlib.crc32(plain) != crc:
        raise ValueError("CRC-32 differs")
    trailer = inflater.unused_data
    if trailer == struct.pack(">I", zlib.adler32(plain)):
        return plain, "adler"
    if trailer == struct.pack("<II", crc, size & 0xFFFFFFFF):
        return plain, "file"
    raise ValueError(f"unknown trailer {trailer.hex()}")


def make_z0_file_form(plain: bytes, level: int = 6) -> bytes:
    """A container as the file writer lays it out: header, raw deflate, little-endian CRC and size."""
    packer = zlib.compressobj(level, zlib.DEFLATED, -15, 8)
    body = packer.compress(plain) + packer.flush()
    crc = zlib.crc32(plain)
    return b"Z0" + struct.pack(">II", len(plain), crc) + body + struct.pack("<II", crc, len(plain))


class MT19937:
    def __init__(self, seed: int):
        self.mt = [0] * 624
        self.index = 624
        self.mt[0] = seed & 0xFFFFFFFF
        for i in range(1, 624):
            self.mt[i] = (1812433253 * (self.mt[i - 1] ^ (self.mt[i - 1] >> 30)) + i) & 0xFFFFFFFF

    def next(self) -> int:
        if self.index >= 624:
            for i in range(624):
                y = (self.mt[i] & 0x80000000) | (self.mt[(i + 1) % 624] & 0x7FFFFFFF)
                self.mt[i] = self.mt[(i + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            self.index = 0
        y = self.mt[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y & 0xFFFFFFFF


def apply_movie_keystream(file_id: int, data: bytes, multiplier: int, increment: int) -> bytes:
    step = lambda v: (v * multiplier + increment) & 0xFFFFFFFF
    out = bytearray(data)
    n = min(len(out), 65536)
    generator = MT19937(step(file_id))
    chain = generator.next()
    for at in range(0, n, 4):
        for b in range(min(4, n - at)):
            out[at + b] ^= (chain >> (8 * b)) & 0xFF
        chain = step(chain) if chain & 1 else generator.next()
    return bytes(out)


def read_listing(listing_path: str):
    """{id: (part, offset, size, 'Z0'|'plain', name bytes)}"""
    result = {}
    for line in open(listing_path, "rb").read().split(b"\n"):
        if not line:
            continue
        fields = line.split(b" ", 5)
        result[int(fields[0], 16)] = (int(fields[1]), int(fields[2]), int(fields[3]), fields[4].decode(), fields[5])
    return result


if __name__ == "__main__":
    # Lists an archive as the listing beside it does, from the index and part files alone (names
    # come from the listing when it is there).
    import os
    import sys

    for archive in sys.argv[1:]:
        names = read_listing(archive + ".lst") if os.path.exists(archive + ".lst") else {}
        for e in read_index(archive):
            kind = "Z0" if read_member(archive, e)[:2] == b"Z0" else "plain"
            name = names[e.id][4].decode("cp932") if e.id in names else "?"
            print(f"{e.id:08X} {e.part} {e.offset} {e.size} {kind} {name}")
