// Segmentation, Objects: the objects of the working image after a run, counted per colour,
// listed in a table that sorts by any column and leaves out small objects, the selected one
// outlined in the view, and copied or exported as CSV.
#include "MainFormFixture.h"

#include "Eventually.h"
#include "ObjectsDialog.h"
#include "ObjectsModel.h"
#include "RegionStatistics.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>

#include <vector>

// Tests the Objects window on a small drawn picture whose objects can be counted by hand.
// BandPieces saves and loads the picture and thresholds it at 128, which enables the command;
// triggering that opens a window that copies the image on another thread and finds its objects.
// The tests wait on IsFinding, and after a sort on IsSorting, before they read the model. Expected
// rows, orders and CSV text follow from the pieces drawn. Windows that close are watched through
// QPointer, because they are destroyed later, from the event loop.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.width() << "x" << r.height() << " at (" << r.x() << "," << r.y() << ")";
}
// PrintTo stands in the namespace of QRect so that googletest finds it by argument-dependent
// lookup, also where Qt is built inside a namespace of its own.
QT_END_NAMESPACE

namespace {

// A white picture of 12 x 8 with dark pieces, numbered as they are found (rows top to bottom):
//   1 the white ground (80 pixels), 2 a 3 x 3 square at (1, 1), 3 a pixel at (6, 1),
//   4 two pixels touching at a corner, (8, 4) and (9, 5) (two objects by sides only),
//   5 a 2 x 2 square at (2, 5).
TBitmap Pieces()
{
    TBitmap image(12, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) {
            // The pieces take 9 + 1 + 2 + 4 = 16 of the 96 pixels, which leaves 80 for the ground.
            // Moving one changes the ids, centroids and orders expected below.
            const bool dark = (x >= 1 && x <= 3 && y >= 1 && y <= 3) || (x == 6 && y == 1) || (x == 8 && y == 4) ||
                              (x == 9 && y == 5) || (x >= 2 && x <= 3 && y >= 5 && y <= 6);
            // 20 and 240 lie on either side of the threshold of 128, so the run puts pieces and
            // ground in different bands.
            image.SetPixel(x, y, dark ? RGB(20, 20, 20) : RGB(240, 240, 240));
        }
    return image;
}

// Holds the steps and readers the tests share. The readers use Window and Model, which are set by
// OpenOnPieces, so a test that only calls BandPieces has to fetch the window itself. A failed
// ASSERT in a helper returns from that helper alone, and the test that called it goes on.
class ObjectsWindowTest : public MainFormTest {
public:
    // Opens the pieces and bands them in two by the histogram tool window.
    void BandPieces()
    {
        const QString name = PathOf(QStringLiteral("pieces.bmp"));
        Pieces().SaveToFile(name);
        Form->LoadImage(name);
        EXPECT_FALSE(Form->SegmentationObjects->isEnabled()) << "no run yet";
        ApplyHistogramThresholds(QStringLiteral("128"));
        ASSERT_TRUE(Form->SegmentationObjects->isEnabled());
        // The colours are read from the result instead of being taken as 20 and 240: (1, 1) lies
        // in the square and (0, 0) in the ground.
        Dark = Form->GetWorkingBitmap()->GetPixel(1, 1);
        Light = Form->GetWorkingBitmap()->GetPixel(0, 0);
        ASSERT_NE(Dark, Light);
    }
    // Then opens the Objects window on the result, and waits for its objects.
    void OpenOnPieces()
    {
        BandPieces();
        Form->SegmentationObjects->trigger();
        Window = Form->GetObjectsTool();
        ASSERT_NE(Window, nullptr);
        // Runs the event loop until the objects are found; before that the model has no rows to
        // rely on.
        ASSERT_EVENTUALLY(!Window->IsFinding());
        Model = Window->GetModel();
    }

