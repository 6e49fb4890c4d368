#!/usr/bin/env python3
"""Makes the demo data of the map and route select screens into OUTDIR/map: the ship's background, two floor button
sets whose buttons are rooms (floor 151: rooms 10 and 11, floor 152: room 20), the console with
the floor buttons 151 and 152, the time window (base, colon, date and clock digits), character
icons in three states, room pop-ups, the route selector (buttons 490-495), and the manifest of
zudat010.pak with the MAP table, the event table of route 0, chapter 1, and the route table.

usage: make-map.py OUTDIR"""
import os
import sys

from demo_pack import FONT, Pack

OUT = os.path.join(sys.argv[1], 'map')
# Map buttons: normal, focused, lit (a room with an event, a selected floor) and disabled.
pack = Pack(OUT, 'map', corner=6,
            button_faces=(('', '#303848', '#a0a8b8'), ('f', '#485870', '#ffffff'),
                          ('l', '#c08020', '#ffffff'), ('b', '#202020', '#606060')))
layout, manifest = pack.layout, pack.manifest
im, entry, panel, button, ButtonSet = pack.im, pack.entry, pack.panel, pack.button, pack.button_set
glyph = pack.glyph
# The background keeps priority 0; the floor sets, the console and the time window lie on it, the
# clock's digits on their window, and the icons and room pop-ups over everything.
SET_PRIORITY, DIGIT_PRIORITY, ICON_PRIORITY = 2, 3, 4


def background():
    im('-size', '640x480', 'gradient:#102030-#304860', '-fill', '#506880', '-stroke', '#90a8c0',
       '-strokewidth', '3', '-draw', 'polygon 60,300 580,300 540,380 100,380',
       '-draw', 'rectangle 200,200 440,300', 'PNG24:' + os.path.join(OUT, 'map_bg.png'))
    entry('map_bg')


def floors():
    rooms = {151: ((10, '船長室', 120, 120), (11, '食堂', 320, 120)),
             152: ((20, '機関室', 220, 180),)}
    for floor, floor_rooms in rooms.items():
        s = ButtonSet('floor%d' % floor)
        for room, label, x, y in floor_rooms:
            name = 'room%d' % room
            button(name, 160, 80, label, 16, SET_PRIORITY)
            s.element(name + '.tpc', x, y, room)
            # Between the place window (to x 210) and the time window (from x 440).
            panel('pop%d' % room, 200, 40, 'rgba(0,0,0,0.7)', '#ffffff', label, 18,
                  origin=(225, 16), priority=ICON_PRIORITY)
        s.write()
    s = ButtonSet('console')
    panel('console_panel', 200, 60, 'rgba(10,20,40,0.8)', '#a0b0ff', priority=SET_PRIORITY)
    s.element('console_panel.tpc', 420, 260)
    for i, floor in enumerate((151, 152)):
        name = 'floorbtn%d' % floor
        button(name, 80, 36, '%dF' % (i + 1), 16, SET_PRIORITY)
        s.element(name + '.tpc', 430 + i * 96, 272, floor)
    s.write()


def time_window():
    """Top right, clear of the prompt window at the bottom: day at x 452, hour at 530 and 544,
    the colon at 560, minutes at 570 and 584 (the MAP table's TIME_WND positions)."""
    panel('time_base', 180, 48, 'rgba(0,0,0,0.6)', '#a0b0ff', origin=(440, 16),
          priority=SET_PRIORITY)
    glyph('time_colon', 8, 24, '#ffffff', ':', 18, origin=(560, 28), priority=DIGIT_PRIORITY)
    for d in range(10):
        glyph('date%d' % d, 14, 24, '#ffe080', str(d), 18, priority=DIGIT_PRIORITY)
        glyph('time%d' % d, 14, 24, '#ffffff', str(d), 18, priority=DIGIT_PRIORITY)


def icons():
    for character, colour in ((0, '#e05050'), (1, '#50a0e0'), (2, '#60c060')):
        for state, ring in ((0, '#808080'), (1, '#ffffff'), (2, '#ffe080')):
            name = 'icon%d_%d' % (character, state)
            im('-size', '32x32', 'xc:none', '-fill', colour, '-stroke', ring, '-strokewidth', '3',
               '-draw', 'circle 16,16 16,3', 'PNG32:' + os.path.join(OUT, name + '.png'))
            entry(name, '\nPriority = %d' % ICON_PRIORITY)


def route_select():
    s = ButtonSet('routesel')
    panel('route_panel', 560, 200, 'rgba(20,20,40,0.85)', '#ffffff', '航路を選ぶ', 20)
    s.element('route_panel.tpc', 40, 60)
    for i, label in enumerate(('赤', '青', '緑', '白', '黒', '金')):
        name = 'route%d' % (490 + i)
        button(name, 160, 40, label, 18)
        s.element(name + '.tpc', 60 + (i % 3) * 180, 300 + (i // 3) * 56, 490 + i)
    s.write()


def tables():
    manifest.append('[map.tbl]\nSource = "tables/map.txt"\nKind = table')
    manifest.append('[TBI_0_01.TBL]\nSource = "tables/tbi_0_01.txt"\nKind = table')
    manifest.append('[route.tbl]\nSource = "tables/route.txt"\nKind = table')


def main():
    os.makedirs(OUT, exist_ok=True)
    background()
    floors()
    time_window()
    icons()
    route_select()
    tables()
    with open(os.path.join(OUT, 'zudat010.kpk'), 'w', encoding='utf-8') as f:
        f.write('; The map archive, written by make-map.py.\n[Archive]\nName = zudat010\n\n')
        f.write('\n\n'.join(manifest) + '\n')


main()
