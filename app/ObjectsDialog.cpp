/*
 * Shows the connected objects of the main window's image in a table and per-colour counts, and
 * writes them out as CSV or label images. The constructor has the image copied on another thread
 * while the main window is held busy; FindAside then labels the copy on a further thread, and
 * ShowFound puts the result into the model and the colour list. ShowCounts brings buttons, counts
 * and summary in line with Finding, Found and the model, so it follows a change to them. The
 * selection is remembered as an object id, not a row, which lets it outlast sorting and filtering.
 * Slow work captures shared pointers and plain values, so it doesn't depend on the window's
 * widgets.
 */
#include "ObjectsDialog.h"

#include "ui_ObjectsDialog.h"

#include "Forms.h"
#include "Graphics.h"
#include "GreyImageFile.h"
#include "LabelMaps.h"
#include "Main.h"
#include "PictureDialogs.h"
#include "RegionStatistics.h"
#include "RunAside.h"
#include "SafeFileWriter.h"
#include "TableWindow.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QStyle>

#include <algorithm>
#include <unordered_map>

namespace {

// Only exactly 1 takes the singular, so zero reads "0 objects".
QString ObjectCount(std::uint64_t count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" object") : QStringLiteral(" objects"));
}

// Relies on Sizes being ascending: everything from the first size not below the minimum onwards is
// shown. With sizes 1, 3, 3, 8 and a minimum of 3 the search stops at the second entry, which
// leaves 3 objects.
std::uint64_t ShownOf(const TFoundObjects::TColour& colour, std::uint64_t minPixels)
{
    return std::uint64_t(colour.Sizes.end() - std::lower_bound(colour.Sizes.begin(), colour.Sizes.end(), minPixels));
}

// The Save as dialog, for the map's kinds of file, proposing NAME-labels.png or NAME-ids.tif
// beside the picture NAME.EXT.
QString LabelsFileDialog(QWidget* Window, TObjectsDialog::TLabelMap Map, const QString& Picture)
{
    const bool colours = Map == TObjectsDialog::TLabelMap::lmColours;
    const QFileInfo picture(Picture);
    const QString proposed = Picture.isEmpty() ? QString()
                                               : picture.dir().filePath(picture.completeBaseName() +
                                                                        (colours ? QStringLiteral("-labels.png")
                                                                                 : QStringLiteral("-ids.tif")));
    TPictureDialog dialog(Window, TPictureDialog::TKind::Save, proposed);
    dialog.setWindowTitle(colours ? QStringLiteral("Export Labels") : QStringLiteral("Export Object Labels"));
    dialog.setNameFilter(colours ? QStringLiteral("PNG Image File (*.png);;TIFF Image File (*.tif *.tiff)")
                                 : QStringLiteral("TIFF Image File (*.tif *.tiff)"));
    dialog.setDefaultSuffix(colours ? QStringLiteral("png") : QStringLiteral("tif"));
    return dialog.Run();
}

// The file of a label map of Result, as FileName's extension names it.
std::vector<std::uint8_t> LabelsFile(const TBitmap& Result, const TSourceValues& RunSource, TObjectsDialog::TLabelMap Map,
                                     TConnectivity Connectivity, const QString& FileName)
{
    // The window keeps only the table of its labelling, not the id of each pixel, so the ids are
    // made again here. The connectivity must be the one the table was made with, or the ids in the
    // file would not match the rows.
    if (Map == TObjectsDialog::TLabelMap::lmObjects) {
        const TObjects objects = FindObjects(Result, Connectivity);
        // The result is dereferenced unchecked: ExportLabelsExecute has already asked
        // TakesGreyImage about this name, with 32 bits for ids and 16 for colours.
        return *EncodeGreyImageFile(FileName, objects.Ids.data(), objects.Width, objects.Height, 32);
    }
    std::vector<TColourLow> colours;
    for (const TRegionStatistic& r : RegionStatistics(Result, RunSource))
        colours.push_back({r.Colour, r.Low});
    const TColourLabelMap labels = ColourLabelMap(Result, std::move(colours));
    return *EncodeGreyImageFile(FileName, labels.Samples(), labels.Width, labels.Height, labels.Bits);
}

