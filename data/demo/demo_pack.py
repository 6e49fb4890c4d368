"""Pictures, button sets and the archive manifest shared by the demo data makers: each maker
writes its files into one folder of the build and lists them for its archive."""
import os
import subprocess

FONT = 'IPAGothic'
PNG_CLEAN = ['-define', 'png:exclude-chunks=date,time,gAMA,cHRM,bKGD,iCCP,sRGB']

# Normal, focused, lit and disabled button faces.
BLUE_BUTTONS = (('', '#3060c0', '#ffffff'), ('f', '#4a80f0', '#ffff80'),
                ('l', '#c08020', '#ffffff'), ('b', '#404040', '#808080'))


class Pack:
    """One maker's folder (out, named folder in the manifest's sources), its manifest entries and
    the button centres that tests click."""

    def __init__(self, out, folder, corner=8, button_faces=BLUE_BUTTONS, exclusive=0):
        self.out, self.folder, self.corner = out, folder, corner
        self.button_faces, self.exclusive = button_faces, exclusive
        self.layout = []
        self.manifest = []

    def im(self, *args):
        subprocess.run(['convert', *PNG_CLEAN, *args], check=True)

    def entry(self, name, extra=''):
        self.manifest.append('[%s.tpc]\nSource = "%s/%s.png"\nKind = picture\nTag = T8aB%s'
                             % (name, self.folder, name, extra))

    def panel(self, name, w, h, fill, stroke, text='', size=16, flags=None, origin=None,
              priority=None):
        path = os.path.join(self.out, name + '.png')
        args = ['-size', '%dx%d' % (w, h), 'xc:none', '-fill', fill, '-stroke', stroke,
                '-strokewidth', '2', '-draw',
                'roundrectangle 1,1 %d,%d %d,%d' % (w - 2, h - 2, self.corner, self.corner)]
        if text:
            args += ['-font', FONT, '-pointsize', str(size), '-fill', stroke, '-stroke', 'none',
                     '-gravity', 'center', '-annotate', '+0+0', text]
        self.im(*args, 'PNG32:' + path)
        self.entry(name, self.header(flags, origin, priority))

    def glyph(self, name, w, h, colour, text, size=16, origin=None, priority=None):
        """Text alone on a clear picture: digits and captions that sit on a window of their own."""
        self.im('-size', '%dx%d' % (w, h), 'xc:none', '-font', FONT, '-pointsize', str(size),
                '-fill', colour, '-gravity', 'center', '-annotate', '+0+0', text,
                'PNG32:' + os.path.join(self.out, name + '.png'))
        self.entry(name, self.header(None, origin, priority))

    @staticmethod
    def header(flags, origin, priority):
        # Pictures of one priority draw in no fixed order: whatever lies on another picture
        # needs a higher priority than it.
        extra = ''
        if flags:
            extra += '\nFlags = %s' % flags
        if origin:
            extra += '\nOriginX = %d\nOriginY = %d' % origin
        if priority:
            extra += '\nPriority = %d' % priority
        return extra

    def button(self, name, w, h, text, size=14, priority=None, disabled_face=True):
        # Without its disabled face a disabled button shows its normal or locked face and takes
        # no input (a disabled face is a picture, and pictures take clicks).
        for suffix, fill, stroke in self.button_faces:
            if suffix == 'b' and not disabled_face:
                continue
            self.panel(name + suffix, w, h, fill, stroke, text, size, flags='0x100',
                       priority=priority)

    def button_set(self, name, wait=6, last=12, exclusive=None):
        return ButtonSet(self, name, wait, last, exclusive)


class ButtonSet:
    """A set that fades in to its wait frame and out to its last frame. An exclusive set takes
    all input while it is the newest one shown (the pack's choice unless the set makes its own)."""

    def __init__(self, pack, name, wait=6, last=12, exclusive=None):
        self.pack, self.name, self.wait, self.last = pack, name, wait, last
        self.exclusive = pack.exclusive if exclusive is None else exclusive
        self.elements = []

    def element(self, file, x, y, button_id=None):
        keys = ['0 0x00FFFFFF 0 0 0 100 100 -1 %d %d' % (x, y),
                '%d 0xFFFFFFFF 0 0 0 100 100 -1 %d %d' % (self.wait, x, y),
                '%d 0x00FFFFFF 0 0 0 100 100 -1 %d %d' % (self.last, x, y)]
        self.elements.append((file, button_id, keys))

    def add_button(self, file, button_id, x, y, w, h):
        self.element(file, x, y, button_id)
        self.pack.layout.append((self.name, button_id, x + w // 2, y + h // 2))

    def write(self):
        lines = ['[ButtonSet]', 'FrameRate = 30', 'Exclusive = %d' % self.exclusive,
                 'LoopLength = 30', 'Wait = %d' % self.wait, 'LastFrame = %d' % self.last]
        for i, (file, button_id, keys) in enumerate(self.elements):
            lines += ['', '[Element%d]' % i, 'File = %s' % file, 'Layer = -1']
            if button_id is not None:
                lines += ['ButtonID = %d' % button_id, 'Flags = 0x3000']
            lines += ['#%d = "%s"' % (k, key) for k, key in enumerate(keys)]
        with open(os.path.join(self.pack.out, self.name + '.txt'), 'w', encoding='utf-8') as f:
            f.write('\n'.join(lines) + '\n')
        self.pack.manifest.append('[%s.rat]\nSource = "%s/%s.txt"\nKind = buttonset'
                                  % (self.name, self.pack.folder, self.name))
