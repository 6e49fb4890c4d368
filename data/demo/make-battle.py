#!/usr/bin/env python3
"""The demo battle: stage mp01_0_1.tbl (a 16 km field, one minute; two fighters against a ship and
a fighter, every unit on standby, the sides farther apart than their weapons reach) with the
battle's own tables, written as loose files under <bin>/dat/slg/ where the base table's [SLG]
keys name them. Texts are written as Shift-JIS bytes."""
import os
import sys

STANDBY = '待機'


def q(text):
    return '"%s"' % text


class Table:
    def __init__(self):
        self.sections = []

    def section(self, name, rows):
        self.sections.append((name, rows))

    def write(self, path):
        lines = []
        for name, rows in self.sections:
            lines.append('[%s]' % name)
            lines.extend('%s = %s' % (k, v) for k, v in rows)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(('\r\n'.join(lines) + '\r\n').encode('shift_jis'))


def rows(pairs):
    return [('#%d' % k, v) for k, v in pairs]


def d(folder):
    # A folder ending in a backslash stays unquoted: inside quotes it would escape the quote.
    return folder


def hud_layout(depth):
    t = Table()
    t.section('Paths', rows([(10, d('dat\\slg\\sp\\')), (13, d('dat\\slg\\sp\\')),
                             (16, d('dat\\slg\\unit\\')), (17, d('dat\\slg\\unit\\')),
                             (18, d('dat\\slg\\unit\\')), (19, d('dat\\slg\\unit\\')),
                             (20, d('dat\\slg\\unit\\')), (21, d('dat\\slg\\pilot\\')),
                             (22, d('dat\\slg\\stage%d\\' % depth)),
                             (23, d('dat\\slg\\unit\\')), (24, d('dat\\bgm\\')),
                             (25, d('dat\\slg\\stage%d\\' % depth))]))
    for name in ('Radar', 'Console', 'MachineInfo', 'MapInfo', 'ShortCut', 'RMenu', 'Cursor',
                 'UnitStatus', 'TimeFont'):
        t.section(name, rows([(1, d('dat\\slg\\hud\\'))]))
    t.section('SLGTexture', rows([(1, d('dat\\slg\\hud\\')), (12, '0')]))
    for name in ('Message', 'BossMarker', 'Font', 'Indicator'):
        t.section(name, rows([(1, d('dat\\slg\\hud\\'))]))
    return t


def unit_entry(r, unit_id, type_code, pilot, x, z):
    # Rotation rows, then the position: the ships face each other across the field.
    placement = '1,0,0,0,0,1,0,0,0,0,1,0,%d,0,%d,1' % (x, z)
    return rows([(r, q(unit_id)), (r + 1, q(type_code)), (r + 2, q(pilot)),
                 (r + 5, q(placement)), (r + 6, q('0,0')), (r + 10, 'NO'),
                 (r + 11, STANDBY), (r + 14, q('1,1,1,1,1,1,1,1,0')), (r + 16, 'NO'),
                 (r + 18, q('msg_demo.tbl'))])


def stage(depth):
    t = Table()
    t.section('SCENE', rows([(1, q('NULL')), (960, q('45,10,100000')),
                             (961, q('45,10,200000'))]))
    t.section('STAGE', rows(
        [(1, q('mp01')), (2, '16'), (3, '16'), (4, q('mp01')), (5, '2'), (6, '2'), (7, '0'),
         (8, '0'), (9, '0'), (20, '1'), (21, '2')]
        + [(r, q('pilot.tbl')) for r in (50, 51, 52, 53, 54)]
        + [(r, q('units_ef.tbl' if r == 61 else 'units.tbl')) for r in (60, 61, 62, 63, 64)]
        + [(70, q('weapons.tbl')), (80, q('NULL')), (81, q('NULL')), (82, q('NULL')),
           (84, q('NULL')), (85, q('NULL')), (86, q('NULL')), (87, q('NULL')), (77, q('NULL')),
           (78, q('NULL')), (79, q('NULL')), (93, q('NULL')), (100, q('0.0')),
           (109, q('0.0')), (110, q('1.0')), (200, 'YES'), (220, 'YES'), (221, 'NO')]))
    # The sides start 12 km apart; no weapon of the set reaches beyond 3 km.
    t.section('AW_UNIT', unit_entry(100, 'MU1001', '0x1000', '0x01', -400, -6000)
              + unit_entry(120, 'MU1002', '0x1000', '0x02', 400, -6000))
    t.section('EF_UNIT', unit_entry(100, 'MU2001', '0x2000', '0x11', 0, 6000)
              + unit_entry(120, 'MU2002', '0x1000', '0x12', 600, 6000))
    for name in ('MF_UNIT', 'LF_UNIT', 'MO_UNIT'):
        t.section(name, [])
    return t


