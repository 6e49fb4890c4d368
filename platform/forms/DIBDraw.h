// Pictures of the component pack's TDIB class on screen and on the clipboard.
//
// The picture class stays free of the window system; these functions copy its pixels into what
// the widgets layer draws. Every depth a TDIB holds is taken: 8-bit pictures through their colour
// table, 24- and 32-bit ones as blue, green, red (the fourth byte ignored). The empty picture
// gives a null image.
#pragma once

#include <QImage>

#include "platform/dxpack/DIB.h"
#include "platform/forms/DXDraws.h"

// The picture as an opaque 32-bit image, top row first.
QImage DIBToImage(const TDIB& picture);
// Shows a copy of the picture in the paint box (a null picture for an empty one).
void SetPaintBoxDIB(TDXPaintBox& paintBox, const TDIB& picture);
// Puts a copy of the picture on the clipboard as a bitmap; an empty picture leaves the
// clipboard as it was and gives false.
bool ClipboardSetDIB(const TDIB& picture);
// The clipboard's picture as a 24-bit top-down TDIB; false (picture untouched) when the
// clipboard holds no picture.
bool ClipboardGetDIB(TDIB& picture);
