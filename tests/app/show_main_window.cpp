// Opens the main window on the real display with a generated photo-like picture, for the
// screenshot scripts. Prints "ready" once the window shows the picture, then waits to be ended.
//   show_main_window                  the landscape, panned to the sun and the hills
//   show_main_window --fit PICTURE    PICTURE, fitted to the window by View, Fit to window
//   show_main_window --save PATH W H  writes the landscape at that size and ends
//   show_main_window --first PICTURE [--maximised]
//                                     PICTURE opened in the window as at the first start, with
//                                     View, Fit large pictures on open ticked; then maximised
#include "Forms.h"
#include "Graphics.h"
#include "Main.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// A landscape: sky fading to the horizon, a sun, rolling hills with grainy grass.
TBitmap Landscape(int w, int h)
{
    TBitmap b(w, h);
    std::srand(7);
    const double sunX = w * 0.7, sunY = h * 0.25, sunR = h * 0.08;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double hill = h * (0.62 + 0.06 * std::sin(x * 0.006) + 0.03 * std::sin(x * 0.021 + 1.3));
            const int grain = std::rand() % 24 - 12;
            unsigned r, g, bl;
            if (y > hill) {
                const double depth = (y - hill) / (h - hill);
                r = unsigned(40 + 50 * depth + grain);
                g = unsigned(120 + 60 * (1 - depth) + grain);
                bl = unsigned(40 + grain / 2 + 12);
            } else {
                const double t = double(y) / hill;
                r = unsigned(70 + 150 * t);
                g = unsigned(130 + 90 * t);
                bl = unsigned(230 - 20 * t);
                const double d = std::hypot(x - sunX, y - sunY);
                if (d < sunR)
                    r = 255, g = 236, bl = 150;
                else if (d < sunR * 2.5) {
                    const double glow = 1 - (d - sunR) / (sunR * 1.5);
                    r = unsigned(r + (255 - r) * glow * 0.6);
                    g = unsigned(g + (236 - g) * glow * 0.6);
                }
            }
            b.SetPixel(x, y, RGB(std::min(r, 255u), std::min(g, 255u), std::min(bl, 255u)));
        }
    }
    return b;
}
// Tells the script that the window shows its picture, once it has had time to paint.
void SayReadySoon()
{
    QTimer::singleShot(1500, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
}
} // namespace

int main(int argc, char** argv)
{
    // show_main_window --save PATH W H: writes the picture at that size and ends, for the
    // other screenshots.
    if (argc == 5 && QByteArray(argv[1]) == "--save") {
        QGuiApplication gui(argc, argv);
        Landscape(std::atoi(argv[3]), std::atoi(argv[4])).SaveToFile(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    TApplication app(argc, argv);
    // The window's settings go to a folder that ends with the program, never the user's.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    Application->Title = QStringLiteral("Parvalo");
    Application->HelpFile = QStringLiteral("PARVALO.HLP");
    const QStringList args = QCoreApplication::arguments();
    const bool fit = args.size() == 3 && args[1] == QLatin1String("--fit");
    const bool first = args.size() >= 3 && args[1] == QLatin1String("--first");
    if (first) {
        TMainForm form;
        MainForm = &form;
        form.show();
        form.ViewFitLargeOnOpen->setChecked(true);
        form.LoadImage(args[2]);
        if (args.size() == 4 && args[3] == QLatin1String("--maximised"))
            QTimer::singleShot(300, &form, [&form] {
                form.showMaximized();
                // Without a window manager nothing gives the window the screen: do what one would.
                form.setGeometry(form.screen()->availableGeometry());
            });
        SayReadySoon();
        return TApplication::exec();
    }
    QTemporaryDir dir;
    QString name = dir.filePath(QStringLiteral("landscape.bmp"));
    if (fit)
        name = args[2];
    else
        Landscape(1600, 1200).SaveToFile(name);

    TMainForm form;
    MainForm = &form;
    form.resize(760, 560);
    form.move(20, 10);
    form.show();
    form.LoadImage(name);
    if (fit) {
        form.ViewFitToWindow->trigger();
    } else {
        // Pan to the sun and the hills, as a drag or the thumbs would.
        form.HScrollBar->setValue(800 - 700);
        form.VScrollBar->setValue(600 - 250);
    }
    SayReadySoon();
    return TApplication::exec();
}
