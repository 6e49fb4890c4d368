#!/usr/bin/env python3
"""Reads a system data file on its own: the "Z0" container (big-endian plain size and CRC-32,
raw deflate), then the magic and the game-state body. Prints one line per field group; exits 1
on any mismatch."""
import struct
import sys
import zlib


def main(path):
    raw = open(path, 'rb').read()
    if raw[:2] != b'Z0':
        sys.exit('no Z0 container')
    size, crc = struct.unpack('>II', raw[2:10])
    d = zlib.decompressobj(-15)
    plain = d.decompress(raw[10:])
    if len(plain) != size:
        sys.exit('size %d != %d' % (len(plain), size))
    if zlib.crc32(plain) & 0xFFFFFFFF != crc:
        sys.exit('crc mismatch')
    magic = plain[:4]
    if magic not in (b'GBS0', b'ZuS0'):
        sys.exit('bad magic')
    pos = 12  # magic, body tag, settings tag

    def u32():
        nonlocal pos
        v, = struct.unpack_from('<I', plain, pos)
        pos += 4
        return v

    def pairs():
        n = u32()
        out = [struct.unpack_from('<II', plain, pos + 8 * i) for i in range(n)]
        advance(8 * n)
        return out

    def advance(n):
        nonlocal pos
        pos += n

    settings = pairs()
    variables = pairs()
    flags = [u32() for _ in range(u32())]
    records = []
    for _ in range(u32()):
        lists = []
        for _ in range(2):
            n = u32()
            lists.append([struct.unpack_from('<QhhI', plain, pos + 16 * i) for i in range(n)])
            advance(16 * n)
        records.append(lists)
    if pos != len(plain):
        sys.exit('trailing bytes')
    print('magic', magic.decode())
    print('tags', plain[4:12].decode())
    print('settings', len(settings), ' '.join('%08x=%d' % s for s in settings if s[1]))
    print('variables', ' '.join('%08x=%d' % v for v in variables))
    print('flags', ' '.join('%08x' % f for f in flags))
    print('records', ' '.join('%d/%d' % (len(r[0]), len(r[1])) for r in records))


if __name__ == '__main__':
    main(sys.argv[1])
