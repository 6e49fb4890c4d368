#!/usr/bin/env python3
"""Makes the demo data of the adventure scene into OUTDIR/adv: two backgrounds with place
captions, the message window in its prompt and telop layouts (button sets with the window
buttons 140 and 142-145, 124 and 126-129), the WAIT and AUTO markers, a two-answer choice window (buttons 135
and 136), a face and its mini face, an animation, two tunes and two sound effects (sox), the manifest of
zudat005.pak, and adv-layout.txt: one line "SET ID X Y" per button, its centre in the 640x480
layout (where tests click).

usage: make-adv.py OUTDIR"""
import os
import subprocess
import sys

from demo_pack import FONT, Pack

OUT = os.path.join(sys.argv[1], 'adv')
pack = Pack(OUT, 'adv')
layout, manifest = pack.layout, pack.manifest
im, entry, panel, button, ButtonSet = pack.im, pack.entry, pack.panel, pack.button, pack.button_set


# Backgrounds 1 and 2 are the ship's decks: the map captions its floors 151 and 152 with the
# places of the same numbers. 3 is the harbour of the opening. The decks reach 16 pixels below
# the screen (the gradient's last colour), since the opening pans the deck up by 16 and every
# scene on deck keeps that place.
BACKGROUNDS = ((1, '#304050', '#a0b8d0', '上甲板', 16), (2, '#302c28', '#8c7868', '下甲板', 16),
               (3, '#203858', '#6090c0', '港の朝', 0))


def backgrounds():
    for n, top, bottom, label, below in BACKGROUNDS:
        path = os.path.join(OUT, 'bg%04d.png' % n)
        im('-size', '640x480', 'gradient:%s-%s' % (top, bottom), '-font', FONT, '-pointsize', '28',
           '-fill', '#ffffff80', '-gravity', 'center', '-annotate', '+0-80', label,
           '-background', bottom, '-gravity', 'north', '-extent', '640x%d' % (480 + below),
           'PNG24:' + path)
        entry('bg%04d' % n)
        # The caption lies on its window, and both above the backgrounds (priorities 0 and 1).
        pack.glyph('place%04d' % n, 180, 32, '#ffffff', label, 18, origin=(20, 20), priority=3)
    panel('placewin', 200, 40, 'rgba(0,0,0,0.6)', '#a0b0ff', origin=(10, 16), priority=2)
    # Background 900: the ending's staff roll, which the ending and the album show from the
    # base table's background table.
    path = os.path.join(OUT, 'bg0900.png')
    im('-size', '640x480', 'gradient:#000010-#203060', '-font', FONT, '-pointsize', '24',
       '-fill', '#ffffff', '-gravity', 'center', '-annotate', '+0+0', 'Kivo デモ\n\nおわり',
       'PNG24:' + path)
    entry('bg0900')


# Window buttons by their offset from the layout's first number: menu, skip, auto, backlog,
# hide. The scene gives offset 1 no action, so the window has no button for it.
WINDOW_BUTTONS = (('メニュー', 0), ('スキップ', 2), ('オート', 3), ('履歴', 4), ('消す', 5))
# The row of buttons ends left of x 515, where the scene's notices ("Quick Save.") are drawn
# from y 460; the WAIT and AUTO markers sit right of the row, between the mini face (to y 432)
# and the notices.
BUTTON_X0, BUTTON_STEP = 110, 76


# The message windows lie above the backgrounds (0 and 1) and the faces (1 to 5 by position);
# what sits on a window (its lines, marks and small face) lies above it.
WINDOW_PRIORITY, ON_WINDOW_PRIORITY = 8, 9


def windows():
    for layout_name, first, y0, h in (('prompt', 140, 340, 130), ('telop', 124, 20, 440)):
        panel('%s_panel' % layout_name, 600, h, 'rgba(10,20,50,0.75)', '#a0b0ff',
              priority=WINDOW_PRIORITY)
        s = ButtonSet('adv_%s' % layout_name)
        s.element('%s_panel.tpc' % layout_name, 20, y0)
        for n, (label, i) in enumerate(WINDOW_BUTTONS):
            name = 'adv_b%d' % (first + i)
            button(name, 70, 22, label, 12, WINDOW_PRIORITY)
            s.add_button(name + '.tpc', first + i, BUTTON_X0 + n * BUTTON_STEP, y0 + h - 26, 70, 22)
        s.write()
    for name in ('', '_t'):
        panel('wait' + name, 24, 24, '#ffffff', '#4080ff', '▼', 12, origin=(586, 434),
              priority=ON_WINDOW_PRIORITY)
        panel('auto' + name, 48, 20, '#ffe080', '#804000', 'AUTO', 11, origin=(530, 436),
              priority=ON_WINDOW_PRIORITY)


