#pragma once
// The rig tab's band-activity grid on a QTableView: a table model over the
// filtered spots (source row = spot index), a proxy that sorts by a list of
// keys and keeps it across refills, and a delegate that draws chips and the red
// rows of spots outside the operator's privileges. The rules themselves (texts,
// comparisons, the refill sort) are Model.ActivityGrid's.
//
// Main thread only.
#include "Model.ActivityGrid.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

namespace View::ActivityGrid {

using Model::ActivityGrid::TBandSpot;
using Model::ActivityGrid::TSortKey;

// The spots as rows, one column per KActivityColumns entry; every cell shows
// TBandSpot::GetFieldValue of its column key.
class TActivityGridModel : public QAbstractTableModel
{
public:
    // Spot key of the row (Qt::UserRole), for keeping a selection across refills.
    static constexpr int KSpotKeyRole = Qt::UserRole + 1;

    explicit TActivityGridModel(QObject* AParent = nullptr);

    // Replaces every row (one model reset).
    void SetSpots(const QList<TBandSpot>& ASpots, const QDateTime& ANowUtc);
    // Rewrites the age texts only.
    void RefreshAges(const QDateTime& ANowUtc);
    const QList<TBandSpot>& Spots() const { return FSpots; }
    // -1 when no row has the key (or the key is empty).
    int RowOfSpotKey(const QString& AKey) const;
    QString CellText(int ARow, int AColumn) const;

    // Out-of-privilege flags, kept per row until the rows or the class change.
    bool IsOutOfPrivileges(int ARow, const QString& AOperatorClass) const;

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

private:
    QList<TBandSpot> FSpots;
    std::vector<QStringList> FTexts; // per row, one text per column
    mutable QString FAlertClass;
    mutable std::vector<signed char> FAlert; // -1 unknown, 0 allowed, 1 out of privileges
};

// Sorts by every key in order (CompareActivityValues of the column's key, each
// key ascending or descending); rows equal on all keys keep the spot order.
// The keys stay in force when the source is refilled.
class TActivitySortProxy : public QSortFilterProxyModel
{
public:
    explicit TActivitySortProxy(QObject* AParent = nullptr);
    // Applies the keys (an empty list leaves the spot order).
    void SetSortKeys(const QList<TSortKey>& AKeys);
    const QList<TSortKey>& SortKeys() const { return FKeys; }

protected:
    bool lessThan(const QModelIndex& ALeft, const QModelIndex& ARight) const override;

private:
    QList<TSortKey> FKeys;
};

// The keys after a header click: a plain click sorts by that column alone
// (ascending, or the other way when it already was the only key); with Shift
// the column is added as the next level, or its direction flips when it is one.
QList<TSortKey> SortKeysAfterHeaderClick(const QList<TSortKey>& AKeys, int AColumn, bool AAddLevel);

// Chips on the chip columns and the alert colours of rows outside the
// privileges; everything else is drawn as the view would.
class TActivityGridDelegate : public QStyledItemDelegate
{
public:
    // Source row of a view index, -1 when it names no spot.
    using TRowOf = std::function<int(const QModelIndex&)>;
    using TIsAlert = std::function<bool(int ASourceRow)>;

    explicit TActivityGridDelegate(QObject* AParent = nullptr);
    void SetDark(bool AIsDark) { FIsDark = AIsDark; }
    // The chip's inset from the cell and its text size (the rig tab: 3 and 10.5).
    void SetChipStyle(double AInset, double AFontSize);
    // Empty callbacks draw every row plainly (the controller clears them when it goes).
    void SetCallbacks(TRowOf ARowOf, TIsAlert AIsAlert);

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;

private:
    bool FIsDark = false;
    double FChipInset = 3;
    double FChipFontSize = 10.5;
    TRowOf FRowOf;
    TIsAlert FIsAlert;
};

// The chip inside a cell: inset by AInset, drawn only when more than 6 by 6,
// its corner radius the smaller of AMaxRadius and 0.45 x its height.
struct TChipGeometry
{
    bool Visible = false;
    QRectF Rect;
    double Radius = 0;
};
TChipGeometry ChipGeometry(const QRectF& ACell, double AInset = 3, double AMaxRadius = 5.5);

} // namespace View::ActivityGrid
