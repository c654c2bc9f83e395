// Not a test: the main window with a picture and the histogram tool window over it, with
// three thresholds typed, on the real display, for scripts/screenshot-histogram.sh. With
// "after" it also applies them and waits for the run's end; with "suggest" it has the
// thresholds of three bands suggested instead of typed, and with "statistics" it applies
// those and opens the region statistics. Prints "ready" when there is something to see,
// then waits to be ended.
//   show_histogram_tool PICTURE [after|suggest|statistics]
#include "Forms.h"
#include "HistDialog.h"
#include "Main.h"
#include "Statistics.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    Application->Title = QStringLiteral("Parvalo");
    if (argc < 2) {
        std::fprintf(stderr, "usage: show_histogram_tool PICTURE [after]\n");
        return 2;
    }
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    const bool suggest = mode == "suggest" || mode == "statistics";
    const bool after = mode == "after" || mode == "statistics";
    TMainForm form(nullptr);
    MainForm = &form;
    form.resize(760, 560);
    form.move(0, 0);
    form.show();
    form.LoadImage(QString::fromLocal8Bit(argv[1]));
    form.SegmentationHistogram->trigger();
    auto* tool = form.findChild<THistogramDialog*>();
    tool->move(470, 60);
    if (suggest) {
        // After the first tick has built the histogram, as a user would.
        QTimer::singleShot(400, [tool] {
            tool->findChild<QSpinBox*>(QStringLiteral("SuggestBands"))->setValue(3);
            tool->findChild<QPushButton*>(QStringLiteral("Suggest"))->click();
        });
    } else {
        // "preview": the bands shown in the view as they are typed, before any Apply.
        tool->findChild<QCheckBox*>(QStringLiteral("Preview"))->setChecked(mode == "preview");
        tool->findChild<QLineEdit*>(QStringLiteral("EdThreshold"))->setText(QStringLiteral("60,120,180"));
    }

    // Let the first tick build the histogram and the text settle, then show or apply.
    QTimer::singleShot(1200, [&] {
        if (after)
            tool->ApplyClusteringExecute(nullptr);
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, [&form, poll, after, mode] {
            if (after && form.GetStatusBar()->SimpleText() != QLatin1String("Done."))
                return;
            poll->stop();
            if (mode == "statistics") {
                form.SegmentationStatistics->trigger();
                form.GetStatisticsTool()->resize(330, 200);
                form.GetStatisticsTool()->move(20, 330);
            }
            // A moment for the repaints, then tell the script.
            QTimer::singleShot(800, [] {
                std::printf("ready\n");
                std::fflush(stdout);
            });
        });
        poll->start(50);
    });
    return app.exec();
}