def backlog_window():
    """The backlog window: a panel with the scroll buttons 130 and 131 and the close button 132,
    and the voice cursor (the demo's cursor animation again)."""
    panel('bs_panel', 620, 460, 'rgba(0,0,20,0.85)', '#a0b0ff')
    s = ButtonSet('bs_win')
    s.element('bs_panel.tpc', 10, 10)
    for button_id, label, y in ((130, '▲', 20), (131, '▼', 400), (132, '閉', 440)):
        name = 'bs_b%d' % button_id
        button(name, 40, 30, label, 14)
        s.add_button(name + '.tpc', button_id, 580, y, 40, 30)
    s.write()
    manifest.append('[vcursor.tan]\nSource = "animations/cursor.anm"\nKind = animation')


def choice():
    panel('select_panel', 320, 140, 'rgba(20,30,60,0.9)', '#ffffff')
    s = ButtonSet('select2')
    s.element('select_panel.tpc', 160, 150)
    for i in range(2):
        name = 'sel_b%d' % (135 + i)
        button(name, 280, 40, '', 16)
        s.add_button(name + '.tpc', 135 + i, 180, 170 + i * 56, 280, 40)
    s.write()


def faces():
    path = os.path.join(OUT, 'face010101.png')
    im('-size', '200x360', 'xc:none', '-fill', '#f0c8a0', '-stroke', '#604030', '-strokewidth', '3',
       '-draw', 'ellipse 100,90 60,75 0,360', '-fill', '#4060a0',
       '-draw', 'roundrectangle 30,170 170,355 30,30', 'PNG32:' + path)
    entry('face010101', '\nOriginX = 220\nOriginY = 60')
    path = os.path.join(OUT, 'mini010101.png')
    im('-size', '64x64', 'xc:none', '-fill', '#f0c8a0', '-stroke', '#604030', '-strokewidth', '2',
       '-draw', 'circle 32,32 32,4', 'PNG32:' + path)
    entry('mini010101', '\nOriginX = 548\nOriginY = 368\nPriority = %d' % ON_WINDOW_PRIORITY)


def animation():
    """A gull that glides in to the wait frame and away to the last frame."""
    path = os.path.join(OUT, 'gull.png')
    im('-size', '64x32', 'xc:none', '-fill', 'none', '-stroke', '#ffffff', '-strokewidth', '4',
       '-draw', 'arc 2,8 32,40 200,340', '-draw', 'arc 32,8 62,40 200,340', 'PNG32:' + path)
    entry('gull')
    lines = ['[ButtonSet]', 'FrameRate = 30', 'Exclusive = 0', 'LoopLength = 30', 'Wait = 12',
             'LastFrame = 24', '', '[Element0]', 'File = gull.tpc', 'Layer = -1',
             '#0 = "0 0x00FFFFFF 0 0 0 100 100 -1 -60 120"',
             '#1 = "12 0xFFFFFFFF 0 0 0 100 100 -1 300 90"',
             '#2 = "24 0x00FFFFFF 0 0 0 100 100 -1 660 40"']
    with open(os.path.join(OUT, 'gull.txt'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')
    manifest.append('[gull.rat]\nSource = "adv/gull.txt"\nKind = buttonset')


def sounds():
    for n, notes in ((1, ('262', '330')), (2, ('294', '392'))):
        path = os.path.join(OUT, 'tune%02d.ogg' % n)
        subprocess.run(['sox', '-n', '-r', '22050', '-c', '2', '-C', '0', path, 'synth', '20',
                        'sine', notes[0], 'sine', notes[1], 'vol', '0.3'], check=True)
        manifest.append('[tune%02d.ogg]\nSource = "adv/tune%02d.ogg"' % (n, n))
    for n, wave in ((1, 'sine 1200-600'), (2, 'square 200')):
        path = os.path.join(OUT, 'se%02d.wav' % n)
        subprocess.run(['sox', '-n', '-r', '22050', '-c', '1', '-b', '16', '-e', 'signed-integer',
                        path, 'synth', '0.4', *wave.split(), 'vol', '0.3', 'fade', '0', '0.4', '0.1'],
                       check=True)
        manifest.append('[se%02d.wav]\nSource = "adv/se%02d.wav"' % (n, n))
    # The ending's tune, from the demo sounds: the base table's one music folder is this archive.
    manifest.append('[bgm_loop.ogg]\nSource = "sounds/bgm_loop.ogg"')


def tables():
    for name in ('adv', 'adv_snd', 'bg', 'face'):
        manifest.append('[%s.tbl]\nSource = "tables/%s.txt"\nKind = table' % (name, name))


def main():
    os.makedirs(OUT, exist_ok=True)
    backgrounds()
    windows()
    backlog_window()
    choice()
    faces()
    animation()
    sounds()
    tables()
    with open(os.path.join(OUT, 'zudat005.kpk'), 'w', encoding='utf-8') as f:
        f.write('; The adventure archive, written by make-adv.py.\n[Archive]\nName = zudat005\n\n')
        f.write('\n\n'.join(manifest) + '\n')
    with open(os.path.join(OUT, 'adv-layout.txt'), 'w', encoding='ascii') as f:
        for set_name, button_id, x, y in layout:
            f.write('%s %d %d %d\n' % (set_name, button_id, x, y))


main()
