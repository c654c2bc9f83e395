// What the benchmarks of the windows share: Qt's offscreen platform unless another is asked
// for, the command line [--threads N] [width height] followed by their own arguments, and the
// histogram tool window made ready to apply thresholds.
#pragma once

#include "HistDialog.h"
#include "Main.h"
#include "Parallel.h"

#include <QLineEdit>
#include <QSize>
#include <QStringList>
#include <QtGlobal>

// Call before the application object is made.
inline void PreferOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The arguments after the program's name, less a leading --threads N, which sets the scan
// threads.
inline QStringList ArgumentsAfterThreads(QStringList arguments)
{
    arguments.removeFirst();
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("--threads")) {
        SetScanThreads(arguments[1].toUInt());
        arguments.remove(0, 2);
    }
    return arguments;
}

// The picture's size: the first two arguments, or 24 megapixels.
inline QSize PictureSize(const QStringList& arguments)
{
    return arguments.size() >= 2 ? QSize(arguments[0].toInt(), arguments[1].toInt()) : QSize(6000, 4000);
}

// Opens the histogram tool window of the main window with the thresholds typed and taken in,
// ready for Apply.
inline THistogramDialog* HistogramToolWith(TMainForm& form, const QString& thresholds)
{
    form.SegmentationHistogramExecute();
    auto* histogram = form.findChild<THistogramDialog*>();
    histogram->KickStartTimerTimer(nullptr);
    histogram->findChild<QLineEdit*>(QStringLiteral("EdThreshold"))->setText(thresholds);
    for (int i = 0; i < 6; ++i)
        histogram->ChangeTimerTimer(nullptr);
    return histogram;
}