def unit_definition(code, name, hit_points, side):
    pictures = [(r, q('icon.tga')) for r in list(range(140, 147)) + [150, 152, 160, 162, 164,
                                                                      166, 168, 172, 174]]
    return rows([(1, q(code)), (2, q(name)), (3, q(side)), (4, q('0x0001')), (5, q(name)),
                 (10, str(hit_points)), (15, q('80,160,255')), (42, 'NO'), (132, q('1.0')),
                 (133, q('1.0')), (180, q('B')), (290, '1'), (300, q('gun')), (308, q('0x0100')),
                 (309, '0')] + pictures)


def main(out):
    slg = os.path.join(out, 'dat', 'slg')
    for depth in (32, 16):
        hud_layout(depth).write(os.path.join(slg, 'files%d.tbl' % depth))
        stage(depth).write(os.path.join(slg, 'stage%d' % depth, 'mp01_0_1.tbl'))
    effects = Table()
    effects.section('EFFECT_Symbol2Number', [('EF_HIT', '1'), ('EF_BLAST', '2')])
    effects.write(os.path.join(slg, 'ef_co.tbl'))
    sounds = Table()
    sounds.section('SE_Symbol2Number', [('SE_SHOT', '1'), ('SE_HIT', '2')])
    sounds.write(os.path.join(slg, 'se_co.tbl'))
    params = Table()
    params.section('PARAMS', rows([(100, '3000'), (101, '100'), (5000, '2'), (5001, q('Demo'))]))
    params.section('DefaultSimKeys', [('XAP', '0x27'), ('XAM', '0x25'), ('FIRES', '0x20'),
                                      ('PLOT', '0x50')])
    params.write(os.path.join(slg, 'spaparam.tbl'))
    # Each side reads its own definitions (stage rows 60 and 61): the side code of row 3 makes
    # the player's units friendly (0x11) and the others hostile (0x01).
    for file_name, side in (('units.tbl', '0x11'), ('units_ef.tbl', '0x01')):
        units = Table()
        units.section('0x1000', unit_definition('0x1000', 'Fighter', 300, side))
        units.section('0x2000', unit_definition('0x2000', 'Ship', 3000, side))
        units.write(os.path.join(slg, 'unit', file_name))
    weapons = Table()
    weapons.section('0x0100', rows([(1, q('0x0100')), (2, q('Gun')), (3, q('Gun')),
                                    (4, q('gun.x')), (5, q('gun.x')), (6, q('gun.x')),
                                    (13, q('1.0')), (15, q('1.0')),
                                    (38, q('0.1')), (39, q('0.1')), (50, q('EF_HIT')),
                                    (51, 'NO'), (52, q('EF_BLAST')), (24, q('255,255,128')),
                                    (11, '3000'), (100, q('0x11')), (199, '0')]))
    weapons.write(os.path.join(slg, 'unit', 'weapons.tbl'))
    pilots = Table()
    for code, name in (('0x01', 'Aoi'), ('0x02', 'Ren'), ('0x11', 'Kai'), ('0x12', 'Mio')):
        pilot_rows = [(1, q(code)), (2, q(name)), (24, q('face.tga')), (34, q('face.tga')),
                      (492, q('face.tga')), (499, '0')]
        pilot_rows += [(100 + i, '1') for i in range(25)]
        pilot_rows += [(2000 + 2 * i, q('msg.tga')) for i in range(40)]
        pilots.section(code, rows(pilot_rows))
    pilots.write(os.path.join(slg, 'pilot', 'pilot.tbl'))
    messages = Table()
    messages.section('Name', rows([(0, q('Demo'))]))
    messages.section('MESSAGE201', rows([(1, '1'), (2, '100'), (3, '1'),
                                         (10, q('1,0,0,1000,0')), (11, q(':Ready'))]))
    messages.write(os.path.join(slg, 'pilot', 'msg_demo.tbl'))


if __name__ == '__main__':
    main(sys.argv[1])
