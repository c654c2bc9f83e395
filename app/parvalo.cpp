// Entry point: the application object, its title and help file, and the main window.
#include "Forms.h"
#include "Main.h"
#include "about.h"

#include <memory>

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    try {
        Application->Title = QStringLiteral("Parvalo");
        Application->HelpFile = QStringLiteral("PARVALO.HLP");
        TApplication::setWindowIcon(ProgramEmblem());
        std::unique_ptr<TMainForm> form(MainForm = new TMainForm(nullptr));
        form->show();
        TApplication::exec();
    } catch (const std::exception& e) {
        Application->ShowException(e);
    }
    return 0;
}