    // Gives the ids from the top row down, so it shows both the sort order and what the minimum
    // size has left out.
    std::vector<std::uint32_t> Ids() const
    {
        std::vector<std::uint32_t> ids;
        for (int row = 0; row < Model->rowCount(); ++row)
            ids.push_back(Model->IdAt(row));
        return ids;
    }
    QStringList RowText(int row) const
    {
        QStringList cells;
        for (int column = 0; column < Model->columnCount(); ++column)
            cells << Model->index(row, column).data().toString();
        return cells;
    }
    // The window's parts are found by object name. findChild gives null for a name it does not
    // find, so renaming a widget in the dialog breaks these helpers.
    QString Summary() const { return Window->findChild<QLabel*>(QStringLiteral("LbSummary"))->text(); }
    QTableView* Table() const { return Window->findChild<QTableView*>(QStringLiteral("Table")); }
    // Only starts the sort. Callers wait until IsSorting is false before they read the rows.
    void SortBy(int column, Qt::SortOrder order)
    {
        Table()->horizontalHeader()->setSortIndicator(column, order);
    }
    // The tests read the rows straight after this call, with no wait, so the filtering has to be
    // complete when setValue returns.
    void SetMinPixels(int value) { Window->findChild<QSpinBox*>(QStringLiteral("SeMinPixels"))->setValue(value); }
    // Selects by a real click on the row's Pixels cell, which also makes that cell the current
    // one. An object left out of the table has no row, so asking for it fails here.
    void SelectRowOf(std::uint32_t id)
    {
        const int row = Model->RowOf(id);
        ASSERT_GE(row, 0);
        // visualRect gives viewport coordinates, which is why the click goes to the viewport and
        // not to the table.
        const QRect cell = Table()->visualRect(Model->index(row, 2));
        QTest::mouseClick(Table()->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Not owned by the test. The window goes when it is closed or replaced or when another picture
    // is loaded, and neither pointer may be used after that.
    TObjectsDialog* Window = nullptr;
    TObjectsModel* Model = nullptr;
    TColor Dark = 0, Light = 0;
};

TEST_F(ObjectsWindowTest, AfterARunCountsTheObjectsOfEachColourAndListsThemInIdOrder)
{
    EXPECT_FALSE(Form->SegmentationObjects->isEnabled());
    OpenOnPieces();
    ASSERT_NE(Model, nullptr);
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Objects"));
    EXPECT_EQ(Summary(), QStringLiteral("5 objects in 2 colours."));

    const auto* colours = Window->findChild<QTableWidget*>(QStringLiteral("Colours"));
    ASSERT_EQ(colours->rowCount(), 2);
    EXPECT_EQ(colours->item(0, 0)->text(), ColourText(Dark)) << "the colour of most objects first";
    EXPECT_FALSE(colours->item(0, 0)->icon().isNull()) << "a swatch of the colour";
    EXPECT_EQ(colours->item(0, 1)->text(), QStringLiteral("4"));
    // Column 1 counts all the objects of the colour and column 2 those shown. They are equal here
    // because no minimum size is set.
    EXPECT_EQ(colours->item(0, 2)->text(), QStringLiteral("4"));
    EXPECT_EQ(colours->item(1, 0)->text(), ColourText(Light));
    EXPECT_EQ(colours->item(1, 1)->text(), QStringLiteral("1"));

    ASSERT_EQ(Ids(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    const QString dark = ColourText(Dark), light = ColourText(Light);
    // Ground: the sum of x over its pixels is 8 x 66 less the pieces' 51, over 80 pixels; of
    // y, 12 x 28 less 50, the half-way 3.575 rounding up.
    EXPECT_EQ(RowText(0), (QStringList{"1", light, "80", "0", "0", "12", "8", "5.96", "3.58"}));
    EXPECT_EQ(RowText(1), (QStringList{"2", dark, "9", "1", "1", "3", "3", "2.00", "2.00"}));
    // Row 3 holds id 4, the corner pair: two pixels in a box of 2 x 2, with the centroid at (8 +
    // 9) / 2 = 8.50 and (4 + 5) / 2 = 4.50.
    EXPECT_EQ(RowText(3), (QStringList{"4", dark, "2", "8", "4", "2", "2", "8.50", "4.50"}));
    // The expected colour is built channel by channel, so the comparison does not depend on the
    // byte order of a TColor.
    EXPECT_EQ(Model->index(1, TObjectsModel::colColour).data(Qt::DecorationRole).value<QColor>(),
              QColor(int(GetRValue(Dark)), int(GetGValue(Dark)), int(GetBValue(Dark))));
    QStringList headings;
    for (int column = 0; column < Model->columnCount(); ++column)
        headings << Model->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headings, (QStringList{"Id", "Colour", "Pixels", "Left", "Top", "Width", "Height", "Centroid X",
                                     "Centroid Y"}));

    // A new picture: the window is gone and so is the command, until the next run.
    QPointer<TObjectsDialog> gone = Window;
    Form->LoadImage(WriteImageFile("b.bmp", 10, 10));
    ASSERT_EVENTUALLY(gone.isNull());
    EXPECT_EQ(Form->GetObjectsTool(), nullptr);
    EXPECT_FALSE(Form->SegmentationObjects->isEnabled());
}

// The image is copied on another thread, and the main window is busy until the copy is
// handed back, at the earliest in the next turn of the main loop.
TEST_F(ObjectsWindowTest, TheMainWindowIsBusyWhileTheImageIsCopied)
{
    // OpenOnPieces would not do here, as it waits until the busy state under test is over.
    BandPieces();
    Form->SegmentationObjects->trigger();
    TObjectsDialog* window = Form->GetObjectsTool();
    ASSERT_NE(window, nullptr);
    // No events are processed between the trigger and these checks, so the copy cannot have been
    // handed back yet, however fast the thread is.
    EXPECT_TRUE(Form->GetBusy());
    EXPECT_FALSE(Form->FileOpen->isEnabled());
    EXPECT_FALSE(Form->SegmentationObjects->isEnabled()) << "one copy at a time";
    EXPECT_TRUE(window->IsFinding());
    ASSERT_EVENTUALLY(!window->IsFinding());
    EXPECT_FALSE(Form->GetBusy());
    EXPECT_TRUE(Form->FileOpen->isEnabled());
    EXPECT_EQ(window->GetModel()->rowCount(), 5);
}

TEST_F(ObjectsWindowTest, ClosedOrReplacedWhileCopyingItWaitsAndLeavesTheMainWindowFree)
{
    BandPieces();
    Form->SegmentationObjects->trigger();
    QPointer<TObjectsDialog> closed = Form->GetObjectsTool();
    closed->close();
    // Checked without a turn of the loop: close() itself has to end the busy state, and the
    // command is triggered again below.
    EXPECT_FALSE(Form->GetBusy());
    ASSERT_EVENTUALLY(closed.isNull());

    // Another picture opened at once: the window goes before the image is replaced.
    Form->SegmentationObjects->trigger();
    QPointer<TObjectsDialog> replaced = Form->GetObjectsTool();
    Form->LoadImage(WriteImageFile("next.bmp", 30, 20));
    EXPECT_FALSE(Form->GetBusy());
    ASSERT_EVENTUALLY(replaced.isNull());
    // The pieces are 12 wide, so 30 shows that the new picture is in place.
    EXPECT_EQ(Form->GetWorkingBitmap()->Width(), 30);
}

TEST_F(ObjectsWindowTest, TheMainWindowDestroyedWhileCopyingDestroysItFirst)
{
    BandPieces();
    Form->SegmentationObjects->trigger();
    EXPECT_TRUE(Form->GetBusy());
    Form.reset();
    MainForm = nullptr;
    // The copying thread, ended and awaited with the window, is freed from the loop.
    QCoreApplication::sendPostedEvents();
}

TEST_F(ObjectsWindowTest, AConnectivityChosenWhileCopyingIsTheOneUsed)
{
    BandPieces();
    Form->SegmentationObjects->trigger();
    Window = Form->GetObjectsTool();
    // Index 1 joins pixels by their sides only. It is set before the copy is back, so the search
    // that follows has to use it; the starting choice would give 5 objects, not 6.
    Window->findChild<QComboBox*>(QStringLiteral("CbConnectivity"))->setCurrentIndex(1);
    ASSERT_EVENTUALLY(!Window->IsFinding());
    EXPECT_EQ(Window->GetModel()->rowCount(), 6);
}

TEST_F(ObjectsWindowTest, FourConnectivityCountsTheCornerPairAsTwoObjects)
{
    OpenOnPieces();
    Window->findChild<QComboBox*>(QStringLiteral("CbConnectivity"))->setCurrentIndex(1);
    // The change starts a new search at once, and until it ends the summary says so and Copy is
    // disabled.
    EXPECT_TRUE(Window->IsFinding());
    EXPECT_EQ(Summary(), QStringLiteral("Finding objects..."));
    EXPECT_FALSE(Window->findChild<QPushButton*>(QStringLiteral("Copy"))->isEnabled());
    ASSERT_EVENTUALLY(!Window->IsFinding());
    EXPECT_EQ(Summary(), QStringLiteral("6 objects in 2 colours."));
    ASSERT_EQ(Model->rowCount(), 6);
    EXPECT_EQ(RowText(3).mid(2, 5), (QStringList{"1", "8", "4", "1", "1"}));
    // The pair's second pixel gets id 6, not 5: in row 5 the scan meets the square at x = 2 before
    // the pixel at x = 9.
    EXPECT_EQ(RowText(5).mid(0, 7), (QStringList{"6", ColourText(Dark), "1", "9", "5", "1", "1"}));
}

TEST_F(ObjectsWindowTest, SortsByEveryColumnEqualValuesByIdEitherWay)
{
    OpenOnPieces();
    // Centroid x: 5.96, 2.00, 6.00, 8.50, 2.50; widths: 12, 3, 1, 2, 2.
    struct TCase {
        const char* Name;
        int Column;
        Qt::SortOrder Order;
        std::vector<std::uint32_t> Ids;
    };
    // The run decides the two colours, so which text sorts first is worked out here and picks the
    // expected order below.
    const bool darkFirst = ColourText(Dark) < ColourText(Light);
    // Numbers have to compare as numbers: as text, 80 pixels would come before 9. Equal values
    // keep id order both ways, so width down gives 4, 5 for the two of width 2 and is not simply
    // width up reversed.
    const std::vector<TCase> cases = {
        {"pixels up", TObjectsModel::colPixels, Qt::AscendingOrder, {3, 4, 5, 2, 1}},
        {"pixels down", TObjectsModel::colPixels, Qt::DescendingOrder, {1, 2, 5, 4, 3}},
        {"width up, the equal two by id", TObjectsModel::colWidth, Qt::AscendingOrder, {3, 4, 5, 2, 1}},
        {"width down, the equal two still by id", TObjectsModel::colWidth, Qt::DescendingOrder, {1, 2, 4, 5, 3}},
        {"centroid x, fractions apart", TObjectsModel::colCentroidX, Qt::AscendingOrder, {2, 5, 1, 3, 4}},
        {"centroid y down", TObjectsModel::colCentroidY, Qt::DescendingOrder, {5, 4, 1, 2, 3}},
        {"top", TObjectsModel::colTop, Qt::AscendingOrder, {1, 2, 3, 4, 5}},
        {"left down", TObjectsModel::colLeft, Qt::DescendingOrder, {4, 3, 5, 2, 1}},
        {"height", TObjectsModel::colHeight, Qt::AscendingOrder, {3, 4, 5, 2, 1}},
        {"colour, by its #rrggbb text",
         TObjectsModel::colColour,
         Qt::AscendingOrder,
         darkFirst ? std::vector<std::uint32_t>{2, 3, 4, 5, 1} : std::vector<std::uint32_t>{1, 2, 3, 4, 5}},
        {"id down", TObjectsModel::colId, Qt::DescendingOrder, {5, 4, 3, 2, 1}},
        {"id", TObjectsModel::colId, Qt::AscendingOrder, {1, 2, 3, 4, 5}},
    };
    for (const TCase& c : cases) {
        SortBy(c.Column, c.Order);
        ASSERT_EVENTUALLY(!Model->IsSorting());
        EXPECT_EQ(Ids(), c.Ids) << c.Name;
        EXPECT_FALSE(Summary().contains(QStringLiteral("Sorting"))) << c.Name;
    }

    // Two sorts in a row: the later one's order stays, whichever thread finishes first.
    SortBy(TObjectsModel::colPixels, Qt::DescendingOrder);
    // Started without waiting for the sort before it, which may still be running.
    SortBy(TObjectsModel::colCentroidX, Qt::AscendingOrder);
    ASSERT_EVENTUALLY(!Model->IsSorting());
    // Gives a late result of the first sort time to arrive; if it were applied, the order would
    // become 1, 2, 5, 4, 3.
    QTest::qWait(50);
    EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{2, 5, 1, 3, 4}));

    // A click on a heading sorts by it, a second click the other way.
    QHeaderView* header = Table()->horizontalHeader();
    // Clicks the middle of the heading, away from the section edges, where a press would begin a
    // resize.
    const auto click = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                 header->height() / 2));
        ASSERT_EVENTUALLY(!Model->IsSorting());
    };
    // The last sort was by another column, so the first click on Pixels sorts upwards and the next
    // one reverses it.
    click(TObjectsModel::colPixels);
    EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{3, 4, 5, 2, 1}));
    click(TObjectsModel::colPixels);
    EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{1, 2, 5, 4, 3}));
}

