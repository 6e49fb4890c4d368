#!/usr/bin/env python3
"""Makes the demo data of the parameter, eyecatch, ending and gallery screens into OUTDIR/gallery: the
parameter screen's frame (a set with the close button 280), its second background, a face per
heroine and level and the ten bar pieces, the eyecatch set with the buttons 104-108, the ending
picture, the gallery's frame (music player and exits), track titles and digits, the album's page
sets of its two groups and their thumbnails, and the manifest of zudat007.pak. gallery-layout.txt beside them gives one line
"SET ID X Y" per button, its centre in the 640x480 layout.

usage: make-gallery.py OUTDIR"""
import os
import sys

from demo_pack import FONT, Pack

OUT = os.path.join(sys.argv[1], 'gallery')
pack = Pack(OUT, 'gallery', exclusive=1)
layout, manifest = pack.layout, pack.manifest
im, entry, panel, button, ButtonSet = pack.im, pack.entry, pack.panel, pack.button, pack.button_set
glyph = pack.glyph

# Face levels the parameter screen asks for: 1-4 by the heroine's value, 10 for one not met yet.
FACE_LEVELS = (1, 2, 3, 4, 10)
HEROINES = ((1, '#e04060'), (2, '#40a0e0'))


def parameter_screen():
    path = os.path.join(OUT, 'param_bg.png')
    im('-size', '640x480', 'gradient:#182838-#405870', '-font', FONT, '-pointsize', '28',
       '-fill', '#ffffff', '-gravity', 'north', '-annotate', '+0+20', 'パラメーター', 'PNG24:' + path)
    entry('param_bg')
    button('param_close', 100, 32, '閉じる')
    s = ButtonSet('param_base')
    s.element('param_bg.tpc', 0, 0)
    s.add_button('param_close.tpc', 280, 520, 430, 100, 32)
    s.write()
    panel('param_bg2', 600, 360, 'rgba(10,20,40,0.6)', '#a0b0ff', origin=(20, 60))
    levels = {1: '…', 2: '・', 3: '◯', 4: '♪', 10: '？'}
    for row, (n, colour) in enumerate(HEROINES):
        y = 80 + row * 170
        for level in FACE_LEVELS:
            name = 'face%02d_%02d' % (n, level)
            path = os.path.join(OUT, name + '.png')
            im('-size', '128x128', 'xc:none', '-fill', colour, '-stroke', '#ffffff',
               '-strokewidth', '3', '-draw', 'circle 64,64 64,6', '-font', FONT,
               '-pointsize', '40', '-fill', '#ffffff', '-stroke', 'none', '-gravity', 'center',
               '-annotate', '+0+0', levels[level], 'PNG32:' + path)
            entry(name, '\nOriginX = %d\nOriginY = %d' % (40, y))
        for piece in range(10):
            name = 'bar%02d_%02d' % (n, piece)
            path = os.path.join(OUT, name + '.png')
            im('-size', '36x24', 'xc:none', '-fill', colour, '-stroke', '#ffffff',
               '-draw', 'roundrectangle 1,1 34,22 4,4', 'PNG32:' + path)
            entry(name, '\nOriginX = %d\nOriginY = %d' % (200 + piece * 40, y + 52))


def eyecatch():
    path = os.path.join(OUT, 'eye01_bg.png')
    im('-size', '640x480', 'gradient:#402030-#a06070', '-font', FONT, '-pointsize', '44',
       '-fill', '#ffffff', '-gravity', 'center', '-annotate', '+0-80', '序章　おわり', 'PNG24:' + path)
    entry('eye01_bg')
    s = ButtonSet('eye01')
    s.element('eye01_bg.tpc', 0, 0)
    for i, (button_id, label) in enumerate(((104, 'ロード'), (105, 'セーブ'), (106, '設定'),
                                            (107, 'タイトルへ'), (108, 'つづける'))):
        button('eye_b%d' % button_id, 110, 32, label)
        s.add_button('eye_b%d.tpc' % button_id, button_id, 25 + i * 120, 420, 110, 32)
    s.write()


def ending():
    path = os.path.join(OUT, 'ending_bg.png')
    im('-size', '640x480', 'gradient:#000010-#203060', '-font', FONT, '-pointsize', '24',
       '-fill', '#ffffff', '-gravity', 'center', '-annotate', '+0+0',
       'Kivo デモ\n\nおわり', 'PNG24:' + path)
    entry('ending_bg')


