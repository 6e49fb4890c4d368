/*
 * Copies pixels between TDIB and QImage one scan line at a time, in both directions. Showing a
 * picture and putting it on the clipboard both go through DIBToImage, while reading the clipboard
 * first brings whatever format it holds to RGB32, so a single loop serves every source.
 */
#include "platform/forms/DIBDraw.h"

#include "platform/forms/Clipbrd.h"

QImage DIBToImage(const TDIB& picture) {
    if (picture.Empty()) return {};
    const int width = picture.Width(), height = picture.Height();
    QImage image(width, height, QImage::Format_RGB32);
    const int bitCount = picture.BitCount();
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = picture.ScanLine(y);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (bitCount == 8) {
            // The alpha byte is forced to opaque: a table entry of 0x00102030 is stored as
            // 0xFF102030.
            for (int x = 0; x < width; ++x) dst[x] = 0xFF000000u | picture.ColorTable(src[x]);
        } else {
            // Bytes per pixel: 3 at 24 bits and 4 at 32.
            const int step = bitCount / 8;
            for (int x = 0; x < width; ++x, src += step) dst[x] = qRgb(src[2], src[1], src[0]);
        }
    }
    return image;
}

void SetPaintBoxDIB(TDXPaintBox& paintBox, const TDIB& picture) {
    paintBox.SetPicture(DIBToImage(picture));
}

bool ClipboardSetDIB(const TDIB& picture) {
    if (picture.Empty()) return false;
    ClipboardSetPicture(DIBToImage(picture));
    return true;
}

bool ClipboardGetDIB(TDIB& picture) {
    const QImage image = ClipboardPicture();
    if (image.isNull()) return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    picture.SetSize(rgb.width(), rgb.height(), 24, true);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uint8_t* dst = picture.ScanLine(y);
        // dst is fetched afresh for each row, so any padding at a row's end is never written.
        for (int x = 0; x < rgb.width(); ++x, dst += 3) {
            dst[0] = static_cast<uint8_t>(qBlue(src[x]));
            dst[1] = static_cast<uint8_t>(qGreen(src[x]));
            dst[2] = static_cast<uint8_t>(qRed(src[x]));
        }
    }
    return true;
}
