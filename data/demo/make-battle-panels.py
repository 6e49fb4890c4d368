#!/usr/bin/env python3
"""The demo battle's radar, camera panel, machine info and map window pictures (archive
dat/slg/panels.pak, made by kivopack from the manifest written here), and the lock brackets.
make-battle.py names them in the HUD layout's "Radar", "Console", "MachineInfo", "MapInfo" and
"BossMarker" sections; the names and rows below must match its PANEL_ROWS.

usage: make-battle-panels.py WORKDIR BINDIR KIVOPACK"""
import os
import subprocess
import sys

from demo_pack import Pack

WORK = os.path.join(sys.argv[1], 'battlepanels')
BIN = sys.argv[2]
KIVOPACK = sys.argv[3]
SLG = os.path.join(BIN, 'dat', 'slg')

pack = Pack(WORK, 'battlepanels', corner=3)
CLICK = '0x100'
FRAME = 'rgba(0,20,40,0.8)'
EDGE = '#60c0ff'
LIT = '#ffe060'


def picture(name, w, h, fill, stroke, text='', size=11, origin=None, click=False):
    pack.panel(name, w, h, fill, stroke, text, size, flags=CLICK if click else None,
               origin=origin)


def button(name, w, h, text, origin, looks=('', 'h'), size=11, priority=None):
    # Normal, hover and (when asked) disabled looks at the same place.
    faces = {'': ('#203850', EDGE), 'h': ('#305880', LIT), 'd': ('#303030', '#707070')}
    for look in looks:
        fill, stroke = faces[look]
        pack.panel(name + look, w, h, fill, stroke, text, size, flags=CLICK, origin=origin,
                   priority=priority)


# The radar's buttons lie on its box, which keeps the lowest priority; its range readout has 1.
RADAR_BUTTON_PRIORITY = 2


def radar():
    picture('rd_tab', 123, 120, FRAME, EDGE)
    button('rd_btn', 20, 20, '<', (618, 42), priority=RADAR_BUTTON_PRIORITY)
    button('rd_open', 20, 20, '>', (618, 42), priority=RADAR_BUTTON_PRIORITY)
    button('rd_mode', 20, 20, 'M', (618, 140), priority=RADAR_BUTTON_PRIORITY)
    # The large set, for battle screens of twice the base size and more: drawn at its own size
    # in client pixels, its places counted from the screen's right edge as 640 - x. The box
    # (from 409, 38) holds the sphere's square of 208 (419, 49 .. 627, 257) and the range
    # readout in its lower right corner (593, 245); the buttons sit below the square, clear of
    # the mission clock above it.
    picture('rd_tab_l', 231, 268, FRAME, EDGE)
    button('rd_btn_l', 40, 40, '<', (597, 262), size=20, priority=RADAR_BUTTON_PRIORITY)
    button('rd_open_l', 40, 40, '>', (597, 262), size=20, priority=RADAR_BUTTON_PRIORITY)
    button('rd_mode_l', 40, 40, 'M', (553, 262), size=20, priority=RADAR_BUTTON_PRIORITY)


def console():
    picture('cp_back', 208, 60, FRAME, EDGE, origin=(428, 414))
    button('cp_tab', 24, 24, 'C', (612, 450))
    button('cp_close', 16, 16, 'x', (616, 416))
    x = 434
    for name, text, looks in (('cp_over', 'O', ('', 'h')), ('cp_radar', 'R', ('', 'h')),
                              ('cp_zin', '+', ('', 'h', 'd')), ('cp_zout', '-', ('', 'h', 'd')),
                              ('cp_near', '<', ('', 'h')), ('cp_far', '>', ('', 'h'))):
        button(name, 24, 20, text, (x, 418), looks)
        x += 28
    button('cp_pan', 80, 20, 'PAN', (434, 446), ('', 'h'))
    picture('cp_panheld', 80, 20, '#c08020', '#ffffff', 'PAN', 11, (434, 446), click=True)
    picture('cp_panidle', 80, 20, '#182838', '#507090', 'PAN', 11, (434, 446), click=True)
    button('cp_turn', 80, 20, 'TURN', (518, 446), ('', 'h'))
    picture('cp_turnheld', 80, 20, '#c08020', '#ffffff', 'TURN', 11, (518, 446), click=True)
    button('cp_req', 14, 20, '!', (602, 446), ('', 'h', 'd'))


