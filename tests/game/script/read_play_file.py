#!/usr/bin/env python3
"""Reads a play file on its own: the "Z0" container (big-endian plain size and CRC-32, raw
deflate), the "ZuP0" magic, the save time and the play body. Prints one line per field group;
exits 1 on anything malformed."""
import struct
import sys
import zlib


class Body:
    def __init__(self, data, pos):
        self.data, self.pos = data, pos

    def take(self, n):
        if self.pos + n > len(self.data):
            sys.exit('short body at %d' % self.pos)
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u32(self):
        return struct.unpack('<I', self.take(4))[0]

    def words(self, n):
        return list(struct.unpack('<%dI' % n, self.take(4 * n)))

    def string(self):
        return self.take(self.u32())


def main(path):
    raw = open(path, 'rb').read()
    if raw[:2] != b'Z0':
        sys.exit('no Z0 container')
    size, crc = struct.unpack('>II', raw[2:10])
    plain = zlib.decompressobj(-15).decompress(raw[10:])
    if len(plain) != size or zlib.crc32(plain) & 0xFFFFFFFF != crc:
        sys.exit('container size or crc mismatch')
    if plain[:4] != b'ZuP0':
        sys.exit('bad magic')
    b = Body(plain, 4 + 16)
    print('time', ' '.join(str(v) for v in struct.unpack('<8H', plain[4:20])))
    if b.u32() != 24:
        sys.exit('header size')
    print('header', ' '.join(str(v) for v in b.words(6)))
    text = b.string()
    elements = b.string()
    script = b.string()
    print('record', text.hex(), elements.hex(), script.hex())
    print('words', ' '.join('%08x' % v for v in b.words(b.u32())))
    n = b.u32()
    print('pairs', ' '.join('%08x=%d' % tuple(b.words(2)) for _ in range(n)))
    print('resume', ' '.join(str(v) for v in b.words(3)))
    if b.u32() != 8:
        sys.exit('block A size')
    print('state', ' '.join(str(v) for v in b.words(2)))
    if b.u32() != 92:
        sys.exit('block B size')
    print('params', sum(b.words(23)))
    count, record = b.u32(), b.u32()
    if record != 48:
        sys.exit('heroine record size')
    print('heroines', count, ' '.join(str(sum(b.words(12))) for _ in range(count)))
    n = b.u32()
    items = []
    for _ in range(n):
        t, v = b.string(), b.string()
        items.append('%s/%s/%d' % (t.hex(), v.hex(), b.u32()))
    print('queue', n, '|'.join(items))
    thumb = b.string()
    print('thumbnail', len(thumb), zlib.crc32(thumb) & 0xFFFFFFFF)
    if b.pos == len(plain):
        print('table none')
    else:
        print('table', sum(b.words(49)))
    if b.pos != len(plain):
        sys.exit('%d bytes left over' % (len(plain) - b.pos))


if __name__ == '__main__':
    main(sys.argv[1])
