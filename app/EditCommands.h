// Edit, Undo and Edit, Redo over the document's steps, and View, Show Original: the picture
// as it was before the last segmentation, shown in the view while the command is checked or
// while the backslash key is held over the main window.
#pragma once

#include "History.h"

#include <QObject>

#include <cstddef>

class TMainForm;

class TEditCommands : public QObject {
public:
    explicit TEditCommands(TMainForm* Form);

    TDocumentSteps& Steps() { return DocumentSteps; }
    const TDocumentSteps& Steps() const { return DocumentSteps; }
    // The memory the steps may hold: the setting "Edit/UndoMemoryMB", by default a quarter
    // of the machine's memory.
    static std::size_t MemoryLimit();

    // A run is about to draw into the working image (replacing it whole), and it has drawn its
    // result: the state before it becomes a step, or the status bar says that it could not
    // be kept.
    void RunStarting(bool Replacing);
    void RunChanged();
    // The status bar says that the state before a change could not be kept.
    void NoteNotKept();
    void Undo();
    void Redo();
    // Shows the picture before the last segmentation, or the working image again.
    void ShowOriginal(bool Shown);
    // The commands follow the steps and the busy state.
    void Update(bool Busy);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Step(bool Back);

    TMainForm* const Form;
    TDocumentSteps DocumentSteps;
    bool KeyHeld = false;
};