def gallery():
    """The gallery's frame: the music player's buttons 269-273, the exits 274 (title) and 257
    (simulator); two track titles and the digits of the track number."""
    path = os.path.join(OUT, 'gallery_bg.png')
    # The slash stands between the album's seen count (x 540) and its entry count (x 600).
    im('-size', '640x480', 'gradient:#102020-#305050', '-font', FONT, '-pointsize', '28',
       '-fill', '#ffffff', '-gravity', 'north', '-annotate', '+0+16', 'ギャラリー',
       '-pointsize', '18', '-gravity', 'northwest', '-annotate', '+566+60', '/',
       'PNG24:' + path)
    entry('gallery_bg')
    # The frame's buttons and the album's take input side by side: neither set is exclusive.
    s = ButtonSet('gallery_base', exclusive=0)
    s.element('gallery_bg.tpc', 0, 0)
    for i, (button_id, label) in enumerate(((269, '◀◀'), (270, '▶'), (271, '■'), (272, '▶▶'),
                                            (273, 'リピート'))):
        button('gal_b%d' % button_id, 64, 28, label, 12)
        s.add_button('gal_b%d.tpc' % button_id, button_id, 20 + i * 70, 440, 64, 28)
    for i, (button_id, label) in enumerate(((257, 'シミュレーター'), (274, 'タイトルへ'))):
        button('gal_b%d' % button_id, 110, 28, label, 12)
        s.add_button('gal_b%d.tpc' % button_id, button_id, 390 + i * 120, 440, 110, 28)
    s.write()
    for n, title in enumerate(('港の朝', '甲板の声')):
        panel('track%02d' % n, 200, 28, 'rgba(0,0,0,0.5)', '#ffffff', title, 14, origin=(20, 400))
    for d in range(10):
        glyph('num_l%d' % d, 16, 24, '#ffffff', str(d), 18)


# The album's groups: page set, caption, and thumbnails (label, colours) of its entries.
ALBUM_GROUPS = (('album_story', '物語', (('港の朝', '#203858', '#6090c0'), ('甲板', '#304050', '#a0b8d0'))),
                ('album_ending', 'エンディング', (('おわり', '#000010', '#203060'),)))
# Thumbnail slots, as the album table's POINTS / THUMB lists them.
SLOTS = ((40, 80), (240, 80), (440, 80), (40, 240), (240, 240), (440, 240))
# A page set's priority (that of its pictures) lifts it above the gallery's frame, whose pictures
# keep priority 0; the thumbnails lie above both.
PAGE_PRIORITY = 2


def album():
    """Each group's page set: the group buttons 250 and 251, the slot buttons 260-265 (frames the
    thumbnails sit on), previous and next page (266, 267) and back to the first group (268)."""
    button('alb_b250', 100, 26, '物語', 12, PAGE_PRIORITY)
    button('alb_b251', 100, 26, 'エンディング', 12, PAGE_PRIORITY)
    for button_id, label in ((266, '前へ'), (267, '次へ'), (268, '最初へ')):
        button('alb_b%d' % button_id, 70, 26, label, 12, PAGE_PRIORITY)
    # An empty slot is a locked, disabled frame that takes no click.
    button('alb_slot', 160, 120, '', priority=PAGE_PRIORITY, disabled_face=False)
    for set_name, caption, thumbs in ALBUM_GROUPS:
        s = ButtonSet(set_name, exclusive=0)
        s.add_button('alb_b250.tpc', 250, 40, 44, 100, 26)
        s.add_button('alb_b251.tpc', 251, 150, 44, 100, 26)
        for k, (x, y) in enumerate(SLOTS):
            s.add_button('alb_slot.tpc', 260 + k, x, y, 160, 120)
        # Between the lower slots (to y 360) and the track title (from y 400).
        for i, button_id in enumerate((266, 267, 268)):
            s.add_button('alb_b%d.tpc' % button_id, button_id, 40 + i * 80, 368, 70, 26)
        s.write()
        for n, (label, top, bottom) in enumerate(thumbs):
            name = 'th_%s%02d' % (set_name[6:], n)
            path = os.path.join(OUT, name + '.png')
            im('-size', '160x120', 'gradient:%s-%s' % (top, bottom), '-font', FONT, '-pointsize',
               '20', '-fill', '#ffffff', '-gravity', 'center', '-annotate', '+0+0', label,
               'PNG24:' + path)
            # Above the slot frames of the page set.
            entry(name, '\nPriority = 4096')


def tables():
    for name in ('param', 'eyecatch', 'ending', 'gallery_bg', 'album'):
        manifest.append('[%s.tbl]\nSource = "tables/%s.txt"\nKind = table' % (name, name))


def main():
    os.makedirs(OUT, exist_ok=True)
    parameter_screen()
    eyecatch()
    ending()
    gallery()
    album()
    tables()
    with open(os.path.join(OUT, 'zudat007.kpk'), 'w', encoding='utf-8') as f:
        f.write('; The parameter, eyecatch and ending archive, written by make-gallery.py.\n'
                '[Archive]\nName = zudat007\n\n')
        f.write('\n\n'.join(manifest) + '\n')
    with open(os.path.join(OUT, 'gallery-layout.txt'), 'w', encoding='ascii') as f:
        for set_name, button_id, x, y in layout:
            f.write('%s %d %d %d\n' % (set_name, button_id, x, y))


main()
