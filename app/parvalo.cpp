// Entry point: the application object, its title and help file, and the main window.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Parvalo"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Parvalo"));
    window.resize(533, 471);
    window.show();
    return app.exec();
}