// Commit comes after the whole buffer is handed over, so an exception out of Write would skip it.
void WriteWhole(const QString& FileName, const void* Bytes, std::size_t Size)
{
    TSafeFileWriter file(FileName);
    file.Write(Bytes, Size);
    file.Commit();
}

// Puts red in the highest byte, so that comparing the numbers orders colours as their #rrggbb text
// does: red 0x12, green 0x34, blue 0x56 gives 0x123456.
std::uint32_t RgbOf(TColor c) { return std::uint32_t(GetRValue(c)) << 16 | std::uint32_t(GetGValue(c)) << 8 | GetBValue(c); }

} // namespace

// Runs on a worker thread, so it touches no widget and returns all that ShowFound needs. It groups
// the object sizes by colour in one pass over the table, then sorts each group and the groups
// themselves.
TFoundObjects FindObjectsToShow(const TBitmap& Image, TConnectivity Connectivity)
{
    TFoundObjects found;
    // Only the table is taken from the labelling; the id of each pixel goes with the temporary.
    auto table = std::make_shared<TObjectTable>(FindObjects(Image, Connectivity).Table);
    std::unordered_map<TColor, std::size_t> index;
    for (const TObjectInfo& o : *table) {
        // The map gives each colour its place in Colours. The size read here is the place that the
        // push_back below fills when the colour is new. Objects red 5, blue 2, red 3 give red
        // place 0 with sizes 5, 3 and blue place 1 with size 2.
        const auto [at, added] = index.try_emplace(o.Colour, found.Colours.size());
        if (added)
            found.Colours.push_back({o.Colour, {}});
        found.Colours[at->second].Sizes.push_back(o.Pixels);
    }
    for (TFoundObjects::TColour& colour : found.Colours)
        std::sort(colour.Sizes.begin(), colour.Sizes.end());
    // From here on the places held in index no longer fit Colours, so it must not be used after
    // this sort. In the example above red stays first, having two objects to blue's one.
    std::sort(found.Colours.begin(), found.Colours.end(), [](const auto& a, const auto& b) {
        return a.Sizes.size() != b.Sizes.size() ? a.Sizes.size() > b.Sizes.size() : RgbOf(a.Colour) < RgbOf(b.Colour);
    });
    // Must come before the table is moved away on the next line.
    found.InIdOrder = TObjectsModel::IdOrder(*table);
    found.Table = std::move(table);
    return found;
}

