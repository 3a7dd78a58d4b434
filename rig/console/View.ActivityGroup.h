#pragma once
// Grouping for the activity grid: a table model over the sorted rows that puts a
// group row before each run of rows with the same texts in the grouping columns
// (collapsible, the collapsed groups kept across refills), the bar above the grid
// that takes a dragged column header to group by it, and the header that starts
// that drag when a section is pulled up out of it.
//
// Main thread only.
#include "Model.ActivityGrid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QList>
#include <QSet>
#include <QWidget>

#include <functional>

class QSortFilterProxyModel;

namespace View::ActivityGrid {

class TActivityGroupProxy : public QAbstractTableModel
{
public:
    // True on group rows.
    static constexpr int KGroupRowRole = Qt::UserRole + 2;

    explicit TActivityGroupProxy(QObject* AParent = nullptr);
    // The sorted rows (a proxy whose source is the grid model); not owned.
    void SetSourceModel(QSortFilterProxyModel* ASorted);

    // Grouping columns in their order; empty ungroups. Groups are ordered by
    // their texts (CompareActivityValues), descending where ADescending says so.
    void SetGroupColumns(const QList<int>& AColumns, const QList<bool>& ADescending = {});
    const QList<int>& GroupColumns() const { return FColumns; }
    bool IsGrouped() const { return !FColumns.isEmpty(); }
    // The column whose cell of a group row shows the group's caption.
    void SetCaptionColumn(int AColumn);

    void CollapseAll();
    void ExpandAll();
    void ToggleGroup(int ARow);
    bool IsGroupRow(int ARow) const;
    bool IsCollapsed(int ARow) const;
    // The sorted row of a data row; -1 for group rows and rows out of range.
    int SortedRowOf(int ARow) const;
    // The row showing a sorted row; -1 when it is hidden in a collapsed group.
    int RowOfSortedRow(int ASortedRow) const;
    // "20m  (5)": the group's texts and its number of rows.
    QString GroupCaption(int ARow) const;

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

private:
    struct TGroup
    {
        QString Key;
        QStringList Texts;
        QList<int> Rows; // sorted rows
    };
    struct TRow
    {
        int Group = -1;
        int Sorted = -1; // -1: the group row
    };
    void Rebuild();

    QSortFilterProxyModel* FSorted = nullptr;
    QList<int> FColumns;
    QList<bool> FDescending;
    int FCaptionColumn = 0;
    QList<TGroup> FGroups;
    QList<TRow> FRows;
    QSet<QString> FCollapsed;
};

// The strip above the grid: the hint while ungrouped, else the grouping
// columns' headers; a column header dropped on it groups by that column.
class TActivityGroupBar : public QWidget
{
public:
    static constexpr const char* KMimeType = "application/x-quillhaven-grid-column";

    explicit TActivityGroupBar(QWidget* AParent = nullptr);
    // A column (its logical index) was dropped on the bar.
    std::function<void(int AColumn)> OnColumnDropped;
    void SetGroupCaptions(const QStringList& ACaptions);
    const QStringList& GroupCaptions() const { return FCaptions; }
    void SetColors(const QColor& AFill, const QColor& AText, const QColor& AChipFill, const QColor& AChipText);

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;

private:
    QStringList FCaptions;
    QColor FFill, FText, FChipFill, FChipText;
};

// A horizontal header whose sections can still be moved inside it, and which
// starts a drag of the column (for the group bar) when a section is pulled
// more than a few pixels above the header.
class TActivityGroupHeader : public QHeaderView
{
public:
    explicit TActivityGroupHeader(QWidget* AParent = nullptr);
    // True while the header ends its own press for a drag to the group bar (a
    // section click then is no sort request).
    bool IsEndingDrag() const { return FEndingDrag; }

protected:
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;

private:
    int FPressedSection = -1;
    bool FEndingDrag = false;
};

} // namespace View::ActivityGrid
