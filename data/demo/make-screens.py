#!/usr/bin/env python3
"""Makes the demo data of the game's screens into OUTDIR/screens: the pictures (ImageMagick),
the button-set descriptions, the manifest of zudat004.pak, the title tune (sox) and, beside
them, demo-layout.txt: one line "SET ID X Y" per button, its centre in the 640x480 layout (the
set "battle" holds the battle screen's unit rows, order menu entries and the enemy's spot).

usage: make-screens.py OUTDIR

Every button is a layer of its own whose keys keep it in one place, so the centre written here
is where the 2D library draws it while the set waits for input."""
import os
import subprocess
import sys

OUT = os.path.join(sys.argv[1], 'screens')
FONT = 'IPAGothic'
PNG_CLEAN = ['-define', 'png:exclude-chunks=date,time,gAMA,cHRM,bKGD,iCCP,sRGB']

layout = []      # (set, id, x, y)
manifest = []    # manifest sections in order
sets = {}        # name -> description text


def im(*args):
    subprocess.run(['convert', *PNG_CLEAN, *args], check=True)


def picture(name, w, h, fill, stroke, text='', size=16, flags=None):
    """A rounded panel or button with a centred label."""
    path = os.path.join(OUT, name + '.png')
    args = ['-size', '%dx%d' % (w, h), 'xc:none', '-fill', fill, '-stroke', stroke,
            '-strokewidth', '2', '-draw', 'roundrectangle 1,1 %d,%d 8,8' % (w - 2, h - 2)]
    if text:
        args += ['-font', FONT, '-pointsize', str(size), '-fill', stroke, '-stroke', 'none',
                 '-gravity', 'center', '-annotate', '+0+0', text]
    im(*args, 'PNG32:' + path)
    section = ['[%s.tpc]' % name, 'Source = "screens/%s.png"' % name, 'Kind = picture',
               'Tag = T8aB']
    if flags:
        section.append('Flags = %s' % flags)
    manifest.append('\n'.join(section))


def button(name, w, h, text, size=16):
    """A button's normal, focus, locked (lit) and disabled images."""
    for suffix, fill, stroke in (('', '#3060c0', '#ffffff'), ('f', '#4a80f0', '#ffff80'),
                                 ('l', '#c08020', '#ffffff'), ('b', '#404040', '#808080')):
        picture(name + suffix, w, h, fill, stroke, text, size, flags='0x100')


