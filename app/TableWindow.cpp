/*
 * Wires the shared buttons of table windows to actions the caller supplies, and makes the function
 * that asks for an export name.
 */
#include "TableWindow.h"

#include "FileNames.h"

#include "Forms.h"

#include <QAction>
#include <QFileDialog>
#include <QPushButton>

void ConnectTableButtons(QWidget* Window, QPushButton* Copy, QPushButton* Export, QPushButton* Close,
                         const std::function<void()>& CopyExecute, const std::function<void()>& ExportExecute)
{
    auto* copy = new QAction(Window);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WindowShortcut);
    // The shortcut works only once the action belongs to a widget.
    Window->addAction(copy);
    QObject::connect(copy, &QAction::triggered, Window, CopyExecute);
    QObject::connect(Copy, &QPushButton::clicked, Window, CopyExecute);
    // Captured by value, since the caller's function may be gone by the time of the click.
    QObject::connect(Export, &QPushButton::clicked, Window, [ExportExecute] { ShowingExceptions(ExportExecute); });
    QObject::connect(Close, &QPushButton::clicked, Window, &QWidget::close);
}

std::function<QString()> CsvExportDialog(QWidget* Window, const QString& Title)
{
    // Title is copied, but Window is a plain pointer and must outlive the returned function.
    return [Window, Title] {
        return FileNameFromDialog(
            QFileDialog::getSaveFileName(Window, Title, QString(), QStringLiteral("CSV files (*.csv);;All files (*)")));
    };
}