// Sets up the widgets and connections first, then starts the copy. Owner must not be null: it is
// used directly here, while later code goes through MainWindow, which turns null when the main
// window is gone.
TObjectsDialog::TObjectsDialog(TMainForm* Owner)
    : QWidget(Owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::ObjectsDialog>()), Model(new TObjectsModel(this)), MainWindow(Owner)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ExportDialog = CsvExportDialog(this, QStringLiteral("Export Objects"));
    LabelsDialog = [this](TLabelMap Map) {
        return LabelsFileDialog(this, Map, MainWindow ? MainWindow->GetFileName() : QString());
    };
    // Taken once, at opening, so the label exports go with the run the copied image came from.
    RunSource = Owner->GetRunSource();

    // Setting the model gives the view a new selection model, so the connection to
    // selectionModel() further down has to come after this.
    ui->Table->setModel(Model);
    // Rows of one height, never measured: a table of a million rows lays out at once.
    const QFontMetrics metrics = ui->Table->fontMetrics();
    // The icon size counts too, since the colour column draws a swatch that may be taller than the
    // text.
    const int rowHeight = std::max(metrics.height(), style()->pixelMetric(QStyle::PM_SmallIconSize)) + 4;
    for (QTableView* table : {static_cast<QTableView*>(ui->Table), static_cast<QTableView*>(ui->Colours)}) {
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(rowHeight);
    }
    // Columns as wide as their heading or a wide value: measuring the cells would cost a
    // pause on a large table.
    const int margin = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ui->Table) + 12;
    // Each column gets the wider of its sample text, plus room for the swatch in the colour
    // column, and its heading with 16 pixels to spare; the margin is added to either.
    for (int column = 0; column < TObjectsModel::colCount; ++column) {
        const QString wide = column == TObjectsModel::colColour ? QStringLiteral("#dddddd") : QStringLiteral("00000000");
        const int icon = column == TObjectsModel::colColour ? style()->pixelMetric(QStyle::PM_SmallIconSize) + 8 : 0;
        const QString heading = Model->headerData(column, Qt::Horizontal).toString();
        ui->Table->horizontalHeader()->resizeSection(
            column, std::max(metrics.horizontalAdvance(wide) + icon, metrics.horizontalAdvance(heading) + 16) + margin);
    }
    // Set before sortIndicatorChanged is connected, so this starts no sort. It matches the id
    // order that SetTable begins with.
    ui->Table->horizontalHeader()->setSortIndicator(TObjectsModel::colId, Qt::AscendingOrder);
    ui->Table->horizontalHeader()->setSortIndicatorShown(true);
    ui->Table->horizontalHeader()->setSectionsClickable(true);
    // A click on a heading sorts by it; the summary tells while a sort is being made.
    connect(ui->Table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) {
                Model->sort(column, order);
                ShowCounts();
            });
    // A model reset clears the view's selection without a selectionChanged signal, so SelectedId
    // still holds the object when SelectAgain runs. The view connected to the model earlier, in
    // setModel, and so has done its own reset by then.
    connect(Model, &TObjectsModel::modelReset, this, &TObjectsDialog::SelectAgain);
    connect(Model, &TObjectsModel::SortDone, this, &TObjectsDialog::ShowCounts);
    connect(ui->Table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TObjectsDialog::TableSelectionChange);

    ConnectTableButtons(
        this, ui->Copy, ui->Export, ui->CloseButton, [this] { CopyExecute(ui->Copy); },
        [this] { ExportExecute(ui->Export); });
    // ExportLabelsExecute throws on an extension it can't write, and an exception must not leave a
    // Qt slot, hence the wrapper.
    connect(ui->ExportLabels, &QPushButton::clicked, this,
            [this] { ShowingExceptions([this] { ExportLabelsExecute(TLabelMap::lmColours); }); });
    connect(ui->ExportObjectLabels, &QPushButton::clicked, this,
            [this] { ShowingExceptions([this] { ExportLabelsExecute(TLabelMap::lmObjects); }); });
    connect(ui->CbConnectivity, &QComboBox::currentIndexChanged, this, [this] { FindAside(); });
    connect(ui->SeMinPixels, &QSpinBox::valueChanged, this, [this] { SeMinPixelsChange(); });

    // A copy of a large picture takes longer than the main loop may pause; meanwhile no run
    // may draw into the image nor another picture replace it.
    FindAside();
    // The FindAside before this finds no Source yet, so it only puts up "Finding objects..."; the
    // one in the callback below starts the labelling.
    Owner->SetBusy(true);
    HoldsBusy = true;
    // The worker reads through this bare pointer, which is why the main window stays busy until
    // the copy ends and why EndCopy waits for the thread.
    const TBitmap* image = Owner->GetWorkingBitmap();
    Copying = RunAside<std::shared_ptr<const TBitmap>>(
        this, [image] { return std::make_shared<const TBitmap>(*image); },
        [this](std::shared_ptr<const TBitmap> copy) {
            // Cleared first, so that EndCopy below does not wait for a thread that has already
            // delivered its copy. If HoldsBusy is already off, the window was closed meanwhile and
            // the copy is dropped.
            Copying = nullptr;
            if (!HoldsBusy)
                return;
            EndCopy();
            Source = std::move(copy);
            FindAside();
        },
        [this] {
            // Without a copy there is nothing to label: Finding ends with Found still null, and
            // the summary says that no objects were found.
            Copying = nullptr;
            EndCopy();
            Finding = false;
            ShowCounts();
        });
}

