// The tool window "Objects": the connected pieces of every colour of the working image after a
// run, found on other threads with the connectivity chosen, counted per colour and listed
// with their measurements in a table that sorts by any column and leaves out the objects
// under a minimum size, which are counted apart. The selected row's object is outlined in
// the view. The objects shown are copied or exported as CSV; the result's label maps are
// exported as images.
#pragma once

#include "Objects.h"
#include "ObjectsModel.h"
#include "RegionStatistics.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TMainForm;
class TThread;

namespace Ui {
class ObjectsDialog;
}

// What the window shows of one labelling, all made on the labelling's thread: the table, its
// objects in id order for the rows, and the sizes of each colour's objects.
struct TFoundObjects {
    struct TColour {
        TColor Colour = 0;
        std::vector<std::uint64_t> Sizes; // ascending
    };
    std::shared_ptr<const TObjectTable> Table;
    TObjectsModel::TOrder InIdOrder;
    std::vector<TColour> Colours; // the most objects first, then by #rrggbb
};
TFoundObjects FindObjectsToShow(const TBitmap& Image, TConnectivity Connectivity);

class TObjectsDialog : public QWidget {
    Q_OBJECT
public:
    // A modeless tool window over the main window, freed when closed, showing the objects of
    // a copy of its working image; the boxes go to its view. The copy is made on another
    // thread, the main window busy meanwhile so that nothing changes the image.
    explicit TObjectsDialog(TMainForm* Owner);
    ~TObjectsDialog() override;

    // The file name Export writes, or an empty text to cancel; tests replace the dialog.
    std::function<QString()> ExportDialog;

    // The label maps of the result: every pixel the number of its colour, or its object's id.
    enum class TLabelMap { lmColours, lmObjects };
    // The file name that map is written to, or an empty text to cancel; tests replace the
    // dialog.
    std::function<QString(TLabelMap)> LabelsDialog;

    // The objects are being found; the table shows none until then.
    bool IsFinding() const { return Finding; }
    TObjectsModel* GetModel() const { return Model; }

    // The objects shown as CSV, in id order, to the clipboard (also Ctrl+C), once made on
    // another thread.
    void CopyExecute(QObject* Sender);
    // The same text to a file, made and written on another thread; a name without an
    // extension gets ".csv". A failure is shown once the thread ends.
    void ExportExecute(QObject* Sender);
    // Export Labels and Export Object Labels: the map made and written on another thread, as
    // parvalo-batch writes it with --labels (PNG, or TIFF under ".tif" or ".tiff"; ".png" added
    // to a name without an extension) or --object-labels (TIFF; ".tif" added) and the window's
    // connectivity. Another extension is refused at once, a failure to write shown once the
    // thread ends. Offered after a run, once the objects are found.
    void ExportLabelsExecute(TLabelMap Map);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Labels the copy anew on another thread, with the connectivity chosen; once the copy is
    // made, when it is not yet.
    void FindAside();
    TConnectivity ChosenConnectivity() const;
    // The copy is made or has failed, or the window closes and waits for it: the main window
    // is no longer kept busy.
    void EndCopy();
    void ShowFound(std::shared_ptr<TFoundObjects> Value);
    // The summary and the colours' counts for the minimum size.
    void ShowCounts();
    void SeMinPixelsChange();
    void TableSelectionChange();
    // The rows changed: the object selected before is selected again, if it is still shown.
    void SelectAgain();
    void ClearBox();

    std::unique_ptr<Ui::ObjectsDialog> ui;
    TObjectsModel* Model;
    QPointer<TMainForm> MainWindow;
    TThread* Copying = nullptr; // the thread that makes the copy, until it hands it over
    bool HoldsBusy = false; // the main window is busy while the copy is made
    std::shared_ptr<const TBitmap> Source;
    // The values the run started from, for the colours' numbers; null before a run.
    std::shared_ptr<const TSourceValues> RunSource;
    std::shared_ptr<const TFoundObjects> Found;
    bool Finding = false;
    unsigned FindRequest = 0;    // counts the labellings asked for; only the last one shows
    std::uint32_t SelectedId = 0; // the object whose box the view shows, or 0
    bool ShowsBox = false;       // the view's highlight is this window's
};