TEST_F(ObjectsWindowTest, AMinimumSizeLeavesSmallObjectsOutAndCountsThemApart)
{
    OpenOnPieces();
    SortBy(TObjectsModel::colPixels, Qt::AscendingOrder);
    ASSERT_EVENTUALLY(!Model->IsSorting());
    // Leaves out objects 3 and 4, of 1 and 2 pixels. The total of 5 stays in the summary and in
    // column 1 of the colours; only the shown count in column 2 drops, from 4 to 2 for the dark
    // ones.
    SetMinPixels(3);
    EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{5, 2, 1})) << "in the order of the sort";
    EXPECT_EQ(Summary(), QStringLiteral("5 objects in 2 colours. 2 objects of fewer than 3 pixels not shown."));
    const auto* colours = Window->findChild<QTableWidget*>(QStringLiteral("Colours"));
    EXPECT_EQ(colours->item(0, 1)->text(), QStringLiteral("4"));
    EXPECT_EQ(colours->item(0, 2)->text(), QStringLiteral("2"));
    EXPECT_EQ(colours->item(1, 2)->text(), QStringLiteral("1"));
    // The limit is inclusive: object 4 with exactly 2 pixels returns, and only the single pixel
    // stays out.
    SetMinPixels(2);
    EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{4, 5, 2, 1})) << "a smaller minimum brings them back";
    EXPECT_EQ(Summary(), QStringLiteral("5 objects in 2 colours. 1 object of fewer than 2 pixels not shown."));
    // One more than the 80 pixels of the ground, the largest object, so the table is empty.
    SetMinPixels(81);
    EXPECT_EQ(Model->rowCount(), 0);
    SetMinPixels(1);
    EXPECT_EQ(Summary(), QStringLiteral("5 objects in 2 colours."));
    EXPECT_EQ(Model->rowCount(), 5);
}

