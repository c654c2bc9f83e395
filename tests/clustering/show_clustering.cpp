// Opens the main window on the real display with a picture, runs a clustering over it from
// the tool window, and prints "ready" once the result shows, then waits to be ended. For a
// screenshot:  show_clustering PICTURE [CLUSTERS] [TOLERANCE]
#include "ClusterDialog.h"
#include "Forms.h"
#include "Main.h"
#include "clustseg.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    Application->Title = QStringLiteral("Parvalo");
    Application->HelpFile = QStringLiteral("PARVALO.HLP");
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: show_clustering PICTURE [CLUSTERS] [TOLERANCE]\n");
        return 2;
    }
    TMainForm form;
    MainForm = &form;
    form.move(0, 0);
    form.show();
    form.LoadImage(args[1]);
    form.SegmentationClustering->trigger();
    auto* tool = form.findChild<TClustDialog*>();
    tool->move(form.frameGeometry().right() + 8, 0);
    tool->findChild<QLineEdit*>(QStringLiteral("EdNumClusters"))->setText(args.value(2, QStringLiteral("6")));
    tool->findChild<QLineEdit*>(QStringLiteral("EdTolerance"))->setText(args.value(3, QStringLiteral("10")));
    tool->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [tool, poll] {
        if (tool->Worker())
            return;
        poll->stop();
        QTimer::singleShot(500, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    });
    poll->start(50);
    return TApplication::exec();
}
