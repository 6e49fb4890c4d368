#!/usr/bin/env python3
"""The demo battle: stage mp01_0_1.tbl (a 16 km field, one minute; two fighters against a ship and
a fighter, every unit on standby, the sides farther apart than their weapons reach) with the
battle's own tables, written as loose files under <bin>/dat/slg/ where the base table's [SLG]
keys name them. Texts are written as Shift-JIS bytes. The models come from demo3d_make (dat/3d/battle/);
this script adds the three collision meshes beside them and the battle's sound table with its
WAVEs."""
import math
import os
import struct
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
    # Models, meshes, effects, flare and debris live in the 3D folder (rows 13, 22, 25); the
    # stage's rows name them as "battle\\...", "effect\\...", "flare\\..." and "debris\\...".
    # Rows 16 .. 19 are not layout rows: unit definitions name their files from the data root.
    t.section('Paths', rows([(10, d('dat\\slg\\sp\\')), (13, d('dat\\3d\\')),
                             (16, d('dat\\slg\\unit\\')), (17, d('dat\\slg\\unit\\')),
                             (18, d('dat\\slg\\unit\\')), (19, d('dat\\slg\\unit\\')),
                             (20, d('dat\\slg\\unit\\')), (21, d('dat\\slg\\pilot\\')),
                             (22, d('dat\\3d\\')),
                             (23, d('dat\\slg\\unit\\')), (24, d('dat\\bgm\\')),
                             (25, d('dat\\3d\\'))]))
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
    # The field model with two lights, the layout with the sun's flare and one far rock, and one
    # scatter group of three rocks at the field's "rock01" .. "rock03".
    t.section('SCENE', rows(
        [(1, q('battle\\stage.scn')), (5, q('NULL')), (6, q('NULL')),
         (10, q('light_a')), (11, '255'), (12, '240'), (13, '220'), (14, '255'),
         (15, '255'), (16, '255'), (17, '255'), (18, '255'), (19, '60'), (20, '70'), (21, '90'),
         (22, '255'), (30, q('light_b')), (31, '40'), (32, '40'), (33, '60'), (34, '255'),
         (50, '1'), (51, q('battle\\layout.scn')), (55, q('flare\\sun.tbl')),
         (56, q('flare\\sun.tbl')), (57, q('flare\\sun.tbl')), (58, q('sun')),
         (60, q('bg_01')), (61, q('battle\\rock.scn')), (62, q('battle\\rock.scn')),
         (63, q('battle\\rock.scn')), (64, q('NULL')),
         (99, '1'), (100, q('rock')), (101, q('battle\\rock.scn')), (102, q('battle\\rock.scn')),
         (103, q('battle\\rock.scn')), (104, q('NULL')), (105, '3'), (106, '80'), (107, '120'),
         (108, '100'), (109, '100'),
         (960, q('45,10,100000')), (961, q('45,10,200000'))]))
    t.section('STAGE', rows(
        [(1, q('mp01')), (2, '16'), (3, '16'), (4, q('mp01')), (5, '2'), (6, '2'), (7, '0'),
         (8, '0'), (9, '0'), (20, '1'), (21, '2')]
        + [(r, q('pilot.tbl')) for r in (50, 51, 52, 53, 54)]
        # The enemy's definitions are a file of their own: row 3 of a definition is the side word.
        + [(60, q('units.tbl')), (61, q('units_ef.tbl'))]
        + [(r, q('units.tbl')) for r in (62, 63, 64)]
        + [(70, q('weapons.tbl')), (80, q('battle\\field_fp.x')), (81, q('battle\\field_wall.x')),
           (82, q('battle\\field_goal.x')),
           (84, q('NULL')), (85, q('NULL')), (86, q('NULL')), (87, q('NULL')), (77, q('NULL')),
           (78, q('NULL')), (79, q('NULL')), (93, q('NULL')), (100, q('0.0')),
           (109, q('0.0')), (110, q('1.0')), (120, q('effect\\effects.tbl')),
           (121, q('effect\\effects.tbl')), (122, q('effect\\effects.tbl')),
           (123, q('debris\\debris.tbl')), (124, q('debris\\debris.tbl')),
           (125, q('debris\\debris.tbl')), (200, 'YES'), (220, 'YES'), (221, 'NO')]))
    # The sides start 12 km apart; no weapon of the set reaches beyond 3 km.
    t.section('AW_UNIT', unit_entry(100, 'MU1001', '0x1000', '0x01', -400, -6000)
              + unit_entry(120, 'MU1002', '0x1000', '0x02', 400, -6000))
    t.section('EF_UNIT', unit_entry(100, 'MU2001', '0x2000', '0x11', 0, 6000)
              + unit_entry(120, 'MU2002', '0x1000', '0x12', 600, 6000))
    for name in ('MF_UNIT', 'LF_UNIT', 'MO_UNIT'):
        t.section(name, [])
    return t