TEST_F(ObjectsWindowTest, CopyAndExportGiveTheObjectsShownInIdOrder)
{
    OpenOnPieces();
    // Puts the table in an order other than by id, so that the output shows it does not follow the
    // table.
    SortBy(TObjectsModel::colPixels, Qt::DescendingOrder);
    ASSERT_EVENTUALLY(!Model->IsSorting());
    // Keeps object 5, which has exactly 4 pixels, along with 1 and 2.
    SetMinPixels(4);
    // Drops the leading # of the colour text, since the expected text below has its own.
    const QString dark = ColourText(Dark).mid(1), light = ColourText(Light).mid(1);
    const QString expected = QStringLiteral("id,colour,pixels,left,top,width,height,centroid_x,centroid_y\n"
                                            "1,#%1,80,0,0,12,8,5.96,3.58\n"
                                            "2,#%2,9,1,1,3,3,2.00,2.00\n"
                                            "5,#%2,4,2,5,2,2,2.50,5.50\n")
                                 .arg(light, dark);
    // Cleared before each copy, so that text left from an earlier one cannot satisfy the wait.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(Window->findChild<QPushButton*>(QStringLiteral("Copy")), Qt::LeftButton);
    ASSERT_EVENTUALLY_EQ(QGuiApplication::clipboard()->text(), expected);

    // Ctrl+C in the table copies the same, not the current cell.
    QGuiApplication::clipboard()->clear();
    SelectRowOf(2);
    Table()->setFocus();
    QTest::keyClick(Table(), Qt::Key_C, Qt::ControlModifier);
    // 9 is the pixel count of object 2, the cell just clicked, and what Qt's table view would copy
    // by itself for Ctrl+C.
    EXPECT_NE(QGuiApplication::clipboard()->text(), QStringLiteral("9"));
    ASSERT_EVENTUALLY_EQ(QGuiApplication::clipboard()->text(), expected);

    struct TCase {
        // A name without an extension gets .csv; one that has an extension is kept as it is.
        const char* Given;
        const char* Written;
    };
    for (const TCase c : {TCase{"objects", "objects.csv"}, TCase{"objects.txt", "objects.txt"},
                          TCase{"table.csv", "table.csv"}}) {
        const QString given = PathOf(QString::fromLatin1(c.Given));
        // Answers in place of the file dialog. It refers to given, which lives for one pass, so it
        // is replaced before each later click on Export.
        Window->ExportDialog = [&] { return given; };
        QTest::mouseClick(Window->findChild<QPushButton*>(QStringLiteral("Export")), Qt::LeftButton);
        // Written whole or not at all: the file appears complete.
        QFile file(PathOf(QString::fromLatin1(c.Written)));
        ASSERT_EVENTUALLY(file.exists());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.Given;
        EXPECT_EQ(QString::fromUtf8(file.readAll()), expected) << c.Given;
    }
    EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("objects.txt.csv"))));

    // Cancelled: nothing is written.
    Window->ExportDialog = [] { return QString(); };
    QTest::mouseClick(Window->findChild<QPushButton*>(QStringLiteral("Export")), Qt::LeftButton);
    // Lets pending events run, so that a file wrongly written would have a chance to appear before
    // the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files).size(), 4) << "pieces.bmp and the three exports";

    // A folder that is not there: the failure is shown once the thread ends, and Copy still
    // lands after the window has closed.
    EXPECT_TRUE(Boxes.Shown.empty());
    const QString nowhere = PathOf(QStringLiteral("missing/objects.csv"));
    Window->ExportDialog = [&] { return nowhere; };
    QTest::mouseClick(Window->findChild<QPushButton*>(QStringLiteral("Export")), Qt::LeftButton);
    ASSERT_EVENTUALLY(!Boxes.Shown.empty());
    EXPECT_TRUE(Boxes.Shown.front().Text.contains(nowhere)) << Boxes.Shown.front().Text.toStdString();
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(Window->findChild<QPushButton*>(QStringLiteral("Copy")), Qt::LeftButton);
    // Closed straight after the click, so the text has to reach the clipboard without the window.
    Window->close();
    ASSERT_EVENTUALLY_EQ(QGuiApplication::clipboard()->text(), expected);
}