// Covers a window destroyed without being closed. After a close both calls find their flags off
// and do nothing.
TObjectsDialog::~TObjectsDialog()
{
    EndCopy();
    ClearBox();
}

// Releases the main window and its highlight at once, as WA_DeleteOnClose deletes the window only
// later, from the event loop. A refused close leaves everything running.
void TObjectsDialog::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    EndCopy();
    ClearBox();
}

// May be called repeatedly: HoldsBusy lets only the first call through, so each SetBusy(true) is
// matched by one SetBusy(false).
void TObjectsDialog::EndCopy()
{
    if (!HoldsBusy)
        return;
    HoldsBusy = false;
    // The copy reads the working image, which the main window may change once it is not busy.
    if (Copying)
        Copying->WaitFor();
    if (MainWindow)
        MainWindow->SetBusy(false);
}

// Acts only when the highlight was set from here, so a highlight set by something else is left
// alone.
void TObjectsDialog::ClearBox()
{
    if (ShowsBox && MainWindow)
        MainWindow->SetHighlight(QRect());
    ShowsBox = false;
}

// Index 1 means four neighbours; any other, also -1 for no choice, means eight.
TConnectivity TObjectsDialog::ChosenConnectivity() const
{
    return ui->CbConnectivity->currentIndex() == 1 ? TConnectivity::cn4 : TConnectivity::cn8;
}

// Empties the window before it starts a labelling, so that rows, counts and exports of the old
// connectivity are gone while the new one is made.
void TObjectsDialog::FindAside()
{
    const unsigned request = ++FindRequest;
    const TConnectivity connectivity = ChosenConnectivity();
    Finding = true;
    Found.reset();
    // Ids belong to one labelling, so the selection can't carry over. It is cleared before
    // SetTable, whose reset calls SelectAgain, which then has nothing to look for.
    SelectedId = 0;
    ClearBox();
    Model->SetTable(nullptr);
    ShowCounts();
    // The copy is still being made. Its callback calls FindAside again and reads the connectivity
    // then, so a choice made meanwhile is kept.
    if (!Source)
        return;
    // Labelling a large picture takes longer than the main loop may pause.
    RunAside<std::shared_ptr<TFoundObjects>>(
        this,
        [source = Source, connectivity] {
            return std::make_shared<TFoundObjects>(FindObjectsToShow(*source, connectivity));
        },
        [this, request](std::shared_ptr<TFoundObjects> found) {
            // A labelling overtaken by a newer one runs to its end, but its result is dropped: if
            // the connectivity changes during request 2, request 3 starts and only its result is
            // shown.
            if (request == FindRequest)
                ShowFound(std::move(found));
        },
        [this, request] {
            // The failure of an overtaken request must not end Finding, as the newer one is still
            // running.
            if (request != FindRequest)
                return;
            Finding = false;
            ShowCounts();
        });
}

