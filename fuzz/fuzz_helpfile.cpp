// Help files: whatever bytes a help file holds, the viewer loads it or reports it, and
// opens the contents or a topic without crashing.
#include "Forms.h"
#include "HelpViewer.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
// Both live until the process ends: taking Qt down from exit handlers would race its own
// global objects.
TApplication* App = nullptr;
QTemporaryDir* Dir = nullptr;
int Argc = 1;
char Arg0[] = "fuzz_helpfile";
char* Argv[] = {Arg0, nullptr};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    App = new TApplication(Argc, Argv);
    Dir = new QTemporaryDir;
    TApplication::MessageBoxHook = [](const QString&, const QString&, int) { return IDOK; };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A new name for every input, so the viewer never takes it for the file it has shown.
    static unsigned serial = 0;
    const QString path = Dir->filePath(QStringLiteral("%1.HLP").arg(serial++));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    THelpViewer::HelpRequest(path, HELP_FINDER, 0);
    THelpViewer::HelpRequest(path, HELP_CONTEXT, 1001);
    if (THelpViewer* viewer = THelpViewer::Instance()) {
        viewer->FindEdit->setText(QStringLiteral("a"));
        viewer->FindNext();
        viewer->FindNext(TFindDirection::Backward);
    }
    QFile::remove(path);
    return 0;
}