TEST_F(ObjectsWindowTest, TheSelectedObjectsBoxShowsInTheViewUntilTheWindowCloses)
{
    OpenOnPieces();
    EXPECT_TRUE(Form->GetHighlight().isEmpty());
    SelectRowOf(2);
    // The box is the object's left, top, width and height, in pixels of the image and not of the
    // view.
    EXPECT_EQ(Form->GetHighlight(), QRect(1, 1, 3, 3));
    SelectRowOf(4);
    EXPECT_EQ(Form->GetHighlight(), QRect(8, 4, 2, 2));

    // Sorted, the same object stays selected and shown.
    SortBy(TObjectsModel::colPixels, Qt::DescendingOrder);
    ASSERT_EVENTUALLY(!Model->IsSorting());
    ASSERT_EQ(Table()->selectionModel()->selectedRows().size(), 1);
    // Compared by id, since a row number does not identify an object once the table is sorted.
    EXPECT_EQ(Model->IdAt(Table()->selectionModel()->selectedRows().first().row()), 4u);
    EXPECT_EQ(Form->GetHighlight(), QRect(8, 4, 2, 2));

    // Left out by the minimum size, it is no longer shown.
    SetMinPixels(3);
    // Object 4 has 2 pixels, under the minimum of 3, so it loses both its selection and its box.
    EXPECT_TRUE(Form->GetHighlight().isEmpty());
    EXPECT_TRUE(Table()->selectionModel()->selectedRows().isEmpty());

    SelectRowOf(1);
    // The ground reaches all four edges, so its box is the whole picture.
    EXPECT_EQ(Form->GetHighlight(), QRect(0, 0, 12, 8));
    QPointer<TObjectsDialog> gone = Window;
    Window->close();
    // Holds right after close(), while the destruction of the window is only awaited on the next
    // line.
    EXPECT_TRUE(Form->GetHighlight().isEmpty());
    ASSERT_EVENTUALLY(gone.isNull());
    EXPECT_EQ(Form->GetObjectsTool(), nullptr);
}

TEST_F(ObjectsWindowTest, ANewWindowReplacesTheLastWhoseEndLeavesTheViewsBoxAlone)
{
    OpenOnPieces();
    QPointer<TObjectsDialog> first = Window;
    SelectRowOf(3);
    EXPECT_EQ(Form->GetHighlight(), QRect(6, 1, 1, 1));
    Form->SegmentationObjects->trigger();
    // The old window still exists here, as the loop has not run since the trigger, so the new one
    // cannot have the same address by reuse.
    ASSERT_NE(Form->GetObjectsTool(), first.data());
    EXPECT_TRUE(Form->GetHighlight().isEmpty()) << "closed, the old window takes its box away";
    // A box the new window shows before the old one is destroyed.
    Form->SetHighlight(QRect(2, 2, 1, 1));
    ASSERT_EVENTUALLY(first.isNull());
    // The old window took its box away when it closed. Had its destruction cleared the highlight
    // again, the newer box would be lost here.
    EXPECT_EQ(Form->GetHighlight(), QRect(2, 2, 1, 1));
    ASSERT_EVENTUALLY(!Form->GetObjectsTool()->IsFinding());
    EXPECT_EQ(Form->GetObjectsTool()->GetModel()->rowCount(), 5);
}

} // namespace
