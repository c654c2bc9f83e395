// What the tool windows that show a table share: Copy (also Ctrl+C anywhere in the window),
// Export..., which asks for a CSV file's name, and Close.
#pragma once

#include <QString>

#include <functional>

class QPushButton;
class QWidget;

// Connects the buttons; what Export throws goes to the exception box.
void ConnectTableButtons(QWidget* Window, QPushButton* Copy, QPushButton* Export, QPushButton* Close,
                         const std::function<void()>& CopyExecute, const std::function<void()>& ExportExecute);
// The file dialog of Export, titled so: the name chosen, or an empty text when cancelled.
std::function<QString()> CsvExportDialog(QWidget* Window, const QString& Title);
