#pragma once
// The contact grid of the logbook tab: a table model over the loaded contacts
// (13 columns by key and header), a sort proxy that sorts the frequency as a
// number and the time as a time, and the delegate that paints band and mode
// cells as badges and the callsign bold. Clicks and edits reach a contact
// through ContactIdRole only, never through a row's position.
#include "Model.ContactLog.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>

namespace View::ContactLogGrid {

enum TRole
{
    ContactIdRole = Qt::UserRole + 1, // qint64 Id of the row's contact
    SortRole,                         // the value the proxy sorts by
    ColumnKeyRole,                    // the column's key ("band", "mode", ...)
};

class TContactGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TContactGridModel(QObject* AParent = nullptr);

    void SetContacts(QList<Model::ContactLog::TContactRecord> AContacts);
    const QList<Model::ContactLog::TContactRecord>& Contacts() const { return FContacts; }
    // The contact's Id at a model row (0 outside).
    std::int64_t ContactIdAt(int ARow) const;
    void SetEditable(bool AEditable) { FEditable = AEditable; }

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    // An in-place edit is handed on with the row's contact Id; the model keeps
    // its rows, the logbook saves the edit and reloads them.
    bool setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole = Qt::EditRole) override;
    std::function<void(std::int64_t AId, int AColumn, const QString& AText)> OnCellEdited;

    // The cell text of one column (positions 0..12 of the column table).
    static QString CellText(const Model::ContactLog::TContactRecord& ARecord, int AColumn);

private:
    QList<Model::ContactLog::TContactRecord> FContacts;
    bool FEditable = false;
};

class TContactGridProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit TContactGridProxy(QObject* AParent = nullptr);

protected:
    bool lessThan(const QModelIndex& ALeft, const QModelIndex& ARight) const override;
};

// Band and mode cells as rounded chips in the facet colours, the callsign bold.
class TContactGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TContactGridDelegate(QObject* AParent = nullptr);
    void SetDark(bool AIsDark) { FIsDark = AIsDark; }
    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
    // In-place editors in the theme's edit look (12.5, bold).
    QWidget* createEditor(QWidget* AParent, const QStyleOptionViewItem& AOption,
                          const QModelIndex& AIndex) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* AOption, const QModelIndex& AIndex) const override;

private:
    bool FIsDark = false;
};

} // namespace View::ContactLogGrid
