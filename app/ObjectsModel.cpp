/*
 * Gives the table view its rows: an order of all objects, made by sorting, from which a minimum
 * size then picks the ids shown. The order is InIdOrder, read forwards or backwards, unless Sorted
 * holds one made for another column. SetTable, SetMinPixels and sort change these and end in
 * Refilter, which resets the model so that views read it anew. Sorts by other columns than the id
 * run on another thread, and SortRequest tells whether a finished one is still wanted.
 */
#include "ObjectsModel.h"

#include "RegionStatistics.h"
#include "RunAside.h"

#include <QColor>

#include <algorithm>
#include <bit>
#include <climits>
#include <numeric>

namespace {

// Indexed by column, so the texts must stay in the order of TColumn.
const char* const kHeaders[TObjectsModel::colCount] = {"Id",     "Colour", "Pixels",     "Left",      "Top",
                                                       "Width", "Height", "Centroid X", "Centroid Y"};

// A value of an object that sorts as the column does: colours by their #rrggbb text, centroids
// (never negative) by the bits of their double, which order as the numbers do.
std::uint64_t SortKey(const TObjectInfo& o, int column)
{
    switch (column) {
    case TObjectsModel::colColour:
        // Red weighs most: #0a0000 sorts after #0000ff.
        return std::uint64_t(GetRValue(o.Colour)) << 16 | std::uint64_t(GetGValue(o.Colour)) << 8 | GetBValue(o.Colour);
    case TObjectsModel::colPixels: return o.Pixels;
    // Converted through 32 bits without sign, which keeps the order of values from 0 up; a
    // negative one would sort after them all.
    case TObjectsModel::colLeft: return std::uint64_t(std::uint32_t(o.Left));
    case TObjectsModel::colTop: return std::uint64_t(std::uint32_t(o.Top));
    case TObjectsModel::colWidth: return std::uint64_t(std::uint32_t(o.Width()));
    case TObjectsModel::colHeight: return std::uint64_t(std::uint32_t(o.Height()));
    case TObjectsModel::colCentroidX: return std::bit_cast<std::uint64_t>(o.CentroidX());
    case TObjectsModel::colCentroidY: return std::bit_cast<std::uint64_t>(o.CentroidY());
    default: return 0;
    }
}

} // namespace

