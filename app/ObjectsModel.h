// The rows of the Objects window: the objects of a table of at least a minimum size, in the
// order of a column. The rows are ids into the table, which is shared and never copied, and
// only the rows in sight are ever turned into text.
#pragma once

#include "Objects.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <memory>
#include <vector>

class TObjectsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn : int {
        colId,
        colColour,
        colPixels,
        colLeft,
        colTop,
        colWidth,
        colHeight,
        colCentroidX,
        colCentroidY,
        colCount
    };

    // Every object in an order, with its size beside its id (at most 2^32 - 1, more than any
    // minimum): filtering reads this alone, in order, not the table in the order of a sort.
    struct TOrdered {
        std::uint32_t Id;
        std::uint32_t Pixels;
    };
    using TOrder = std::vector<TOrdered>;
    static TOrder OrderOf(const TObjectTable& Table, const std::vector<std::uint32_t>& Ids);
    static TOrder IdOrder(const TObjectTable& Table);

    explicit TObjectsModel(QObject* Parent = nullptr);

    // A new table, in id order until sort() is asked for; none shows no rows. The id order
    // may come made beforehand, by IdOrder on another thread; left empty it is made here. A
    // sort still running for the last table is forgotten.
    void SetTable(std::shared_ptr<const TObjectTable> Table, TOrder Made = {});
    const TObjectTable* GetTable() const { return Table.get(); }
    // The objects of fewer pixels are left out of the rows; they keep their place in the order.
    void SetMinPixels(std::uint64_t Value);
    std::uint64_t GetMinPixels() const { return MinPixels; }

    // Puts the rows in the order of the column, equal values by id. By id it is done at once;
    // by another column the order is made on another thread, the rows keeping their order
    // until then (IsSorting). A later sort or table takes the place of one still running.
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;
    bool IsSorting() const { return Sorting; }

    // The id of the object in a row, and the row of an object (-1 when it is not shown).
    std::uint32_t IdAt(int Row) const { return Filtered ? Rows[std::size_t(Row)] : Entry(std::size_t(Row)).Id; }
    int RowOf(std::uint32_t Id) const;
    const TObjectInfo& ObjectAt(int Row) const { return (*Table)[IdAt(Row) - 1]; }

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // A sort made on another thread is in place.
    void SortDone();

private:
    // The rows anew from the order and the minimum size. With no minimum the rows are the
    // order itself, and nothing is made.
    void Refilter();
    // The object at a place in the order of the last sort.
    const TOrdered& Entry(std::size_t At) const
    {
        if (!Sorted.empty())
            return Sorted[At];
        return InIdOrder[IdDescending ? InIdOrder.size() - 1 - At : At];
    }

    std::shared_ptr<const TObjectTable> Table;
    TOrder InIdOrder;          // every object by id, for the sorts by id, made at once
    TOrder Sorted;             // the order of a sort by another column, or none
    bool IdDescending = false; // with no other sort, the order is by id down
    bool Filtered = false;     // a minimum leaves some objects out: Rows holds the ids shown
    std::vector<std::uint32_t> Rows;
    std::uint64_t MinPixels = 1;
    bool Sorting = false;
    unsigned SortRequest = 0; // counts the sorts asked for; only the last one's order is taken
};

// The ids 1 to the table's size in the order of a column of TObjectsModel, equal values by id.
std::vector<std::uint32_t> SortedIds(const TObjectTable& Table, int Column, Qt::SortOrder Order);