def machine_info():
    picture('mi_frame', 290, 370, FRAME, EDGE, origin=(336, 60))
    button('mi_close', 20, 16, 'x', (600, 64))
    # Between the two bottom ratings, clear of both.
    button('mi_next', 40, 18, '>>', (486, 406))
    button('mi_prev', 40, 18, '<<', (440, 406))
    for i, colour in enumerate(('#4080ff', '#40c0ff', '#ff8040', '#ffc040', '#80ff80',
                                '#c080ff', '#ff4080', '#a0a0a0')):
        picture('mi_emblem%d' % i, 56, 56, colour, '#ffffff', 'C%d' % i, 12, (346, 250))
    for g in range(10):
        picture('mi_g%d' % g, 12, 16, 'none', '#ffffff', str(g), 13)
        picture('mi_g%d' % (10 + g), 10, 16, 'none', LIT, str(g), 13)
    # Weapon grades: 20 no letter, 21 .. 25 the letters A .. E; 26 and 27 the plus and minus that
    # follow a weapon's letter and lead a rating.
    for g, text in zip(range(20, 28), '?ABCDE+-'):
        picture('mi_g%d' % g, 14, 14, '#203850', EDGE, text, 10)
    picture('mi_g28', 12, 16, 'none', 'none')
    picture('mi_g29', 12, 16, 'none', '#ffffff', '-', 13)
    picture('mi_g30', 12, 16, 'none', LIT, '%', 12)


def sheet_pictures():
    """The data sheet's pictures, each at its place on the frame: two views of each machine
    (rows 172 and 174 of its definition) and two portraits of each pilot (rows 34 and 492; the
    heroines' row 30 for their worst mood)."""
    for kind, colour in (('fighter', '#60a0ff'), ('ship', '#ff9060')):
        picture('mi_%s_a' % kind, 96, 86, '#102030', colour, kind.upper(), 12, (410, 238))
        picture('mi_%s_b' % kind, 100, 86, '#102030', colour, 'SIDE', 12, (512, 238))
    for name, colour in (('aoi', '#80e0ff'), ('ren', '#ffe080'), ('kai', '#ff8080'),
                         ('mio', '#c0a0ff')):
        picture('mi_face_%s' % name, 32, 44, '#283848', colour, name[0].upper(), 16, (340, 86))
        picture('mi_rank_%s' % name, 32, 44, '#283848', colour, 'Lt', 11, (340, 134))
    # The two heroines in their worst mood (pilot row 30): the face greyed.
    for name in ('aoi', 'ren'):
        picture('mi_face_%s_low' % name, 32, 44, '#283848', '#808890', name[0].upper(), 16,
                (340, 86))


def map_info():
    picture('mp_frame', 490, 320, FRAME, EDGE, origin=(20, 96))
    button('mp_close', 20, 16, 'x', (482, 100))
    for i, colour in enumerate(('#40c0ff', '#ff4040', '#ffff40', '#40ff60', '#ffffff')):
        picture('mp_mark%d' % i, 9, 9, colour, colour)


# The lock's colour: no other piece of the HUD and nothing of the field is this orange.
LOCK = '#ff8020'


def lock_brackets():
    """The four corners of the square that frames the locked target, 8 x 8 each: the world puts
    the top left one's right edge and the bottom right one's left edge a pixel either side of the
    corners' diagonal, so each picture's own corner faces away from the target."""
    for name, corner in (('lk_tl', '7,1 1,1 1,7'), ('lk_tr', '0,1 6,1 6,7'),
                         ('lk_bl', '1,0 1,6 7,6'), ('lk_br', '0,6 6,6 6,0')):
        pack.im('-size', '8x8', 'xc:none', '-fill', 'none', '-stroke', LOCK, '-strokewidth', '2',
                '-draw', 'polyline ' + corner, 'PNG32:' + os.path.join(WORK, name + '.png'))
        pack.entry(name)


def main():
    os.makedirs(WORK, exist_ok=True)
    lock_brackets()
    radar()
    console()
    machine_info()
    sheet_pictures()
    map_info()
    with open(os.path.join(WORK, 'panels.kpk'), 'w', encoding='utf-8') as f:
        f.write('; The radar, camera panel and window archive, written by make-battle-panels.py.\n'
                '[Archive]\nName = panels\n\n' + '\n\n'.join(pack.manifest) + '\n')
    subprocess.run([KIVOPACK, 'build', os.path.join(WORK, 'panels.kpk'), '-o', SLG, '-I',
                    os.path.dirname(WORK)], check=True)


if __name__ == '__main__':
    main()
