#!/usr/bin/env python3
"""The demo battle's screen data: the clock glyphs, the strip textures, the message plate and
frames, the pilots' faces, the order menu and the unit list pictures (archive dat/slg/hud.pak,
made by kivopack from the manifest written here), the order menu table, the face set and the demo
table with its voices, and the console texts. The stage's own tables come from make-battle.py;
this script runs after it and sets the rows that name this data in them, row by row, leaving
every other row as it was.

usage: make-battle-hud.py WORKDIR BINDIR KIVOPACK"""
import math
import os
import struct
import subprocess
import sys

from demo_pack import Pack

WORK = os.path.join(sys.argv[1], 'battlehud')
BIN = sys.argv[2]
KIVOPACK = sys.argv[3]
SLG = os.path.join(BIN, 'dat', 'slg')
# Archive members are named "archive+member"; the layout joins root, subdirectory and name.
HUD_PAK = 'dat\\slg\\hud.pak+'
VOICES = 'dat\\slg\\voice\\'

pack = Pack(WORK, 'battlehud', corner=4)


def picture(name, w, h, fill, stroke, text='', size=12, flags=None, origin=None, priority=None):
    pack.panel(name, w, h, fill, stroke, text, size, flags=flags, origin=origin, priority=priority)
    return name + '.tpc'