class ButtonSet:
    """A set whose panel fades in to the wait frame and out to the last frame; buttons follow."""

    def __init__(self, name, layout_set, wait=10, last=20, exclusive=True):
        self.name, self.layout_set, self.wait, self.last = name, layout_set, wait, last
        self.exclusive = exclusive
        self.elements = []

    def element(self, file, x, y, button_id=None):
        keys = ['0 0x00FFFFFF 0 0 0 100 100 -1 %d %d' % (x, y),
                '%d 0xFFFFFFFF 0 0 0 100 100 -1 %d %d' % (self.wait, x, y),
                '%d 0x00FFFFFF 0 0 0 100 100 -1 %d %d' % (self.last, x, y)]
        self.elements.append((file, button_id, keys))

    def add_button(self, file, button_id, x, y, w, h):
        self.element(file, x, y, button_id)
        if self.layout_set:
            layout.append((self.layout_set, button_id, x + w // 2, y + h // 2))

    def write(self):
        lines = ['[ButtonSet]', 'FrameRate = 30', 'Exclusive = %d' % int(self.exclusive), 'LoopLength = 30',
                 'Wait = %d' % self.wait, 'LastFrame = %d' % self.last]
        for i, (file, button_id, keys) in enumerate(self.elements):
            lines += ['', '[Element%d]' % i, 'File = %s' % file, 'Layer = -1']
            if button_id is not None:
                lines += ['ButtonID = %d' % button_id, 'Flags = 0x3000']
            lines += ['#%d = "%s"' % (k, key) for k, key in enumerate(keys)]
        with open(os.path.join(OUT, self.name + '.txt'), 'w', encoding='utf-8') as f:
            f.write('\n'.join(lines) + '\n')
        manifest.append('[%s.rat]\nSource = "screens/%s.txt"\nKind = buttonset' % (self.name, self.name))


def title_sets():
    im('-size', '640x480', 'gradient:#101830-#304878', '-font', FONT, '-pointsize', '48',
       '-fill', '#f0e0a0', '-gravity', 'north', '-annotate', '+0+60', 'Kivo デモ',
       'PNG24:' + os.path.join(OUT, 'title_bg.png'))
    manifest.append('[title_bg.tpc]\nSource = "screens/title_bg.png"\nKind = picture\nTag = T8aB')
    labels = ['はじめから', 'つづきから', '設定', 'ギャラリー', '終了']
    for i, label in enumerate(labels):
        button('title_b%d' % (i + 1), 200, 40, label, 18)
    for name, count in (('tiny', 5), ('title', 5)):
        s = ButtonSet(name, 'title' if name == 'title' else None)
        s.element('title_bg.tpc', 0, 0)
        for i in range(count):
            s.add_button('title_b%d.tpc' % (i + 1), i + 1, 220, 200 + i * 50, 200, 40)
        s.write()


QUESTIONS = ['ゲームを終了しますか？', 'このデータをロードしますか？', 'ここにセーブしますか？',
             '上書きしてセーブしますか？', 'このデータを削除しますか？', 'タイトルに戻りますか？',
             'ストーリーを続けますか？', 'シミュレーターに移りますか？', '設定を元に戻しますか？']

CONFIG_QUESTIONS = {30: 'この解像度をテストしますか？', 31: 'この解像度を使いますか？',
                    32: '映像の設定を元に戻しますか？'}


# The yes and no buttons lie inside the question's panel (400 x 160 at 120, 140), 16 pixels
# clear of its border; their centres stay off the title's buttons (x 220 to 420), which a click
# meant for a dialog that has not come in yet would otherwise press.
def dialog_buttons(s):
    s.add_button('dlg_yes.tpc', 110, 136, 240, 100, 36)
    s.add_button('dlg_no.tpc', 111, 404, 240, 100, 36)


def dialog_sets():
    button('dlg_yes', 100, 36, 'はい', 18)
    button('dlg_no', 100, 36, 'いいえ', 18)
    for n, question in enumerate(QUESTIONS):
        panel = 'dlg_q%02d' % n
        picture(panel, 400, 160, 'rgba(20,30,60,1.0)', '#ffffff', question, 20)
        s = ButtonSet('dialog%02d' % n, 'dialog' if n == 0 else None)
        s.element(panel + '.tpc', 120, 140)
        dialog_buttons(s)
        s.write()
    # The configuration screen's questions: testing a resolution, keeping it, resetting video.
    for n, question in CONFIG_QUESTIONS.items():
        panel = 'dlg_q%02d' % n
        picture(panel, 400, 160, 'rgba(20,30,60,1.0)', '#ffffff', question, 20)
        s = ButtonSet('dialog%02d' % n, None)
        s.element(panel + '.tpc', 120, 140)
        dialog_buttons(s)
        s.write()


def config_sets():
    """The configuration screen: the background with the tabs, OK and Cancel (cfg00), and the
    general tab's choices and volume rows on the panel (cfg01). Both take input side by side."""
    picture('cfg_panel', 600, 440, 'rgba(20,30,60,1.0)', '#a0b0ff')
    s = ButtonSet('cfg00', 'config', exclusive=False)
    # The panel lies under every page: the pages' sets are drawn above the background's.
    s.element('cfg_panel.tpc', 20, 20)
    for i, (button_id, label) in enumerate(((500, '一般'), (501, '映像'))):
        button('cfg_t%d' % button_id, 100, 32, label, 16)
        s.add_button('cfg_t%d.tpc' % button_id, button_id, 40 + i * 110, 30, 100, 32)
    for i, (button_id, label) in enumerate(((504, 'OK'), (505, 'キャンセル'))):
        button('cfg_t%d' % button_id, 110, 32, label, 16)
        s.add_button('cfg_t%d.tpc' % button_id, button_id, 380 + i * 120, 420, 110, 32)
    s.write()
    # Rows of the general tab: label, then (button id, caption) pairs. The first button of each
    # speed row sets 2, the slowest pace (the longest reveal of a character, the longest wait
    # before auto mode goes on), the last one 0, the fastest.
    rows = [('文字速度', [(505, '遅い'), (506, '普通'), (507, '速い')]),
            ('オート速度', [(508, '遅い'), (509, '普通'), (510, '速い')]),
            ('エフェクト', [(512, 'あり'), (511, 'なし')]),
            ('カメラ', [(513, '通常'), (514, '反転')]),
            ('補助', [(515, 'なし'), (516, 'あり')]),
            ('音楽', [(520, '消')] + [(521 + i, str(5 - i)) for i in range(5)]),
            ('ムービー', [(526, '消')] + [(527 + i, str(5 - i)) for i in range(5)]),
            ('音声', [(532, '消')] + [(533 + i, str(5 - i)) for i in range(5)]),
            ('効果音', [(538, '消')] + [(539 + i, str(5 - i)) for i in range(5)])]
    s = ButtonSet('cfg01', 'config', exclusive=False)
    for r, (label, buttons) in enumerate(rows):
        picture('cfg_l%d' % r, 100, 28, 'rgba(0,0,0,0)', '#ffffff', label, 14)
        s.element('cfg_l%d.tpc' % r, 40, 80 + r * 36)
        for i, (button_id, caption) in enumerate(buttons):
            button('cfg_b%d' % button_id, 56, 28, caption, 14)
            s.add_button('cfg_b%d.tpc' % button_id, button_id, 150 + i * 62, 80 + r * 36, 56, 28)
    s.write()


def video_sets():
    """The Video tab (cfg02: resolution arrows, colour depth, model detail and Ultra, reset and
    test), its cover while locked (cfg03), the digit pictures of the resolution and one set per
    detail row (cfgd01 ...): a label and the row's level buttons, placed by the page."""
    s = ButtonSet('cfg02', 'config', exclusive=False)
    rows = [('解像度', [(550, '◀', 150), (551, '▶', 390)]),
            ('色数', [(552, '16', 150), (553, '32', 212)]),
            ('モデル', [(554, '低', 150), (555, '中', 212), (556, '高', 274), (557, '最高', 336)]),
            ('', [(503, 'テスト', 150), (502, '初期値', 212)])]
    for r, (label, buttons) in enumerate(rows):
        if label:
            picture('cfg_vl%d' % r, 100, 28, 'rgba(0,0,0,0)', '#ffffff', label, 14)
            s.element('cfg_vl%d.tpc' % r, 40, 80 + r * 36)
        for button_id, caption, x in buttons:
            button('cfg_b%d' % button_id, 56, 28, caption, 14)
            s.add_button('cfg_b%d.tpc' % button_id, button_id, x, 80 + r * 36, 56, 28)
    s.write()
    # The cover dims the page's own rows, between the tabs and OK/Cancel, which stay live.
    picture('cfg_cover', 600, 340, 'rgba(0,0,0,0.6)', '#000000')
    s = ButtonSet('cfg03', None, exclusive=False)
    s.element('cfg_cover.tpc', 20, 70)
    s.write()
    for d in range(10):
        for name, size in (('cfg_nl', 22), ('cfg_ns', 14)):
            picture('%s%d' % (name, d), 20, 28, 'rgba(0,0,0,0)', '#ffff80', str(d), size)
            manifest[-1] += '\nPriority = 10'
    path = os.path.join(OUT, 'cfg_hyphen.png')
    im('-size', '20x28', 'xc:none', '-font', FONT, '-pointsize', '20', '-fill', '#ffff80',
       '-gravity', 'center', '-annotate', '+0+0', 'x', 'PNG32:' + path)
    manifest.append('[cfg_hyphen.tpc]\nSource = "screens/cfg_hyphen.png"\nKind = picture\n'
                    'Tag = T8aB\nOriginX = 294\nOriginY = 80\nPriority = 10')
    details = [('異方性', [(600, '双線形'), (601, '三線形'), (602, '異方性')]),
               ('圧縮', [(610, 'なし'), (611, 'あり')]),
               ('環境マップ', [(620, 'なし'), (621, 'あり')]),
               ('グレア', [(630, 'なし'), (631, 'あり')]),
               ('光の効果', [(640, 'なし'), (641, 'あり')]),
               ('法線マップ', [(650, 'なし'), (651, 'あり')]),
               ('シェーダー', [(660, 'なし'), (661, '1.1'), (662, '2.0')])]
    for r, (label, buttons) in enumerate(details):
        picture('cfg_dl%d' % r, 100, 28, 'rgba(0,0,0,0)', '#ffffff', label, 14)
        s = ButtonSet('cfgd%02d' % (r + 1), None, exclusive=False)
        s.element('cfg_dl%d.tpc' % r, 0, 0)
        for i, (button_id, caption) in enumerate(buttons):
            button('cfg_b%d' % button_id, 56, 28, caption, 14)
            s.add_button('cfg_b%d.tpc' % button_id, button_id, 110 + i * 62, 0, 56, 28)
        s.write()
    # The display test's pictures: shown while its scene loads, and its window with a face. The
    # window is centred across the 640-wide layout (the test anchors it at the bottom middle of
    # any screen) and holds the face at its left, before the test's own lines from x 148.
    picture('cfg_loading', 200, 40, 'rgba(20,30,60,1.0)', '#ffffff', '読み込み中', 18)
    picture('cfg_window', 500, 100, 'rgba(20,30,60,0.8)', '#a0b0ff')
    picture('cfg_face', 64, 64, 'rgba(240,200,160,1.0)', '#804020', '顔', 24)
    origins = {'cfg_loading': (220, 220), 'cfg_window': (70, 330), 'cfg_face': (78, 348)}
    for section in manifest:
        name = section.split(']')[0][1:-4]
        if name in origins and 'OriginX' not in section:
            extra = '\nOriginX = %d\nOriginY = %d' % origins[name]
            # The face lies on its window.
            if name == 'cfg_face':
                extra += '\nPriority = 1'
            manifest[manifest.index(section)] = section + extra


def menu_sets():
    picture('menu_panel', 240, 360, 'rgba(20,30,60,0.9)', '#a0b0ff')
    labels = {91: 'ロード', 92: 'セーブ', 93: '設定', 94: 'タイトルへ', 95: '戻る',
              100: 'シミュレーター', 101: '戻る'}
    for button_id, label in labels.items():
        button('menu_b%d' % button_id, 200, 36, label, 18)
    for name, ids in (('menu', [91, 92, 93, 94, 95]), ('menu_sa', [91, 92, 93, 94, 100, 101])):
        s = ButtonSet(name, None)
        s.element('menu_panel.tpc', 200, 60)
        for i, button_id in enumerate(ids):
            s.add_button('menu_b%d.tpc' % button_id, button_id, 220, 80 + i * 50, 200, 36)
            if name == 'menu' or button_id in (100, 101):
                layout.append(('menu', button_id, 220 + 100, 80 + i * 50 + 18))
        s.write()


def saveload_sets():
    picture('sl_panel', 640, 480, 'rgba(16,24,48,1.0)', '#a0b0ff')
    for row in range(10):
        button('sl_row%d' % row, 260, 30, '')
    for page in range(10):
        button('sl_page%d' % page, 26, 26, str(page + 1), 14)
    button('sl_delete', 80, 32, '削除', 16)
    button('sl_load', 80, 32, 'ロード', 16)
    button('sl_save', 80, 32, 'セーブ', 16)
    button('sl_back', 80, 32, '戻る', 16)
    for mode, first, action in (('load', 430, 'sl_load'), ('save', 460, 'sl_save')):
        s = ButtonSet(mode, mode)
        s.element('sl_panel.tpc', 0, 0)
        for row in range(10):
            s.add_button('sl_row%d.tpc' % row, first + row, 40, 60 + row * 34, 260, 30)
        for page in range(10):
            s.add_button('sl_page%d.tpc' % page, first + 10 + page, 40 + page * 30, 420, 26, 26)
        s.add_button('sl_delete.tpc', first + 20, 380, 420, 80, 32)
        s.add_button(action + '.tpc', first + 21, 470, 420, 80, 32)
        s.add_button('sl_back.tpc', first + 22, 560, 420, 80, 32)
        s.write()
    for n, colour in ((2, '#e04060'), (3, '#40c080')):
        path = os.path.join(OUT, 'icon%02d.png' % n)
        im('-size', '24x24', 'xc:none', '-fill', colour, '-draw', 'circle 12,12 12,2', 'PNG32:' + path)
        manifest.append('[icon%02d.tpc]\nSource = "screens/icon%02d.png"\nKind = picture\nTag = T8aB'
                        % (n, n))


SIM_QUESTIONS = {33: 'シミュレーションを中断しますか？', 34: '中断したデータを上書きしますか？',
                 35: '中断したシミュレーションを再開しますか？'}
for _m, _route in enumerate(['赤', '青', '緑', '黄', '紫', '白']):
    SIM_QUESTIONS[40 + 2 * _m] = '%sのミッションを再開しますか？' % _route
    SIM_QUESTIONS[41 + 2 * _m] = '%sのシミュレーターを再開しますか？' % _route


def sim_sets():
    """The simulator: the launcher (modes 400-411, back 412), the ranking board (tabs 420 and
    421, back 422) with its route titles, tab captions and highlight, the mode select (mission
    415, simulator 416) and the questions of the resume offer (messages 35 and 40-51)."""
    picture('sim_panel', 600, 440, 'rgba(16,24,48,1.0)', '#a0b0ff')
    s = ButtonSet('sim_launcher', 'simlauncher')
    s.element('sim_panel.tpc', 20, 20)
    for m in range(6):
        for kind, caption in ((0, 'ミッション %d' % (m + 1)), (1, '記録 %d' % (m + 1))):
            button_id = 400 + 2 * m + kind
            button('sim_b%d' % button_id, 160, 36, caption, 16)
            s.add_button('sim_b%d.tpc' % button_id, button_id, 120 + kind * 220, 60 + m * 50,
                         160, 36)
    button('sim_b412', 120, 36, '戻る', 16)
    s.add_button('sim_b412.tpc', 412, 480, 400, 120, 36)
    s.write()
    s = ButtonSet('sim_rank', 'simrank', exclusive=False)
    s.element('sim_panel.tpc', 20, 20)
    for i, (button_id, caption) in enumerate(((420, 'ミッション'), (421, 'シミュレーター'))):
        button('sim_b%d' % button_id, 140, 30, caption, 14)
        s.add_button('sim_b%d.tpc' % button_id, button_id, 40 + i * 150, 40, 140, 30)
    button('sim_b422', 120, 36, '戻る', 16)
    s.add_button('sim_b422.tpc', 422, 480, 420, 120, 36)
    s.write()
    for r in range(6):
        picture('sim_route%d' % r, 140, 30, 'rgba(0,0,0,0)', '#ffff80', 'ルート %d' % (r + 1), 16)
        s = ButtonSet('sim_route%d' % r, None)
        s.element('sim_route%d.tpc' % r, 440, 40)
        s.write()
    for key, caption in ((420, 'ミッションの記録'), (421, 'シミュレーターの記録')):
        picture('sim_tab%d' % key, 200, 24, 'rgba(0,0,0,0)', '#ffffff', caption, 14)
        s = ButtonSet('sim_tab%d' % key, None)
        s.element('sim_tab%d.tpc' % key, 220, 74)
        s.write()
    picture('sim_hl', 540, 30, 'rgba(255,255,128,0.3)', '#ffff80')
    picture('sim_mode', 300, 120, 'rgba(20,30,60,1.0)', '#ffffff', 'モードを選んでください', 16)
    s = ButtonSet('sim_modesel', 'simmode')
    s.element('sim_mode.tpc', 170, 180)
    for i, (button_id, caption) in enumerate(((415, 'ミッション'), (416, 'シミュレーター'))):
        button('sim_b%d' % button_id, 120, 36, caption, 14)
        s.add_button('sim_b%d.tpc' % button_id, button_id, 190 + i * 140, 250, 120, 36)
    s.write()
    for n, question in SIM_QUESTIONS.items():
        panel = 'dlg_q%02d' % n
        picture(panel, 400, 160, 'rgba(20,30,60,1.0)', '#ffffff', question, 18)
        s = ButtonSet('dialog%02d' % n, None)
        s.element(panel + '.tpc', 120, 140)
        dialog_buttons(s)
        s.write()
    manifest.append('[scoreattack.tbl]\nSource = "tables/scoreattack.txt"\nKind = table')


def chapter_picture():
    path = os.path.join(OUT, 'chap01_bg.png')
    im('-size', '640x480', 'xc:black', '-font', FONT, '-pointsize', '40', '-fill', '#ffffff',
       '-gravity', 'center', '-annotate', '+0+0', '第一章　はじまり', 'PNG24:' + path)
    manifest.append('[chap01_bg.tpc]\nSource = "screens/chap01_bg.png"\nKind = picture\nTag = T8aB')
    s = ButtonSet('chap01', None, wait=15, last=30)
    s.element('chap01_bg.tpc', 0, 0)
    s.write()


def battle_sets():
    """The battle's loading banners, the result screens (the story's panel with Close 350; the
    simulator's with Close 350 and Suspend 351,
    digits in three colours and a hyphen) and the game-over sets of the story (360, 362) and of
    the simulator (360, 361 retry, 362)."""
    picture('slg_loadbt', 240, 40, 'rgba(20,30,60,0.9)', '#ffffff', '読み込み中', 18)
    picture('slg_loadbtf', 240, 40, 'rgba(20,60,30,0.9)', '#ffffff', 'クリックで開始', 18)
    for colour, fill in (('s', '#ffffff'), ('y', '#ffe040'), ('r', '#ff5050')):
        for d in range(10):
            path = os.path.join(OUT, 'num_%s%d.png' % (colour, d))
            im('-size', '12x18', 'xc:none', '-font', FONT, '-pointsize', '16', '-fill', fill,
               '-gravity', 'center', '-annotate', '+0+0', str(d), 'PNG32:' + path)
            manifest.append('[num_%s%d.tpc]\nSource = "screens/num_%s%d.png"\nKind = picture\n'
                            'Tag = T8aB' % (colour, d, colour, d))
    im('-size', '12x18', 'xc:none', '-fill', '#c0c0c0', '-draw', 'rectangle 2,8 9,10',
       'PNG32:' + os.path.join(OUT, 'num_hyphen.png'))
    manifest.append('[num_hyphen.tpc]\nSource = "screens/num_hyphen.png"\nKind = picture\nTag = T8aB')
    # The result is blue and the game over red all over, so that a grab of either tells them
    # apart by colour alone.
    picture('result_bg', 600, 440, 'rgba(30,70,170,1.0)', '#ffffff', '', 20)
    result_captions(os.path.join(OUT, 'result_bg.png'))
    picture('result_retry', 80, 24, '#802020', '#ffffff', 'RETRY', 14)
    button('res_close', 120, 36, '閉じる', 18)
    button('res_suspend', 120, 36, '中断', 18)
    # The story's result offers Close alone: suspending belongs to a simulator run, whose panels
    # (score_attack_results) carry button 351 beside it.
    s = ButtonSet('result', 'result')
    s.element('result_bg.tpc', 20, 20)
    s.add_button('res_close.tpc', 350, 360, 410, 120, 36)
    s.write()
    score_attack_results()
    picture('gameover_bg', 600, 440, 'rgba(170,30,30,1.0)', '#ffffff', 'GAME OVER', 32)
    button('go_title', 120, 36, 'タイトルへ', 16)
    button('go_retry', 120, 36, 'リトライ', 16)
    button('go_close', 120, 36, '閉じる', 16)
    for name, ids in (('gameover', (360, 362)), ('gameover_sa', (360, 361, 362))):
        s = ButtonSet(name, name)
        s.element('gameover_bg.tpc', 20, 20)
        files = {360: 'go_title.tpc', 361: 'go_retry.tpc', 362: 'go_close.tpc'}
        for i, button_id in enumerate(ids):
            s.add_button(files[button_id], button_id, 130 + i * 130, 290, 120, 36)
        s.write()


# The result table's columns as the RESULT section lays them out (leftmost slot, slots; 12-pixel
# digits, right-aligned) and its rows (y of unit rows 0-7 and of the total).
RESULT_COLUMNS = ((120, 6, 'スコア'), (210, 4, '評価'), (270, 4, 'ボーナス'), (330, 4, 'ポイント'),
                  (400, 7, '累計スコア'), (500, 7, '累計ポイント'))
RESULT_ROWS = tuple((70 + 30 * r, label) for r, label in enumerate(
    ('自機', '僚機 1', '僚機 2', '僚機 3', '僚機 4', '僚機 5', '僚機 6', 'その他'))) + ((340, '合計'),)


def result_captions(path):
    """Column captions right-aligned over the numbers and row names at the left, on the result
    panel (placed at 20, 20)."""
    args = [path, '-font', FONT, '-pointsize', '11', '-fill', '#c8d8ff', '-gravity', 'northeast']
    for x, slots, caption in RESULT_COLUMNS:
        args += ['-annotate', '+%d+%d' % (600 - (x - 20 + slots * 12), 26), caption]
    args += ['-pointsize', '14', '-fill', '#ffffff', '-gravity', 'northwest']
    for y, label in RESULT_ROWS:
        args += ['-annotate', '+%d+%d' % (18, y - 20), label]
    im(*args, 'PNG32:' + path)


# Where the battle screen's HUD pieces are once the battle's opening scene is over: the unit list
# places row r's frame (136 x 26, make-battle-hud.py) at (16, 231 + 30 r); the enemy ship holds
# the middle of the screen once the view follows it (Page Up cycles the view's target); the order
# menu opens at the pointer with its top frame (8 high) above entries 120 x 20 one under the
# other, all shown (Attack is entry 2).
BATTLE_ENEMY = (320, 240)


def battle_layout():
    """The set "battle": unit rows 1-8, order menu entries 10-19 (entry i at 10 + i) opened at
    the enemy ship, the enemy ship 100."""
    rows = [('battle', 1 + r, 16 + 136 // 2, 231 + 30 * r + 26 // 2) for r in range(8)]
    x, y = BATTLE_ENEMY
    entries = [('battle', 10 + i, x + 120 // 2, y + 8 + 20 * i + 20 // 2) for i in range(10)]
    return rows + entries + [('battle', 100, x, y)]


def score_attack_stages():
    """(kind, route, stage, code) of every stage of the score-attack table, kind 0 mission and
    1 simulator."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'tables', 'scoreattack.txt')
    sections, current = {}, None
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            if line.startswith('[') and line.endswith(']'):
                current = sections.setdefault(line[1:-1], {})
            elif current is not None and line.startswith('#') and '=' in line:
                key, value = line[1:].split('=', 1)
                current[int(key)] = value.strip().strip('"')
    stages = []
    for kind, section in enumerate(('MISSION', 'SIMULATOR')):
        for route, name in sorted(sections.get(section, {}).items()):
            for stage, text in sorted(sections.get(name, {}).items()):
                stages.append((kind, route, stage, int(text.split(',')[0], 0)))
    return stages


def score_attack_results():
    """One result panel per stage of a simulator run, named as the result screen asks for it:
    the stage code with the route (plus 1) in bits 12-15."""
    done = set()
    for kind, route, stage, code in score_attack_stages():
        name = 'result_sa%04x' % ((code & ~0xF000) | ((route + 1) & 15) << 12)
        if name in done:
            continue
        done.add(name)
        caption = 'ルート %d %s 第%dステージ' % (route + 1, ('ミッション', 'シミュレーター')[kind],
                                              stage + 1)
        picture(name + '_t', 320, 30, 'rgba(0,0,0,0)', '#ffff80', caption, 16)
        s = ButtonSet(name, None)
        s.element('result_bg.tpc', 20, 20)
        s.element(name + '_t.tpc', 160, 30)
        s.add_button('res_close.tpc', 350, 360, 410, 120, 36)
        s.add_button('res_suspend.tpc', 351, 160, 410, 120, 36)
        s.write()


def tables():
    for name in ('title', 'dialog', 'menu', 'saveload', 'adv_str', 'chapter', 'result',
                 'gameover'):
        manifest.append('[%s.tbl]\nSource = "tables/%s.txt"\nKind = table' % (name, name))


def tune():
    # One minute of a quiet two-note tune: long enough that the title never ends it in a test.
    subprocess.run(['sox', '-n', '-r', '22050', '-c', '2', '-C', '0', os.path.join(OUT, 'title.ogg'),
                    'synth', '60', 'sine', '330', 'sine', '440', 'vol', '0.3'], check=True)
    manifest.append('[title.ogg]\nSource = "screens/title.ogg"')


def main():
    os.makedirs(OUT, exist_ok=True)
    title_sets()
    dialog_sets()
    config_sets()
    video_sets()
    menu_sets()
    saveload_sets()
    sim_sets()
    chapter_picture()
    battle_sets()
    tables()
    tune()
    with open(os.path.join(OUT, 'zudat004.kpk'), 'w', encoding='utf-8') as f:
        f.write('; The screens archive, written by make-screens.py.\n[Archive]\nName = zudat004\n\n')
        f.write('\n\n'.join(manifest) + '\n')
    # The backlog window's buttons (drawn by make-adv.py: 40x30 at x 580, y 20, 400 and 440).
    layout.extend([('backlog', 130, 600, 35), ('backlog', 131, 600, 415), ('backlog', 132, 600, 455)])
    # The map's rooms and floor buttons (drawn by make-map.py: rooms 160x80 at 120,120 and
    # 320,120 on floor 151 and at 220,180 on floor 152; floor buttons 80x36 at 430,272 and
    # 526,272).
    layout.extend([('map', 10, 200, 160), ('map', 11, 400, 160), ('map', 20, 300, 220),
                   ('map', 151, 470, 290), ('map', 152, 566, 290)])
    layout.extend(battle_layout())
    with open(os.path.join(OUT, 'demo-layout.txt'), 'w', encoding='ascii') as f:
        for set_name, button_id, x, y in layout:
            f.write('%s %d %d %d\n' % (set_name, button_id, x, y))


main()
