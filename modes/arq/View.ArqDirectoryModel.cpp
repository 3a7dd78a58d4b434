/*
 * Presents a list of station entries as a flat, read-only Qt table and ties it to a view. The
 * model answers the view's queries straight from FEntries, taking texts, titles and widths from
 * Model::ArqDirectory. SetupArqDirectoryView connects the two once; after that,
 * RefillKeepingSelection swaps the entries and puts the selection back, which a bare SetEntries
 * does not do.
 */
#include "View.ArqDirectoryModel.h"

#include "View.ArqDisplays.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

namespace View::Modes {

namespace Dir = Model::ArqDirectory;

TArqDirectoryModel::TArqDirectoryModel(QObject* AParent) : QAbstractTableModel(AParent) {}

void TArqDirectoryModel::SetEntries(QList<Model::ArqData::TArqStationEntry> AEntries)
{
    beginResetModel();
    FEntries = std::move(AEntries);
    endResetModel();
}

int TArqDirectoryModel::rowCount(const QModelIndex& AParent) const
{
    // A valid parent is a cell, and cells have no children in a flat table, so the count there is
    // zero.
    return AParent.isValid() ? 0 : int(FEntries.size());
}

int TArqDirectoryModel::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : Dir::KArqDirColumnCount;
}

QVariant TArqDirectoryModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= FEntries.size() || AIndex.column() >= Dir::KArqDirColumnCount)
        return {};
    if (ARole == Qt::DisplayRole)
        return Dir::DirectoryCellText(FEntries[AIndex.row()], AIndex.column());
    if (ARole == View::ArqDisplays::KArqStationRoleDataRole)
        return int(FEntries[AIndex.row()].Role);
    return {};
}

QVariant TArqDirectoryModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    // Row headers, other roles and sections out of range go to the base class, which also keeps
    // the column index below in range.
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection < 0 ||
        ASection >= Dir::KArqDirColumnCount)
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    return QString::fromLatin1(Dir::KArqDirColumns[std::size_t(ASection)].Title);
}

Qt::ItemFlags TArqDirectoryModel::flags(const QModelIndex& AIndex) const
{
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

void SetupArqDirectoryView(QTableView* AView, TArqDirectoryModel* AModel)
{
    if (!AView)
        return;
    AView->setModel(AModel);
    AView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AView->setSelectionBehavior(QAbstractItemView::SelectRows);
    AView->setSelectionMode(QAbstractItemView::SingleSelection);
    // Sorting in the view stays off, since the order is that of the entries.
    AView->setSortingEnabled(false);
    AView->verticalHeader()->hide();
    AView->setWordWrap(false);
    for (int c = 0; c < Dir::KArqDirColumnCount; ++c)
        AView->setColumnWidth(c, Dir::KArqDirColumns[std::size_t(c)].Width);
}

void RefillKeepingSelection(QTableView* AView, TArqDirectoryModel* AModel,
                            QList<Model::ArqData::TArqStationEntry> AEntries)
{
    if (!AModel)
        return;
    QItemSelectionModel* sel = AView ? AView->selectionModel() : nullptr;
    const QModelIndex current = sel ? sel->currentIndex() : QModelIndex();
    const bool had = current.isValid() && current.row() < AModel->Entries().size();
    // The entry is copied by value before SetEntries, because the reset invalidates the index,
    // clears the selection and replaces the list it came from.
    const Model::ArqData::TArqStationEntry was = had ? AModel->Entries()[current.row()] : Model::ArqData::TArqStationEntry{};
    const int column = had ? current.column() : 0;
    AModel->SetEntries(std::move(AEntries));
    if (!had || !sel)
        return;
    // If the entry moved from row 2 to row 5, row 5 is selected in the same column. A negative
    // result leaves nothing selected.
    const int row = Dir::IndexOfSameEntry(AModel->Entries(), was);
    if (row >= 0)
        sel->setCurrentIndex(AModel->index(row, column),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace View::Modes
