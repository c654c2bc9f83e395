// The file dialogs of the main window: Open and Save as, with a preview of the selected
// picture drawn by our own readers.
#pragma once

#include <QFileDialog>
#include <QString>

class QLabel;

namespace PictureDialogs {
// Filters in the dialog's syntax: description, then the patterns in parentheses.
extern const char* const OpenFilter;
extern const char* const SaveFilter;
// The extension the Save as dialog adds to a name typed without one.
extern const char* const DefaultExt;
} // namespace PictureDialogs

// A file dialog with a preview pane beside the file list. The pane shows a thumbnail of the
// selected file when one of our readers can decode it, and nothing otherwise.
class TPictureDialog : public QFileDialog {
    Q_OBJECT
public:
    enum class TKind { Open, Save };
    // Save proposes Current's name in its folder; choosing a type gives the name its extension.
    TPictureDialog(QWidget* parent, TKind kind, const QString& Current = {});

    // Shows the thumbnail of fileName, or clears the pane when it is not a readable picture.
    void ShowPreview(const QString& fileName);
    QLabel* Preview() const { return PreviewPane; }

    // Runs the dialog modally; the chosen name, or an empty text when cancelled.
    QString Run();

    // Qt checks the chosen file by the name it shows, which has U+FFFD in place of bytes
    // that are not UTF-8: it would find no such file to open, and not ask before replacing
    // one. Such a file is checked by its own name here.
    void accept() override;

private:
    QLabel* PreviewPane;
};
