// Pictures on the system clipboard, as the class library's clipboard object holds bitmaps.
// Without a clipboard (no display) the calls work on the platform's in-process clipboard.
#pragma once

#include <QImage>

// Puts a copy of the picture on the clipboard, replacing what was there.
void ClipboardSetPicture(const QImage& picture);
// The clipboard's picture, or a null image when it holds none.
QImage ClipboardPicture();
bool ClipboardHasPicture();
