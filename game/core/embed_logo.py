#!/usr/bin/env python3
"""Builds the program's bitmaps 126 and 127 from the data build's logo pictures and writes them
as a C++ source. 126 is the 24-bit BMP as made; 127 is the opacity as an 8-bit BMP with a grey
palette (red = opacity). Without pictures the source holds no bitmaps."""
import struct
import sys


def bmp8(width, height, grey):
    stride = (width + 3) & ~3
    palette = b''.join(bytes((i, i, i, 0)) for i in range(256))
    rows = b''
    for y in range(height - 1, -1, -1):  # bottom-up
        rows += grey[y * width:(y + 1) * width] + b'\0' * (stride - width)
    offset = 14 + 40 + len(palette)
    header = b'BM' + struct.pack('<IHHI', offset + len(rows), 0, 0, offset)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    return header + info + palette + rows


def read_pgm(path):
    data = open(path, 'rb').read()
    parts = data.split(maxsplit=4)
    if parts[0] != b'P5' or int(parts[3]) != 255:
        raise SystemExit('not an 8-bit PGM: ' + path)
    return int(parts[1]), int(parts[2]), parts[4]


def array(name, data):
    body = ','.join(str(b) for b in data)
    return 'const uint8_t %s[] = {%s};\n' % (name, body)


def main(out, colours=None, alpha=None):
    src = ['#include "game/core/LogoResources.h"\n', 'namespace kivo::game {\nnamespace {\n']
    have = colours is not None
    if have:
        width, height, grey = read_pgm(alpha)
        src.append(array('k126', open(colours, 'rb').read()))
        src.append(array('k127', bmp8(width, height, grey[:width * height])))
    src.append('}  // namespace\n\nBitmapResource FindBitmapResource(int id) {\n')
    if have:
        src.append('    if (id == 126) return {k126, sizeof k126};\n')
        src.append('    if (id == 127) return {k127, sizeof k127};\n')
    else:
        src.append('    (void)id;\n')
    src.append('    return {};\n}\n\n}  // namespace kivo::game\n')
    open(out, 'w').write(''.join(src))


if __name__ == '__main__':
    main(*sys.argv[1:])