void TObjectsDialog::ShowFound(std::shared_ptr<TFoundObjects> Value)
{
    Finding = false;
    // Moved out first, because Found points to const and nothing can be moved from it afterwards.
    TObjectsModel::TOrder order = std::move(Value->InIdOrder);
    Found = std::move(Value);
    // Set while the model is still empty, so that the new rows are filtered just once, in
    // SetTable.
    Model->SetMinPixels(std::uint64_t(ui->SeMinPixels->value()));
    Model->SetTable(Found->Table, std::move(order));
    // SetTable starts in ascending id order, so a different order shown in the heading has to be
    // asked for again.
    const QHeaderView* header = ui->Table->horizontalHeader();
    if (header->sortIndicatorSection() != TObjectsModel::colId || header->sortIndicatorOrder() != Qt::AscendingOrder)
        Model->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());

    ui->Colours->setRowCount(int(Found->Colours.size()));
    for (int row = 0; row < int(Found->Colours.size()); ++row) {
        const TFoundObjects::TColour& c = Found->Colours[std::size_t(row)];
        QPixmap swatch(12, 12);
        swatch.fill(QColor(GetRValue(c.Colour), GetGValue(c.Colour), GetBValue(c.Colour)));
        auto* colour = new QTableWidgetItem(QIcon(swatch), ColourText(c.Colour));
        ui->Colours->setItem(row, 0, colour);
        // Columns 1 and 2 hold the count of all objects and of those shown. ShowCounts writes into
        // the items of column 2, so they must exist before it is called; the widths are fitted
        // after it, once the texts are there.
        for (int column = 1; column < 3; ++column) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            ui->Colours->setItem(row, column, item);
        }
        ui->Colours->item(row, 1)->setText(QString::number(c.Sizes.size()));
    }
    ShowCounts();
    ui->Colours->resizeColumnsToContents();
}

void TObjectsDialog::ShowCounts()
{
    // Nothing can be copied or exported until a labelling is in place; the two label maps need the
    // run's source values as well.
    const bool ready = !Finding && Found;
    ui->Copy->setEnabled(ready);
    ui->Export->setEnabled(ready);
    ui->ExportLabels->setEnabled(ready && RunSource);
    ui->ExportObjectLabels->setEnabled(ready && RunSource);
    if (Finding) {
        // Takes the old colours away; ShowFound makes the rows anew.
        ui->Colours->setRowCount(0);
        ui->LbSummary->setText(QStringLiteral("Finding objects..."));
        return;
    }
    if (!Found) {
        ui->LbSummary->setText(QStringLiteral("No objects found."));
        return;
    }
    const std::uint64_t minPixels = Model->GetMinPixels();
    std::uint64_t shown = 0;
    // Row and place in Colours are the same number, as ShowFound made the rows in that order.
    for (int row = 0; row < int(Found->Colours.size()); ++row) {
        const std::uint64_t n = ShownOf(Found->Colours[std::size_t(row)], minPixels);
        ui->Colours->item(row, 2)->setText(QString::number(n));
        shown += n;
    }
    // For 10 objects in 2 colours, 7 of them with at least 5 pixels, a minimum of 5 gives "10
    // objects in 2 colours. 3 objects of fewer than 5 pixels not shown." A minimum of 0 or 1 hides
    // nothing and adds no second sentence.
    const std::uint64_t all = Found->Table->size();
    QString text = ObjectCount(all) + QStringLiteral(" in ") + QString::number(Found->Colours.size()) +
                   (Found->Colours.size() == 1 ? QStringLiteral(" colour.") : QStringLiteral(" colours."));
    if (minPixels > 1)
        text += u' ' + ObjectCount(all - shown) + QStringLiteral(" of fewer than ") + QString::number(minPixels) +
                QStringLiteral(" pixels not shown.");
    if (Model->IsSorting())
        text += QStringLiteral(" Sorting...");
    ui->LbSummary->setText(text);
}

// Needs no new labelling: the model filters its rows again and the counts come from the sorted
// sizes.
void TObjectsDialog::SeMinPixelsChange()
{
    Model->SetMinPixels(std::uint64_t(ui->SeMinPixels->value()));
    ShowCounts();
}

