// The directory's table model under a real QTableView: titles, widths, plain
// cells, and the selection read back by position in the filtered list, also
// after the rows were rebuilt under it.
#include "View.ArqDirectoryModel.h"

#include "View.ArqDisplays.h"

#include "Support.QtPrinters.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

using namespace Model::ArqDirectory;
using namespace Model::ArqData;
using View::Modes::TArqDirectoryModel;

namespace ArqDirectoryModelTest {

int ViewRow(const QTableView& AView)
{
    const QModelIndex i = AView.selectionModel() ? AView.selectionModel()->currentIndex() : QModelIndex();
    return i.isValid() ? i.row() : -1;
}


TEST(ArqDirectoryModel, RowsColumnsAndSelection)
{
    QList<TArqStationEntry> heard;
    TArqHeardContext ctx;
    ctx.StationGrid = QStringLiteral("FN31PR");
    ctx.NowUtc = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(MergeStationHeard(heard, {QStringLiteral("Q9ABC"), QStringLiteral("jo62"), 0, -2.0f,
                                          QStringLiteral("<b>bold?</b> & <a href=x>link</a>")},
                                  ctx));
    const QList<TArqStationEntry> seed = BuildArqSeedDirectory(ctx.StationGrid);

    TArqDirectoryModel model;
    QTableView view;
    View::Modes::SetupArqDirectoryView(&view, &model);
    model.SetEntries(FilterDirectory(heard, seed, {}));
    view.resize(700, 400);
    view.show();

    ASSERT_EQ(model.rowCount(), 17);
    ASSERT_EQ(model.columnCount(), 6);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), KArqDirColumns[c].Title);
        EXPECT_EQ(view.columnWidth(c), KArqDirColumns[c].Width) << c;
    }
    EXPECT_FALSE(view.verticalHeader()->isVisible());
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);

    // The heard station's row, as plain text.
    QStringList row;
    for (int c = 0; c < 6; ++c)
        row << model.data(model.index(0, c)).toString();
    EXPECT_EQ(row, (QStringList{"Q9ABC", "20m 14.1090", "200", "HEARD LIVE", "JO62 (6205km)",
                                "-2.0 dB | <b>bold?</b> & <a href=x>link</a>"}));
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).isValid());
    // Every cell names its row's role for the displays' cell delegate.
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(model.data(model.index(0, c), View::ArqDisplays::KArqStationRoleDataRole).toInt(), int(asrHeardPeer));
    EXPECT_EQ(model.data(model.index(2, 3), View::ArqDisplays::KArqStationRoleDataRole).toInt(), int(asrWinlinkRms));
    EXPECT_FALSE(model.data(model.index(17, 0)).isValid());

    // The selection maps by position into the list the model shows.
    TArqStationEntry picked;
    ASSERT_TRUE(TryGetSelectedEntry(model.Entries(), ViewRow(view), picked));
    EXPECT_EQ(picked.Callsign, "Q9ABC") << "nothing current: the first row";
    view.selectRow(3);
    ASSERT_TRUE(TryGetSelectedEntry(model.Entries(), ViewRow(view), picked));
    EXPECT_EQ(picked.Callsign, model.Entries()[3].Callsign);

    // Rebuilt under a filter: the old view row is gone, never read against the new list.
    model.SetEntries(FilterDirectory(heard, seed, {0, 1, QString(), QString()}));
    EXPECT_EQ(model.rowCount(), 9);
    EXPECT_EQ(ViewRow(view), -1);
    ASSERT_TRUE(TryGetSelectedEntry(model.Entries(), ViewRow(view), picked));
    EXPECT_EQ(picked.Callsign, "Q9AAR");
    model.SetEntries({});
    EXPECT_FALSE(TryGetSelectedEntry(model.Entries(), ViewRow(view), picked));
}

// A station heard while the operator has a row selected: the new entry comes
// in at the front, and the selection stays on the operator's entry, not on the
// row number it had.
TEST(ArqDirectoryModel, TheSelectionFollowsItsEntryThroughARefill)
{
    TArqHeardContext ctx;
    ctx.StationGrid = QStringLiteral("FN31PR");
    QList<TArqStationEntry> heard;
    const QList<TArqStationEntry> seed = BuildArqSeedDirectory(ctx.StationGrid);
    ASSERT_TRUE(MergeStationHeard(heard, {QStringLiteral("Q9KLR"), {}, 500, 1.0f, {}}, ctx));
    TArqDirectoryModel model;
    QTableView view;
    View::Modes::SetupArqDirectoryView(&view, &model);
    View::Modes::RefillKeepingSelection(&view, &model, FilterDirectory(heard, seed, {}));
    view.show();

    // The seed gateway Q9KLR, not the heard station of the same call.
    const int gateway = IndexOfSameEntry(model.Entries(), seed[8]);
    ASSERT_EQ(model.Entries()[gateway].Role, asrWinlinkRms);
    ASSERT_EQ(model.Entries()[gateway].Callsign, "Q9KLR");
    view.selectRow(gateway);

    ASSERT_TRUE(MergeStationHeard(heard, {QStringLiteral("Q9NEW"), {}, 500, 1.0f, {}}, ctx));
    View::Modes::RefillKeepingSelection(&view, &model, FilterDirectory(heard, seed, {}));
    TArqStationEntry picked;
    ASSERT_TRUE(TryGetSelectedEntry(model.Entries(), ViewRow(view), picked));
    EXPECT_EQ(ViewRow(view), gateway + 1);
    EXPECT_EQ(picked.Callsign, "Q9KLR");
    EXPECT_EQ(picked.Role, asrWinlinkRms);
    EXPECT_EQ(view.selectionModel()->selectedRows().size(), 1);

    // Filtered out: nothing stays selected.
    View::Modes::RefillKeepingSelection(&view, &model, FilterDirectory(heard, seed, {0, 3, QString(), QString()}));
    EXPECT_EQ(ViewRow(view), -1);
    EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(IndexOfSameEntry(model.Entries(), seed[8]), -1);
}

} // namespace ArqDirectoryModelTest