def texture(name, colour_a, colour_b):
    """A 256 x 256 strip texture: a soft band across, as loose PNG."""
    path = os.path.join(SLG, 'hud', name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    pack.im('-size', '256x256', 'gradient:%s-%s' % (colour_a, colour_b), '-function',
            'Sinusoid', '1,-90', 'PNG32:' + path)
    return name


# The PAUSE label stands where the battle shows it, over the field in the middle of the layout
# and above every other piece of the HUD (the clock's bar across the top included).
PAUSE_ORIGIN, PAUSE_PRIORITY = (240, 180), 100


def clock():
    rows = [(5, picture('tf_colon', 12, 18, 'none', '#ffffff', ':', 16)),
            (6, picture('tf_pause', 160, 40, 'rgba(0,0,0,0.6)', '#ffff80', 'PAUSE', 24,
                        origin=PAUSE_ORIGIN, priority=PAUSE_PRIORITY))]
    for digit in range(10):
        rows.append((10 + digit, picture('tf_%d' % digit, 12, 18, 'none', '#ffffff',
                                         str(digit), 16)))
    return rows


def number_font():
    """The ten digits of the HUD's numbers (cursor counters, radar range, marker labels): white
    on clear, 6 pixels apart as the numbers are laid out, so the display's colour tints them."""
    rows = []
    for d in range(10):
        pack.glyph('fn_%d' % d, 6, 10, '#ffffff', str(d), 10)
        rows.append((2 + d, 'fn_%d.tpc' % d))
    return rows


def cursors():
    """The battle cursor's ten shapes: an arrow with its tip at the top left, one colour per
    shape, on a dark outline so it reads on the field and on space."""
    colours = ('#ffffff', '#e0e0e0', '#ff8080', '#ff6060', '#80c0ff', '#60a0ff', '#20ff80',
               '#40e060', '#ffff60', '#ffc040')
    rows = []
    for shape, colour in enumerate(colours):
        name = 'cur_%d' % shape
        pack.im('-size', '24x24', 'xc:none', '-fill', colour, '-stroke', '#102030',
                '-strokewidth', '2', '-draw', 'polygon 1,1 1,20 6,15 10,22 13,21 9,14 16,14',
                'PNG32:' + os.path.join(WORK, name + '.png'))
        pack.entry(name)
        rows.append((10 + shape, name + '.tpc'))
    return rows


def message():
    return [(5, picture('msg_plate', 400, 88, 'rgba(0,24,48,0.75)', '#80c0ff', origin=(120, 380))),
            (7, picture('msg_frame_a', 72, 72, 'none', '#80c0ff')),
            (8, picture('msg_frame_b', 72, 72, 'none', '#ffc060'))]


def faces():
    names = []
    for i, (fill, eye) in enumerate((('#4060a0', '#ffffff'), ('#a04040', '#ffe0a0'),
                                     ('#408040', '#e0ffe0'))):
        name = 'face%d' % i
        path = os.path.join(WORK, name + '.png')
        pack.im('-size', '64x64', 'xc:%s' % fill, '-fill', '#f0d0b0', '-draw',
                'circle 32,34 32,12', '-fill', eye, '-draw', 'circle 24,30 24,27', '-draw',
                'circle 40,30 40,27', '-stroke', '#603020', '-draw', 'line 24,44 40,44',
                'PNG32:' + path)
        pack.entry(name)
        names.append(name + '.tpc')
    return names


def unit_list():
    rows = []
    for row, label in ((2, 'F'), (3, 'F'), (4, 'S'), (8, 'B')):
        rows.append((row, picture('sc_icon%d' % row, 14, 14, '#203040', '#ffffff', label, 10)))
    rows += [(5, picture('sc_status1', 10, 10, '#c04040', '#ffffff')),
             (6, picture('sc_status2', 10, 10, '#c0a040', '#ffffff')),
             (7, picture('sc_command', 10, 28, 'none', '#ffff60')),
             (9, picture('sc_selected', 140, 28, 'none', '#60ff60'))]
    for r in range(8):
        rows += [(10 + r, picture('sc_ready%d' % r, 8, 8, '#60ff60', '#ffffff')),
                 (20 + r, picture('sc_low%d' % r, 8, 8, '#ff4040', '#ffffff')),
                 (30 + r, picture('sc_anim%d' % r, 8, 8, '#ffff60', '#ffffff'))]
    looks = (('frame', '#203850', '#80c0ff'), ('hover', '#305070', '#ffffff'),
             ('lost', '#402020', '#806060'), ('plate', 'none', '#80c0ff'))
    for category in range(4):
        for k, (look, fill, stroke) in enumerate(looks):
            rows.append((100 + 10 * category + k,
                         picture('sc_%s%d' % (look, category), 136, 26, fill, stroke,
                                 flags='0x100')))
    for n in range(8):
        rows.append((500 + n, picture('sc_name%d' % n, 96, 12, 'none', '#c0e0ff',
                                      'UNIT %02d' % (n + 1), 10)))
    return rows


def order_menu():
    """The order menu table: seven orders, the check entries' sub-menu at entry 8."""
    picture('rm_top', 124, 8, '#203850', '#80c0ff', flags='0x100')
    picture('rm_bottom', 124, 8, '#203850', '#80c0ff', flags='0x100')
    # Entry i of the top menu gives order i (0 drops the order being given); 7 and 9 are the
    # fleet and special sub-menus, which a single unit's menu leaves hidden.
    labels = ('Cancel order', 'Move', 'Attack', 'Charged attack', 'Escort', 'Hold', 'Cover wing',
              'Fleet', 'Options', 'Special')
    lines = ['[RMenu]', '#1 = %s' % HUD_PAK, '#2 = "rm_top.tpc"', '#3 = "rm_bottom.tpc"',
             '#5 = %d' % len(labels), '#7 = 1000', '#8 = 1000']
    for i, label in enumerate(labels):
        k = 100 + 10 * i
        lines += ['#%d = "%s"' % (k, picture('rm_%d' % i, 120, 20, '#203850', '#ffffff', label,
                                             12, flags='0x100')),
                  '#%d = "%s"' % (k + 1, picture('rm_%dh' % i, 120, 20, '#4a80f0', '#ffff80',
                                                 label, 12, flags='0x100')),
                  '#%d = 1' % (k + 4), '#%d = 1' % (k + 5), '#%d = 1' % (k + 7)]
    lines += ['#188 = 1', '#189 = "CHECKS"', '[CHECKS]', '#1 = %s' % HUD_PAK,
              '#2 = "rm_top.tpc"', '#3 = "rm_bottom.tpc"', '#5 = 2', '#7 = 1000', '#8 = 1000']
    for i, label in enumerate(('Evade', 'Free fire')):
        k = 100 + 10 * i
        normal = picture('rm_c%d' % i, 120, 20, '#203850', '#ffffff', label, 12, flags='0x100')
        lit = picture('rm_c%dh' % i, 120, 20, '#4a80f0', '#ffff80', label, 12, flags='0x100')
        checked = picture('rm_c%dc' % i, 120, 20, '#306030', '#ffffff', '* ' + label, 12,
                          flags='0x100')
        lines += ['#%d = "%s"' % (k, normal), '#%d = "%s"' % (k + 1, lit),
                  '#%d = "%s"' % (k + 3, checked), '#%d = 1' % (k + 4), '#%d = 1' % (k + 5),
                  '#%d = 1' % (k + 6), '#%d = 1' % (k + 7)]
    write_text(os.path.join(SLG, 'hud', 'rmenu.tbl'), lines)


def wave(path, notes, rate=11025):
    """A short mono 16-bit voice stand-in: a few falling tones, as a RIFF WAVE file."""
    samples = bytearray()
    for frequency, seconds in notes:
        n = int(rate * seconds)
        for i in range(n):
            envelope = math.sin(math.pi * i / n)
            samples += struct.pack('<h', int(9000 * envelope *
                                              math.sin(2 * math.pi * frequency * i / rate)))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 36 + len(samples)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<IHHIIHH', 16, 1, 1, rate, 2 * rate, 2, 16))
        f.write(b'data' + struct.pack('<I', len(samples)) + bytes(samples))


def write_text(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(('\r\n'.join(lines) + '\r\n').encode('shift_jis'))


# Scenes: event section, speaker id (the stage's unit ids), face, voice, colour, lines.
SCENES = (
    ('DEMO_START', '0x1001', 0, 'v_start.wav', '128,200,255',
     ('All fighters, this is Aoi.', 'Enemy ship ahead, one escort.',
      'Hold until I give the word,', 'then go for the ship.')),
    ('DEMO_GENOCIDE', '0x1001', 0, 'v_win.wav', '128,255,160',
     ('Target destroyed.', 'No enemy left on the scope.', 'Good work, everyone.',
      'Returning to the carrier.')),
    ('DEMO_TIMEOVER', '0x2001', 1, 'v_timeover.wav', '255,160,128',
     ('Time is up.', 'They could not break through.', 'Withdraw and regroup.',
      'We will meet again.')),
)


def demo_tables(folder, face_names, prefix='', leader='0x1001'):
    """The face set and the demo table beside the stage (the stage's rows 84, 85 and 86 name
    them relative to its own folder). The simulator's stage (prefix "sim_") names its own leader,
    unit 1."""
    write_text(os.path.join(folder, 'demo_face.tbl'),
               ['[DemoFaceSet]', '#1 = 3'] + ['#%d = "%s"' % (100 + i, name)
                                             for i, name in enumerate(face_names)])
    lines = ['[Name]', '#0 = "  "', '#1 = "Aoi: "', '#2 = "Kai: "']
    for section, speaker, face, voice, colour, text in SCENES:
        name_index = 2 if speaker == '0x2001' else 1
        if speaker == '0x1001':
            speaker = leader
        lines += ['[%s]' % section, '#1 = "NULL"', '#10 = 1', '#20 = 6000',
                  '#100 = "%s"' % speaker, '#101 = "30,10,3000"', '#102 = %d' % face,
                  '#103 = "%s"' % voice, '#104 = "%s"' % colour,
                  '#109 = "4000,2000,0,%d"' % name_index]
        lines += ['#%d = "%s"' % (105 + i, t) for i, t in enumerate(text)]
        wave(os.path.join(SLG, 'voice', voice), ((520, 0.3), (440, 0.3), (392, 0.5)))
    # The events this stage has no scene for end at once, without a record.
    for section in ('DEMO_DESTROY', 'DEMO_DESTROY_NUM', 'DEMO_ARRIVAL', 'DEMO_PASSTIME',
                    'DEMO_LOSE'):
        lines += ['[%s]' % section, '#1 = "NULL"', '#10 = 0', '#20 = 3000']
    for depth in (32, 16):
        write_text(os.path.join(folder, '%sdemo%d.tbl' % (prefix, depth)), lines)


CONSOLE = ('All units: attack at will.', 'All units: hold position.', 'All units: regroup.',
           'All units: follow the leader.', 'All units: return.', 'Camera: follow the unit.',
           'Camera: free view.', 'Camera: overview.', 'Radar: near.', 'Radar: far.',
           'Radar: off.', 'Time: normal.', 'Time: fast.', 'Voices on.', 'Voices off.',
           'Target locked.', 'Target lost.', 'Order accepted.', 'Order refused.',
           'Unit destroyed.')
CONSOLE_ROWS = (810, 811, 820, 821, 830, 831, 840, 841, 842, 850, 851, 860, 861, 870, 871, 880,
                881, 882, 883, 884)


def set_rows(path, changes):
    """Sets rows (section -> [(key, value)]) of a table file in place: a row that exists is
    replaced, a new one is added at the end of its section; other rows are kept as they are."""
    with open(path, 'rb') as f:
        lines = f.read().decode('shift_jis').replace('\r\n', '\n').rstrip('\n').split('\n')
    out, section, pending = [], None, {}

    def flush():
        for key, value in pending.get(section, []):
            out.append('%s = %s' % (key, value))
        pending.pop(section, None)

    pending = {s: list(rows) for s, rows in changes.items()}
    for line in lines:
        stripped = line.strip()
        if stripped.startswith('[') and stripped.endswith(']'):
            flush()
            section = stripped[1:-1]
            out.append(line)
            continue
        key = stripped.split('=', 1)[0].strip() if '=' in stripped else None
        replacement = None
        for i, (k, value) in enumerate(pending.get(section, [])):
            if k == key:
                replacement = '%s = %s' % (k, value)
                del pending[section][i]
                break
        out.append(replacement if replacement is not None else line)
    flush()
    for s, rows in pending.items():
        out.append('[%s]' % s)
        out.extend('%s = %s' % (k, v) for k, v in rows)
    with open(path, 'wb') as f:
        f.write(('\r\n'.join(out) + '\r\n').encode('shift_jis'))


def row_value(path, section, key):
    current = None
    with open(path, 'rb') as f:
        for line in f.read().decode('shift_jis').splitlines():
            s = line.strip()
            if s.startswith('['):
                current = s[1:-1]
            elif current == section and '=' in s and s.split('=', 1)[0].strip() == key:
                return s.split('=', 1)[1].strip().strip('"')
    return None


def hashes(rows):
    # Folder and archive names stay unquoted: a backslash inside quotes may escape.
    return [('#%d' % k, v if '\\' in v else '"%s"' % v) for k, v in rows]


def main():
    os.makedirs(WORK, exist_ok=True)
    clock_rows = clock()
    font_rows = number_font()
    cursor_rows = cursors()
    message_rows = message()
    list_rows = unit_list()
    order_menu()
    face_names = faces()
    textures = [(20, texture('strip_b0.png', '#000000', '#80c0ff')),
                (30, texture('strip_a0.png', '#000000', '#ffffff')),
                (4, texture('strip_b.png', '#000000', '#60a0ff')),
                (5, texture('strip_a.png', '#000000', '#e0f0ff'))]
    for depth in (32, 16):
        layout = os.path.join(SLG, 'files%d.tbl' % depth)
        stage_folder = row_value(layout, 'Paths', '#22').replace('\\', '/')
        set_rows(layout, {
            'Paths': hashes([(26, VOICES), (27, VOICES)]),
            'TimeFont': hashes([(1, HUD_PAK)] + clock_rows),
            'Font': hashes([(1, HUD_PAK)] + font_rows),
            'Cursor': hashes([(1, HUD_PAK)] + cursor_rows),
            'Message': hashes([(1, HUD_PAK)] + message_rows),
            'ShortCut': hashes([(1, HUD_PAK)] + list_rows),
            'RMenu': [('#2', 'dat\\slg\\hud\\rmenu.tbl')],
            'SLGTexture': hashes([(1, 'dat\\slg\\hud\\')] + textures)
            + [('#10', '256'), ('#11', '0'), ('#12', '1'), ('#100', '0')],
        })
        demo_folder = os.path.join(BIN, stage_folder)
        demo_tables(demo_folder, face_names)
        demo_tables(demo_folder, face_names, 'sim_', '0x0001')
        for stage, prefix in (('mp01_0_1.tbl', ''), ('mp12_3_4.tbl', 'sim_')):
            set_rows(os.path.join(SLG, 'stage%d' % depth, stage), {
                'STAGE': [('#84', '"demo_face.tbl"'), ('#85', '"%sdemo32.tbl"' % prefix),
                          ('#86', '"%sdemo16.tbl"' % prefix)]})
    set_rows(os.path.join(SLG, 'spaparam.tbl'),
             {'PARAMS': [('#%d' % r, '"%s"' % t) for r, t in zip(CONSOLE_ROWS, CONSOLE)]})
    with open(os.path.join(WORK, 'hud.kpk'), 'w', encoding='utf-8') as f:
        f.write('; The battle screen archive, written by make-battle-hud.py.\n[Archive]\n'
                'Name = hud\n\n' + '\n\n'.join(pack.manifest) + '\n')
    subprocess.run([KIVOPACK, 'build', os.path.join(WORK, 'hud.kpk'), '-o', SLG, '-I',
                    os.path.dirname(WORK)], check=True)
    with open(os.path.join(WORK, 'stamp'), 'w') as f:
        f.write('done\n')


if __name__ == '__main__':
    main()