# Side words: bit 0x10 marks the player's camp; a unit without it is hostile to the player.
PLAYER_SIDE = '0x10'
ENEMY_SIDE = '0x20'


def unit_definition(code, name, hit_points, model, side):
    pictures = [(r, q('icon.tga')) for r in list(range(140, 147)) + [150, 152, 160, 162, 164,
                                                                      166, 168, 172, 174]]
    models = [(r, q('dat\\3d\\battle\\' + model)) for r in (60, 61, 62)]
    return rows([(1, q(code)), (2, q(name)), (3, q(side)), (4, q('0x0001')), (5, q(name)),
                 (10, str(hit_points)), (15, q('80,160,255')), (42, 'NO'), (132, q('1.0')),
                 (133, q('1.0')), (180, q('B')), (290, '1'), (300, q('gun')), (308, q('0x0100')),
                 (309, '0')] + pictures + models)


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(text.replace('\n', '\r\n').encode('ascii'))


X_HEADER = 'xof 0302txt 0032\n\nHeader {\n 1;\n 0;\n 1;\n}\n\n'


def x_vertices(points):
    return ',\n'.join('   %f;%f;%f;' % p for p in points) + ';\n'


def x_faces(faces):
    return ',\n'.join('   %d;%s;' % (len(f), ','.join(str(i) for i in f)) for f in faces) + ';\n'


def footprint_mesh(name, squares):
    """Triangles on the ground, two per square (cx, cz, half size)."""
    points, faces = [], []
    for cx, cz, h in squares:
        b = len(points)
        points += [(cx - h, 0, cz - h), (cx + h, 0, cz - h), (cx + h, 0, cz + h), (cx - h, 0, cz + h)]
        faces += [(b, b + 1, b + 2), (b, b + 2, b + 3)]
    return (X_HEADER + '  Mesh Mesh_%s {\n   %d;\n' % (name, len(points)) + x_vertices(points)
            + '   %d;\n' % len(faces) + x_faces(faces) + '  }\n')


def quad_mesh(name, corners, height):
    """Upright quads along the closed outline `corners` (x, z), normals facing inwards."""
    points, faces, normals = [], [], []
    cx = sum(c[0] for c in corners) / len(corners)
    cz = sum(c[1] for c in corners) / len(corners)
    for i, (x0, z0) in enumerate(corners):
        x1, z1 = corners[(i + 1) % len(corners)]
        b = len(points)
        points += [(x0, 0, z0), (x0, height, z0), (x1, height, z1), (x1, 0, z1)]
        faces.append((b, b + 1, b + 2, b + 3))
        mx, mz = cx - (x0 + x1) / 2, cz - (z0 + z1) / 2
        length = math.hypot(mx, mz) or 1.0
        normals += [(mx / length, 0, mz / length)] * 4
    return (X_HEADER + '  Mesh Mesh_%s {\n   %d;\n' % (name, len(points)) + x_vertices(points)
            + '   %d;\n' % len(faces) + x_faces(faces)
            + '\n   MeshNormals {\n   %d;\n' % len(normals) + x_vertices(normals)
            + '   %d;\n' % len(faces) + x_faces(faces) + '   }\n  }\n')


