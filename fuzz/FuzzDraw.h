// Shared body of the picture fuzz targets: load the bytes, and if they load, draw the
// picture onto a bitmap of at most 512 x 512 pixels so that its drawing code runs too.
#pragma once

#include "Graphics.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstddef>
#include <cstdint>

template <class TPictureKind>
int FuzzLoadAndDraw(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt's warnings about odd input only slow the run down.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return new QGuiApplication(argc, argv);
    }();
    (void)app;

    TMemoryStream stream;
    stream.Write(data, size);
    stream.SetPosition(0);
    TPictureKind picture;
    try {
        picture.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    TBitmap bitmap;
    bitmap.SetSize(std::min(picture.Width(), 512), std::min(picture.Height(), 512));
    try {
        bitmap.Canvas()->Draw(0, 0, picture);
    } catch (const Exception&) {
    }
    return 0;
}
