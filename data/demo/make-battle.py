#!/usr/bin/env python3
"""The demo battle: stage mp01_0_1.tbl (a 16 km field, one minute; two fighters against a ship and
its escort fighter, every unit on standby, the sides farther apart than their guns reach) with the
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


# The radar, camera panel and windows: pictures drawn by make-battle-panels.py into panels.pak.
PANEL_PAK = 'dat\\slg\\panels.pak+'


def panel_pictures():
    looks = lambda name, extra=(): [name, name + 'h'] + [name + e for e in extra]
    console = (['cp_back'] + looks('cp_tab') + looks('cp_close') + looks('cp_over')
               + looks('cp_radar') + looks('cp_zin', 'd') + looks('cp_zout', 'd')
               + looks('cp_near') + looks('cp_far') + looks('cp_pan') + ['cp_panheld']
               + looks('cp_turn') + ['cp_turnheld', 'cp_panidle'] + looks('cp_req', 'd'))
    machine = ([(2, 'mi_frame'), (3, 'mi_close'), (4, 'mi_closeh'), (10, 'mi_next'),
                (11, 'mi_nexth'), (12, 'mi_prev'), (13, 'mi_prevh')]
               + [(100 + i, 'mi_emblem%d' % i) for i in range(8)]
               + [(20 + g, 'mi_g%d' % g) for g in range(31)])
    radar = ['rd_tab', 'rd_btn', 'rd_btnh', 'rd_open', 'rd_openh', 'rd_mode', 'rd_modeh']
    # The set of battle screens of twice the base size and more, at their own size.
    radar_large = ['rd_tab_l', 'rd_btn_l', 'rd_btn_lh', 'rd_open_l', 'rd_open_lh', 'rd_mode_l',
                   'rd_mode_lh']
    # The four lock brackets around the locked target: top left, top right, bottom left, bottom
    # right.
    brackets = ['lk_tl', 'lk_tr', 'lk_bl', 'lk_br']
    named = {'Radar': [(2 + i, n) for i, n in enumerate(radar)]
                      + [(12 + i, n) for i, n in enumerate(radar_large)],
             'BossMarker': [(10 + i, n) for i, n in enumerate(brackets)],
             'Console': [(2 + i, n) for i, n in enumerate(console)],
             'MachineInfo': machine,
             'MapInfo': [(2, 'mp_frame'), (3, 'mp_close'), (4, 'mp_closeh')]
                        + [(5 + i, 'mp_mark%d' % i) for i in range(5)]}
    return {k: [(r, q(n + '.tpc')) for r, n in v] for k, v in named.items()}


PANEL_ROWS = panel_pictures()


def hud_layout(depth):
    t = Table()
    # Models, meshes, effects, flare and debris live in the 3D folder (rows 13, 22, 25); the
    # stage's rows name them as "battle\\...", "effect\\...", "flare\\..." and "debris\\...".
    # Rows 16 .. 19 are not layout rows: unit definitions name their files from the data root.
    # Row 11 is the folder of the "BossMarker" pictures (the lock brackets), which have no
    # subdirectory row of their own.
    t.section('Paths', rows([(10, d('dat\\slg\\sp\\')), (11, d(PANEL_PAK)), (13, d('dat\\3d\\')),
                             (16, d('dat\\slg\\unit\\')), (17, d('dat\\slg\\unit\\')),
                             (18, d('dat\\slg\\unit\\')), (19, d('dat\\slg\\unit\\')),
                             (20, d('dat\\slg\\unit\\')), (21, d('dat\\slg\\pilot\\')),
                             (22, d('dat\\3d\\')),
                             (23, d('dat\\slg\\unit\\')), (24, d('dat\\bgm\\')),
                             (25, d('dat\\3d\\'))]))
    for name in ('Radar', 'Console', 'MachineInfo', 'MapInfo', 'ShortCut', 'RMenu', 'Cursor',
                 'UnitStatus', 'TimeFont'):
        if name in PANEL_ROWS:
            t.section(name, rows([(1, d(PANEL_PAK))] + PANEL_ROWS[name]))
            continue
        t.section(name, rows([(1, d('dat\\slg\\hud\\'))]))
    t.section('SLGTexture', rows([(1, d('dat\\slg\\hud\\')), (12, '0')]))
    for name in ('Message', 'BossMarker', 'Font', 'Indicator'):
        if name == 'BossMarker':
            t.section(name, rows(PANEL_ROWS[name]))
            continue
        t.section(name, rows([(1, d('dat\\slg\\hud\\'))]))
    return t


def unit_entry(r, unit_id, type_code, pilot, x, z):
    # Rotation rows, then the position: the ships face each other across the field. The fifth
    # digit of row r + 14 is 0: the unit can be damaged.
    placement = '1,0,0,0,0,1,0,0,0,0,1,0,%d,0,%d,1' % (x, z)
    return rows([(r, q(unit_id)), (r + 1, q(type_code)), (r + 2, q(pilot)),
                 (r + 5, q(placement)), (r + 6, q('0,0')), (r + 10, 'NO'),
                 (r + 11, STANDBY), (r + 14, q('0,0,1,1,0,1,1,1,0')), (r + 16, 'NO'),
                 (r + 18, q('msg_demo.tbl'))])


# The map window's nine lines (stage rows 30 .. 38, at most 24 characters each).
MAP_TEXTS = ('Stage: Rock Field', 'Field: 16 x 16 km', 'Time: 1 minute', 'Win: sink the ship',
             'Lose: time runs out', 'Allies: 2 fighters', 'Enemy: ship, escort', 'Rocks: keep clear',
             'Goal: field centre')


def stage(depth, simulator=False):
    """The demo stage; the simulator's copy (mp12_3_4.tbl, the first stage of the simulator's
    route 0, simulator number 1) names its own two fighters MU0001 and MU0002: the player flies
    unit 1."""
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
         (960, q('45,10,150000')), (961, q('45,10,200000'))]))
    t.section('STAGE', rows(
        [(1, q('mp01')), (2, '16'), (3, '16'), (4, q('mp01')), (5, '2'), (6, '2'), (7, '0'),
         (8, '0'), (9, '0'), (20, '1'), (21, '2')]
        + [(r, q('pilot.tbl')) for r in (50, 51, 52, 53, 54)]
        + [(r, q('units_ef.tbl' if r == 61 else 'units.tbl')) for r in (60, 61, 62, 63, 64)]
        + [(70, q('weapons.tbl')), (80, q('battle\\field_fp.x')), (81, q('battle\\field_wall.x')),
           (82, q('battle\\field_goal.x')),
           (84, q('NULL')), (85, q('NULL')), (86, q('NULL')), (87, q('NULL')), (77, q('NULL')),
           (78, q('NULL')), (79, q('NULL')), (93, q('NULL')), (100, q('0.0')),
           (109, q('0.0')), (110, q('1.0')), (120, q('effect\\effects.tbl')),
           (121, q('effect\\effects.tbl')), (122, q('effect\\effects.tbl')),
           (123, q('debris\\debris.tbl')), (124, q('debris\\debris.tbl')),
           (125, q('debris\\debris.tbl')), (200, 'YES'), (220, 'YES'), (221, 'NO')]
        + [(30 + i, q(text)) for i, text in enumerate(MAP_TEXTS)]))
    # The main camera sees to 150 km: the overview camera looks at the field from 120 km.
    # The sides start 6 km apart; no weapon of the set reaches beyond 1.5 km. The escort keeps
    # station 1.6 km off the ship's flank, out of reach of fighters that attack the ship from
    # the south, so that an attack on the ship meets the escort only once the ship is gone.
    own = ('MU0001', 'MU0002') if simulator else ('MU1001', 'MU1002')
    t.section('AW_UNIT', unit_entry(100, own[0], '0x1000', '0x01', -400, -3000)
              + unit_entry(120, own[1], '0x1000', '0x02', 400, -3000))
    t.section('EF_UNIT', unit_entry(100, 'MU2001', '0x2000', '0x11', 0, 3000)
              + unit_entry(120, 'MU2002', '0x1000', '0x12', 1500, 3500))
    for name in ('MF_UNIT', 'LF_UNIT', 'MO_UNIT'):
        t.section(name, [])
    return t


# The data sheet's grade of each of the eight weapon slots (rows 180 .. 187) by machine.
SLOT_GRADES = {'0x1000': ['B', 'A+', 'C-', 'D', 'B+', 'E', 'C', 'A-'],
               '0x2000': ['A', 'A', 'B+', 'B', 'C+', 'C', 'D-', 'E']}

# One turret gun on the model's "gun" frame, which is its own barrel: it turns all the way round
# at 180 degrees a second, picks its own targets and fires the weapon file's 0x0100.
GUN_SLOT = [(300, q('gun')), (301, '180'), (302, '180'), (303, '60'), (304, '60'),
            (305, 'YES'), (306, '0'), (307, q('SE_SHOT')), (308, q('0x0100')), (309, '1'),
            (310, q('gun'))]


# The gun's trail: ribbon width, colour, tapered and fading tail, samples (all, lowest detail),
# half the sampling interval, the frame ("NULL": the shot's origin), no strength, no sound,
# texture row 0 without light, no scroll, texture length 1.
TRAIL_MOUNT = [(200, '40'), (201, q('255,255,224')), (202, q('1,1')), (209, q('16,8')),
               (210, q('0.005')), (211, q('NULL')), (212, 'NO'), (217, '0'), (218, '0'),
               (219, '1')]


def unit_definition(code, name, hit_points, side, model, speed, guns):
    """Hit points (row 100), flight (rows 110 .. 115: speed, turn, acceleration, climb, attack
    range, aim cone) and `guns` turret guns."""
    pictures = [(r, q('icon.tga')) for r in list(range(140, 147)) + [150, 152, 160, 162, 164,
                                                                      166, 168]]
    kind = 'fighter' if code == '0x1000' else 'ship'
    # The machine's two views on the data sheet, from the sheet's own archive.
    pictures += [(172, q('mi_%s_a.tpc' % kind)), (174, q('mi_%s_b.tpc' % kind))]
    grades = [(180 + i, q(g)) for i, g in enumerate(SLOT_GRADES[code])]
    # The hostile ship keeps its weapons and health undisclosed.
    secret = [(188, 'YES')] if code == '0x2000' and side == '0x01' else []
    models = [(r, q('dat\\3d\\battle\\' + model)) for r in (60, 61, 62)]
    flight = [(110, str(speed)), (111, '90'), (112, '600'), (113, '30'), (114, '1000'),
              (115, '10')]
    weapons = [(290, str(guns))] + (GUN_SLOT if guns else [])
    return rows([(1, q(code)), (2, q(name)), (3, q(side)), (4, q('0x0001')), (5, q(name)),
                 (15, q('80,160,255')), (42, 'NO'), (100, str(hit_points)), (132, q('1.0')),
                 (133, q('1.0'))] + flight + weapons + pictures + grades + secret + models)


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


# The key assignment panel: key and action names (row 5000 counts the key names), the reserved
# keys F1 .. F12 (F12, the panel's own key, also closes it: row 6310), texts, colours and the layout of the list and its two buttons.
KEY_NAMES = {0x1C: 'Enter', 0x20: 'D', 0x1E: 'A', 0x11: 'W', 0x1F: 'S', 0x39: 'Space',
             0x2A: 'LShift', 0xC8: 'Up', 0xD0: 'Down', 0xCB: 'Left', 0xCD: 'Right', 0x25: 'K',
             0x27: 'Semicolon', 0x50: 'Num2', 0x19: 'P', 0x24: 'J', 0x26: 'L', 0x2D: 'X',
             0x12: 'E', 0x10: 'Q'}
# The buttons answer a click only over a strip as wide as their label (its characters times the
# HUD font's average character width, 6 for the battle's 12-pixel font): their boxes are drawn
# that wide, so that every click on a drawn box answers.
HUD_CHAR_WIDTH = 6
DEFAULTS_LABEL = 'Defaults'
CLOSE_LABEL = 'Close'


def key_button_width(label):
    return len(label) * HUD_CHAR_WIDTH


KEY_PANEL_ROWS = (
    [(5000 + c, q(n)) for c, n in KEY_NAMES.items()]
    + [(5300, '4')] + [(5301 + i, q('Pad %d' % (i + 1))) for i in range(4)]
    + [(6000, '8')] + [(6001 + i, q(n)) for i, n in enumerate(
        ('Climb', 'Dive', 'Turn right', 'Turn left', 'Faster', 'Slower', 'Brake -',
         'Brake +'))]
    + [(6101, q('That key is reserved')), (6102, q(DEFAULTS_LABEL)), (6103, q(CLOSE_LABEL))]
    + [(6200, '12')] + [(6201 + i, str(0x3B + i)) for i in range(10)]
    + [(6211, '87'), (6212, '88'), (6310, '88')]
    + [(7000, '0x102030'), (7001, '40000'), (7002, '160'), (7003, '80'), (7004, '320'),
       (7005, '300'), (7006, '176'), (7007, '96'), (7008, '24'), (7009, '380'), (7010, '96'),
       (7011, '24'), (7012, '170'), (7013, '94'), (7014, '300'), (7015, '20'), (7016, '24'),
       (7017, '0x203850'), (7018, '0x4070b0'), (7019, '0xc08020'), (7020, '0xffffff'),
       (7021, '176'), (7022, '300'), (7023, '0xffff4040'), (7024, '176'), (7025, '340'),
       (7026, str(key_button_width(DEFAULTS_LABEL))), (7027, '20'), (7028, '320'), (7029, '340'),
       (7030, str(key_button_width(CLOSE_LABEL))), (7031, '20')])


# The fighter markers: ring widths and radii (rows 910 .. 941), the bar step (942), the aim
# triangles' size (950) and the colours of the marker modes (960 .. 980: red, green, blue).
MARKER_ROWS = (
    [(910, '2'), (911, '3'), (920, '6'), (921, '4'), (922, '24'), (930, '14'), (931, '18'),
     (932, '22'), (940, '30'), (941, '3'), (942, '4'), (950, '12')]
    + [(960 + 3 * m + c, str(v)) for m, rgb in enumerate(
        ((96, 255, 160), (255, 200, 64), (255, 96, 96), (128, 192, 255), (255, 255, 255),
         (192, 128, 255), (160, 160, 160))) for c, v in enumerate(rgb)])


# What the pilots say on the radio: (event, priority, colour, variants of (voice index, weight
# in percent, line 1, line 2)). Events: 1 ready; 5 and 6 the shooter's critical and plain hit,
# 8 its miss, 7 a shot that ended; 9 and 10 the target's critical and plain hit, 11 a miss on
# it; 12 .. 14 the damage reports (above 30 %, above 10 %, below); 20 a charged attack. A unit
# picks one variant by weight with the world's seeded generator.
RADIO = (
    (1, 1, (160, 200, 255), ((0, 100, 'Ready.', ''),)),
    (5, 30, (255, 240, 160), ((0, 100, 'Direct hit!', 'That one hurt them.'),)),
    (6, 20, (255, 240, 160), ((0, 50, 'Hit!', ''), (1, 50, 'Got a piece of it.', ''))),
    (7, 5, (200, 200, 200), ((0, 100, 'Shot spent.', ''),)),
    (8, 10, (200, 200, 200), ((0, 50, 'Missed!', ''), (1, 50, 'Wide. Again.', ''))),
    (9, 40, (255, 160, 128), ((1, 100, 'They hit us hard!', 'Hull breached.'),)),
    (10, 25, (255, 200, 160), ((1, 100, 'We are taking fire!', ''),)),
    (11, 10, (200, 200, 200), ((0, 100, 'Close one.', ''),)),
    (12, 50, (255, 220, 120), ((1, 100, 'Damage report: hull at half.', 'Still fighting.'),)),
    (13, 60, (255, 160, 96), ((1, 100, 'Heavy damage!', 'Systems failing.'),)),
    (14, 70, (255, 96, 96), ((1, 100, 'We are going down!', ''),)),
    (20, 80, (160, 255, 200), ((0, 100, 'Charged attack, now!', 'Stand clear.'),)),
)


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
        stage(depth, True).write(os.path.join(slg, 'stage%d' % depth, 'mp12_3_4.tbl'))
    effects = Table()
    effects.section('EFFECT_Symbol2Number', [('EF_HIT', '1'), ('EF_BLAST', '2')])
    effects.write(os.path.join(slg, 'ef_co.tbl'))
    sounds = Table()
    sounds.section('SE_Symbol2Number',
                   [(name, str(i + 1)) for i, name in enumerate(SOUND_SYMBOLS)])
    sounds.write(os.path.join(slg, 'se_co.tbl'))
    params = Table()
    params.section('PARAMS', rows([(100, '3000'), (101, '100'), (5000, '256'), (5001, q('Demo'))]
                                  + KEY_PANEL_ROWS + MARKER_ROWS))
    # The player's flight keys (slots: climb, dive, turn right, turn left, faster, slower; fire
    # and the plot): letters that no battle key of the window takes.
    params.section('DefaultSimKeys', [('XAP', '0x27'), ('XAM', '0x25'), ('YAP', '0x26'),
                                      ('YAM', '0x24'), ('XSP', '0x11'), ('XSM', '0x2D'),
                                      ('FIRES', '0x20'), ('PLOT', '0x50')])
    params.write(os.path.join(slg, 'spaparam.tbl'))
    # Each side reads its own definitions (stage rows 60 and 61): the side code of row 3 makes
    # the player's units friendly (0x11) and the others hostile (0x01).
    for file_name, side in (('units.tbl', '0x11'), ('units_ef.tbl', '0x01')):
        units = Table()
        units.section('0x1000', unit_definition('0x1000', 'Fighter', 300, side, 'fighter.scn',
                                                600, 1))
        units.section('0x2000', unit_definition('0x2000', 'Ship', 900, side, 'ship.scn', 100, 0))
        units.write(os.path.join(slg, 'unit', file_name))
    weapons = Table()
    # The gun: a 10 degree firing cone, 1.5 km reach, five shots a second of 40 (aimed) or 10
    # points at 2 km/s, 80 % of them aimed, against units of category 1. Each shot trails a pale
    # ribbon (its one mount, rows 200 ..): 40 units wide, tapered and fading toward its tail,
    # 16 samples a hundredth of a second apart (8 at the lowest detail), from the shot's origin,
    # with the first trail texture of the HUD layout.
    weapons.section('0x0100', rows([(1, q('0x0100')), (2, q('Gun')), (3, q('Gun')),
                                    (4, q('NULL')), (5, q('NULL')), (6, q('NULL')),
                                    (10, '10'), (11, '1500'), (13, q('0.0')), (15, q('0.2')),
                                    (16, '40'), (17, '80'), (19, '2000'), (20, '20'), (25, '10'),
                                    (30, '2'), (35, '2'), (36, '1'),
                                    (38, q('0.1')), (39, q('0.1')), (50, q('EF_HIT')),
                                    (51, 'NO'), (52, q('EF_BLAST')), (24, q('255,255,128')),
                                    (100, q('0x01')), (199, '1')] + TRAIL_MOUNT))
    weapons.write(os.path.join(slg, 'unit', 'weapons.tbl'))
    pilots = Table()
    # Each pilot's message faces (rows 2000 + 2 i) are the three faces of the battle screen
    # archive (make-battle-hud.py); its two voices are the demo scenes' voice files. Rows 34 and
    # 492 are the pilot's two portraits on the data sheet.
    # The player's two pilots are heroines 0 and 1 (row 14: message set 1 and 2, which picks
    # the heroine's mood from the battle task's heroine table; variant = mood + 2). In her worst
    # mood (variant 0) a heroine shows the portrait of row 20 and talks with the MESSAGE0xx
    # sections; every other variant looks and talks as the pilots without a set (variant 2).
    for code, name, face, heroine in (('0x01', 'Aoi', 0, 1), ('0x02', 'Ren', 2, 2),
                                      ('0x11', 'Kai', 1, 0), ('0x12', 'Mio', 1, 0)):
        pilot_rows = [(1, q(code)), (2, q(name))]
        for variant in range(5) if heroine else (2,):
            low = '_low' if variant == 0 else ''
            pilot_rows += [(20 + 2 * variant, q('face%s.tga' % low)),
                           (30 + 2 * variant, q('mi_face_%s%s.tpc' % (name.lower(), low)))]
        if heroine:
            pilot_rows.append((14, str(heroine)))
        pilot_rows += [(492, q('mi_rank_%s.tpc' % name.lower())), (499, '2'),
                       (500, q('v_start.wav')), (501, q('v_win.wav'))]
        pilot_rows += [(100 + i, '1') for i in range(25)]
        pilot_rows += [(2000 + 2 * i, q('face%d.tpc' % face)) for i in range(40)]
        pilots.section(code, rows(pilot_rows))
    pilots.write(os.path.join(slg, 'pilot', 'pilot.tbl'))
    messages = Table()
    messages.section('Name', rows([(0, q('  ')), (1, q('Radio: '))]))
    for event, priority, colour, variants in RADIO:
        section = [(1, str(priority)), (2, '100'), (3, str(len(variants)))]
        section += [(4 + k, str(c)) for k, c in enumerate(colour)]
        for j, (voice, weight, line1, line2) in enumerate(variants):
            section += [(10 + 10 * j, q('1,0,%d,%d,1' % (voice, weight))),
                        (11 + 10 * j, q(line1)), (12 + 10 * j, q(line2))]
        messages.section('MESSAGE2%02x' % event, rows(section))
    # The heroines' other moods: the worst (variant 0) says the same things, quietly.
    for message_set in (0, 1, 3, 4):
        for event, priority, colour, variants in RADIO:
            section = [(1, str(priority)), (2, '100'), (3, str(len(variants)))]
            section += [(4 + k, str(c)) for k, c in enumerate(colour)]
            for j, (voice, weight, line1, line2) in enumerate(variants):
                line = '(quietly) ' + line1 if message_set == 0 else line1
                section += [(10 + 10 * j, q('1,0,%d,%d,1' % (voice, weight))),
                            (11 + 10 * j, q(line)), (12 + 10 * j, q(line2))]
            messages.section('MESSAGE%d%02x' % (message_set, event), rows(section))
    messages.write(os.path.join(slg, 'pilot', 'msg_demo.tbl'))


if __name__ == '__main__':
    main(sys.argv[1])