def wave(path, frequency, seconds, rate=11025):
    """A mono 16-bit sine burst that fades out, as a RIFF WAVE file."""
    n = int(rate * seconds)
    samples = b''.join(struct.pack('<h', int(12000 * (1 - i / n) *
                                             math.sin(2 * math.pi * frequency * i / rate)))
                       for i in range(n))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 36 + len(samples)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<IHHIIHH', 16, 1, 1, rate, 2 * rate, 2, 16))
        f.write(b'data' + struct.pack('<I', len(samples)) + samples)


# The battle's sounds: element i is se_NN.wav; symbols name elements 1 .. 13 (0 means none).
SOUND_SYMBOLS = ['SE_SHOT', 'SE_HIT', 'SE_BLAST', 'SE_LOCK', 'SE_ALERT', 'SE_SELECT', 'SE_ORDER',
                 'SE_CANCEL', 'SE_MISSILE', 'SE_BEAM', 'SE_ENGINE', 'SE_WARP', 'SE_CLEAR']


def sound_table(out):
    t = Table()
    elements = [('Num', '14'), ('Path', 'dat\\slg\\se\\'), ('Distance', q('1.0')),
                ('Rolloff', q('1.0')), ('Doppler', q('1.0')), ('VOICE', '8')]
    for i in range(14):
        wave(os.path.join(out, 'dat', 'slg', 'se', 'se_%02d.wav' % i), 220 + 55 * i, 0.08)
        elements += [('#%d' % (10 * i), q('se_%02d.wav' % i)), ('#%d' % (10 * i + 1), '2'),
                     ('#%d' % (10 * i + 5), '100'), ('#%d' % (10 * i + 6), '20000')]
    t.section('SoundElements', elements)
    return t


def main(out):
    # The field's collision meshes beside its models: a footprint under the scatter rocks, the
    # field's four walls and a goal area in its middle, away from both sides.
    battle = os.path.join(out, 'dat', '3d', 'battle')
    write_text(os.path.join(battle, 'field_fp.x'),
               footprint_mesh('field_fp', [(-1500, 0, 150), (0, 800, 150), (1600, -400, 150)]))
    write_text(os.path.join(battle, 'field_wall.x'),
               quad_mesh('field_wall', [(-8000, -8000), (8000, -8000), (8000, 8000),
                                      (-8000, 8000)], 3000))
    write_text(os.path.join(battle, 'field_goal.x'),
               quad_mesh('field_goal', [(-500, -500), (500, -500), (500, 500), (-500, 500)], 500))
    sound_table(out).write(os.path.join(out, 'dat', 'slg', 'se.tbl'))
    slg = os.path.join(out, 'dat', 'slg')
    for depth in (32, 16):
        hud_layout(depth).write(os.path.join(slg, 'files%d.tbl' % depth))
        stage(depth).write(os.path.join(slg, 'stage%d' % depth, 'mp01_0_1.tbl'))
    effects = Table()
    effects.section('EFFECT_Symbol2Number', [('EF_HIT', '1'), ('EF_BLAST', '2')])
    effects.write(os.path.join(slg, 'ef_co.tbl'))
    sounds = Table()
    sounds.section('SE_Symbol2Number',
                   [(name, str(i + 1)) for i, name in enumerate(SOUND_SYMBOLS)])
    sounds.write(os.path.join(slg, 'se_co.tbl'))
    params = Table()
    params.section('PARAMS', rows([(100, '3000'), (101, '100'), (5000, '2'), (5001, q('Demo'))]))
    params.section('DefaultSimKeys', [('XAP', '0x27'), ('XAM', '0x25'), ('FIRES', '0x20'),
                                      ('PLOT', '0x50')])
    params.write(os.path.join(slg, 'spaparam.tbl'))
    for side, name in ((PLAYER_SIDE, 'units.tbl'), (ENEMY_SIDE, 'units_ef.tbl')):
        units = Table()
        units.section('0x1000', unit_definition('0x1000', 'Fighter', 300, 'fighter.scn', side))
        units.section('0x2000', unit_definition('0x2000', 'Ship', 3000, 'ship.scn', side))
        units.write(os.path.join(slg, 'unit', name))
    weapons = Table()
    weapons.section('0x0100', rows([(1, q('0x0100')), (2, q('Gun')), (3, q('Gun')),
                                    (4, q('gun.x')), (13, q('1.0')), (15, q('1.0')),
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
