/*
 * Passes pictures between QImage and Qt's clipboard; each function first touches Application
 * through its arrow operator, because QGuiApplication::clipboard() needs a live application
 * object.
 */
#include "platform/forms/Clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/forms/Forms.h"

void ClipboardSetPicture(const QImage& picture) {
    Application.operator->();  // the clipboard belongs to the application object
    QGuiApplication::clipboard()->setImage(picture);
}

QImage ClipboardPicture() {
    Application.operator->();
    return QGuiApplication::clipboard()->image();
}

bool ClipboardHasPicture() {
    Application.operator->();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasImage();
}
