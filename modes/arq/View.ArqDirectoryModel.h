#pragma once
// The rows of the ARQ station directory for the tab's QTableView: the filtered
// list, one row per entry, in its order, the six columns with their titles.
// Cells are plain text (callsigns, locators and notes come from the air): the
// item delegates draw them literally, never as rich text. Each row also gives
// its station role under the displays' directory role (KArqStationRoleDataRole),
// from which the directory cell delegate takes the fonts and colours.
#include "Model.ArqDirectory.h"

#include <QAbstractTableModel>
#include <QList>

class QTableView;

namespace View::Modes {

class TArqDirectoryModel : public QAbstractTableModel
{
public:
    explicit TArqDirectoryModel(QObject* AParent = nullptr);

    // Replaces every row in one reset (the directory is rebuilt whole each time).
    void SetEntries(QList<Model::ArqData::TArqStationEntry> AEntries);
    const QList<Model::ArqData::TArqStationEntry>& Entries() const { return FEntries; }

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

private:
    QList<Model::ArqData::TArqStationEntry> FEntries;
};

// The grid's set-up: no editing, whole-row single selection, the column widths,
// no row header (a view row is an index into the model's entries).
void SetupArqDirectoryView(QTableView* AView, TArqDirectoryModel* AModel);

// Refills the model and keeps the view's selection on the entry it was on (same
// role and callsign), wherever that entry now stands; none when it is gone.
void RefillKeepingSelection(QTableView* AView, TArqDirectoryModel* AModel,
                            QList<Model::ArqData::TArqStationEntry> AEntries);

} // namespace View::Modes