// Runs for the user's clicks and for SelectAgain alike. Only the first selected row counts, and an
// empty selection takes the box away.
void TObjectsDialog::TableSelectionChange()
{
    const QModelIndexList rows = ui->Table->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        SelectedId = 0;
        ClearBox();
        return;
    }
    SelectedId = Model->IdAt(rows.first().row());
    const TObjectInfo& o = Model->ObjectAt(rows.first().row());
    if (MainWindow) {
        MainWindow->SetHighlight(QRect(o.Left, o.Top, o.Width(), o.Height()));
        ShowsBox = true;
    }
}

void TObjectsDialog::SelectAgain()
{
    // No object was selected, or FindAside has just forgotten it.
    if (!SelectedId)
        return;
    const int row = Model->RowOf(SelectedId);
    // The object is now below the minimum size, so it is forgotten: lowering the minimum again
    // does not bring the selection back.
    if (row < 0) {
        SelectedId = 0;
        ClearBox();
        return;
    }
    const QModelIndex index = Model->index(row, 0);
    // This raises selectionChanged, so TableSelectionChange stores the same id and sets the same
    // box again.
    ui->Table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ui->Table->scrollTo(index);
}

// The CSV of a large table takes longer to make than the main loop may pause: it is made on
// another thread, and handed to the main window, so that it lands also when this window has
// closed meanwhile.
void TObjectsDialog::CopyExecute(QObject*)
{
    if (!Found || !MainWindow)
        return;
    // The shared pointer keeps the table alive if a new labelling replaces Found, and the minimum
    // is read now, so later changes don't alter this copy.
    RunAside<std::shared_ptr<const QByteArray>>(
        MainWindow, [table = Found->Table, min = Model->GetMinPixels()] {
            return std::make_shared<const QByteArray>(ObjectsCsv(*table, min));
        },
        [](std::shared_ptr<const QByteArray> csv) { QGuiApplication::clipboard()->setText(QString::fromLatin1(*csv)); },
        [] {});
}

void TObjectsDialog::ExportExecute(QObject*)
{
    if (!Found || !MainWindow)
        return;
    QString name = ExportDialog();
    if (name.isEmpty())
        return;
    // Only a name with no extension is completed: "cells" becomes "cells.csv", while "cells.txt"
    // stays as it is.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".csv");
    RunAside<bool>(
        MainWindow,
        [table = Found->Table, min = Model->GetMinPixels(), name] {
            const QByteArray bytes = ObjectsCsv(*table, min);
            WriteWhole(name, bytes.constData(), std::size_t(bytes.size()));
            return true;
        },
        [](bool) {}, [] {});
}

void TObjectsDialog::ExportLabelsExecute(TLabelMap Map)
{
    // The label maps are made from the copy and the run's values, so both must be there, besides a
    // finished labelling.
    if (!Found || Finding || !Source || !RunSource || !MainWindow)
        return;
    QString name = LabelsDialog(Map);
    if (name.isEmpty())
        return;
    const bool colours = Map == TLabelMap::lmColours;
    if (QFileInfo(name).suffix().isEmpty())
        name += colours ? QStringLiteral(".png") : QStringLiteral(".tif");
    // The colours take 8 or 16 bits, either of which a PNG holds.
    if (!TakesGreyImage(name, colours ? 16 : 32))
        throw EInvalidGraphic(QStringLiteral("%1 writes %2, not %3")
                                  .arg(colours ? QStringLiteral("Export Labels") : QStringLiteral("Export Object Labels"),
                                       colours ? QStringLiteral(".png or .tif files") : QStringLiteral(".tif files"), name));
    // Read here because the worker must not touch the combo box.
    const TConnectivity connectivity = ChosenConnectivity();
    // Labelling and encoding a large picture takes longer than the main loop may pause; the
    // file is written also when this window has closed meanwhile.
    RunAside<bool>(
        MainWindow,
        [source = Source, values = RunSource, Map, connectivity, name] {
            const std::vector<std::uint8_t> bytes = LabelsFile(*source, *values, Map, connectivity, name);
            WriteWhole(name, bytes.data(), bytes.size());
            return true;
        },
        [](bool) {}, [] {});
}