// Touches nothing but its arguments, so it can run on a worker thread while the model is in use.
std::vector<std::uint32_t> SortedIds(const TObjectTable& Table, int Column, Qt::SortOrder Order)
{
    std::vector<std::uint32_t> ids(Table.size());
    // An object's id is its place in the table plus one, which is why lookups use Id - 1.
    std::iota(ids.begin(), ids.end(), 1u);
    if (Column == TObjectsModel::colId) {
        if (Order == Qt::DescendingOrder)
            std::reverse(ids.begin(), ids.end());
        return ids;
    }
    struct TKeyed {
        std::uint64_t Key;
        std::uint32_t Id;
    };
    // The keys are put beside the ids first, so that the sort compares neighbouring memory and
    // doesn't go back to the table each time.
    std::vector<TKeyed> keyed(Table.size());
    const bool down = Order == Qt::DescendingOrder;
    for (std::size_t i = 0; i < Table.size(); ++i) {
        const std::uint64_t key = SortKey(Table[i], Column);
        // Inverting the key turns the order round while equal values stay in ascending id. Pixels
        // 5, 9, 5 for ids 1, 2, 3 give 2, 1, 3 when descending; reversing an ascending result
        // would give 2, 3, 1.
        keyed[i] = {down ? ~key : key, std::uint32_t(i + 1)};
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const TKeyed& a, const TKeyed& b) { return a.Key != b.Key ? a.Key < b.Key : a.Id < b.Id; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        ids[i] = keyed[i].Id;
    return ids;
}

TObjectsModel::TObjectsModel(QObject* Parent) : QAbstractTableModel(Parent) {}

TObjectsModel::TOrder TObjectsModel::OrderOf(const TObjectTable& Table, const std::vector<std::uint32_t>& Ids)
{
    TOrder order(Ids.size());
    // Ids must lie between 1 and the table's size. Sizes are capped to fit 32 bits: 5,000,000,000
    // pixels are kept as 4,294,967,295.
    for (std::size_t i = 0; i < Ids.size(); ++i)
        order[i] = {Ids[i], std::uint32_t(std::min<std::uint64_t>(Table[Ids[i] - 1].Pixels, UINT32_MAX))};
    return order;
}

TObjectsModel::TOrder TObjectsModel::IdOrder(const TObjectTable& Table)
{
    return OrderOf(Table, SortedIds(Table, colId, Qt::AscendingOrder));
}

void TObjectsModel::SetTable(std::shared_ptr<const TObjectTable> Value, TOrder Made)
{
    // A sort still running for the old table will see another number when it ends and drop its
    // order, whose ids would not fit the new table.
    ++SortRequest;
    Sorting = false;
    Table = std::move(Value);
    // An order of the wrong length, such as the empty default, is made again here, on the caller's
    // thread.
    if (Table && Made.size() != Table->size())
        Made = IdOrder(*Table);
    InIdOrder = Table ? std::move(Made) : TOrder();
    // Swapping with an empty vector gives the memory back, which clear() would not.
    TOrder().swap(Sorted);
    IdDescending = false;
    Refilter();
}

void TObjectsModel::SetMinPixels(std::uint64_t Value)
{
    // An unchanged value causes no reset, so the view keeps its selection and place.
    if (Value == MinPixels)
        return;
    MinPixels = Value;
    Refilter();
}

void TObjectsModel::Refilter()
{
    beginResetModel();
    Rows.clear();
    // Every object has a pixel at least.
    Filtered = MinPixels > 1;
    // With sizes 9, 4, 1 for ids 3, 1, 2 in the current order and a minimum of 4, Rows becomes 3,
    // 1. Unfiltered, Rows stays empty and IdAt reads the order itself.
    if (Filtered)
        for (std::size_t i = 0; i < InIdOrder.size(); ++i) {
            const TOrdered& o = Entry(i);
            if (o.Pixels >= MinPixels)
                Rows.push_back(o.Id);
        }
    endResetModel();
}

void TObjectsModel::sort(int Column, Qt::SortOrder Direction)
{
    // Counted before any return, so that an id sort or an invalid column also calls off a sort
    // still running.
    const unsigned request = ++SortRequest;
    if (!Table || Column < 0 || Column >= colCount) {
        Sorting = false;
        return;
    }
    // InIdOrder serves both directions, so only a flag changes. SortDone is not emitted here, as
    // the rows are in place when the call returns.
    if (Column == colId) {
        Sorting = false;
        TOrder().swap(Sorted);
        IdDescending = Direction == Qt::DescendingOrder;
        Refilter();
        return;
    }
    // Sorting some hundred thousand objects takes longer than the main loop may pause.
    Sorting = true;
    // The worker gets its own share of the table and reads no member, so SetTable may replace
    // Table meanwhile.
    std::shared_ptr<const TObjectTable> table = Table;
    RunAside<std::shared_ptr<TOrder>>(
        this,
        [table, Column, Direction] {
            return std::make_shared<TOrder>(OrderOf(*table, SortedIds(*table, Column, Direction)));
        },
        [this, request](std::shared_ptr<TOrder> order) {
            if (request != SortRequest)
                return;
            // Cleared before the signals go out, so that whoever asks IsSorting in answer to them
            // hears that the sort is over.
            Sorting = false;
            Sorted = std::move(*order);
            Refilter();
            Q_EMIT SortDone();
        },
        [this, request] {
            if (request != SortRequest)
                return;
            // The sort failed: the rows keep their former order, and SortDone still goes out so
            // that listeners stop showing a sort in progress.
            Sorting = false;
            Q_EMIT SortDone();
        });
}

int TObjectsModel::RowOf(std::uint32_t Id) const
{
    // Filtered rows have no index from id to row, so they are searched from the start.
    if (Filtered) {
        const auto at = std::find(Rows.begin(), Rows.end(), Id);
        return at == Rows.end() ? -1 : int(at - Rows.begin());
    }
    if (Id < 1 || Id > InIdOrder.size())
        return -1;
    // The row follows from the id: of 10 objects, id 3 is in row 2 ascending and row 7 descending.
    if (Sorted.empty())
        return IdDescending ? int(InIdOrder.size() - Id) : int(Id - 1);
    // The search can't fail, since Sorted holds every id and the range was checked above.
    const auto at = std::find_if(Sorted.begin(), Sorted.end(), [Id](const TOrdered& o) { return o.Id == Id; });
    return int(at - Sorted.begin());
}

int TObjectsModel::rowCount(const QModelIndex& Parent) const
{
    // A table has no children, so a valid parent has no rows.
    if (Parent.isValid())
        return 0;
    return int(Filtered ? Rows.size() : InIdOrder.size());
}

int TObjectsModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : colCount;
}

QVariant TObjectsModel::data(const QModelIndex& Index, int Role) const
{
    // Must come before ObjectAt, which indexes without a check of its own.
    if (!Index.isValid() || Index.row() >= rowCount())
        return {};
    const TObjectInfo& o = ObjectAt(Index.row());
    const int column = Index.column();
    switch (Role) {
    case Qt::DisplayRole:
        switch (column) {
        case colId: return QString::number(IdAt(Index.row()));
        case colColour: return ColourText(o.Colour);
        case colPixels: return QString::number(o.Pixels);
        case colLeft: return QString::number(o.Left);
        case colTop: return QString::number(o.Top);
        case colWidth: return QString::number(o.Width());
        case colHeight: return QString::number(o.Height());
        case colCentroidX: return QString::fromLatin1(CentroidText(o.SumX, o.Pixels));
        case colCentroidY: return QString::fromLatin1(CentroidText(o.SumY, o.Pixels));
        default: return {};
        }
    case Qt::DecorationRole:
        if (column == colColour)
            return QColor(int(GetRValue(o.Colour)), int(GetGValue(o.Colour)), int(GetBValue(o.Colour)));
        return {};
    case Qt::TextAlignmentRole:
        if (column != colColour)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default: return {};
    }
}

QVariant TObjectsModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    // Other requests, such as the row numbers of the vertical heading, go to the base class.
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 && Section < colCount)
        return QString::fromLatin1(kHeaders[Section]);
    return QAbstractTableModel::headerData(Section, Orientation, Role);
}
