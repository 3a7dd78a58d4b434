// The rig tab's band-activity grid on its QTableView: header sorts that survive
// a refill, the selection that follows its spot, the stored sort of the first
// fill and its save, the age column, and QSY on double-click.
#include "RigTabTestSupport.h"

#include "Model.RigControl.Records.h"
#include "View.ActivityGrid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTest>

using namespace RigTabTest;
using Model::BandActivity::TBandSpot;
using Model::ActivityGrid::FindActivityColumn;
using Model::ActivityGrid::TSortKey;

namespace {

// Builds a spot dated AMinutesAgo before the current UTC time, so a smaller number means a newer
// spot. FinalizeDerivedFields runs last because it works from the fields set above it.
TBandSpot Spot(const char* ACall, double AKHz, const char* AMode, int AMinutesAgo)
{
    TBandSpot s;
    s.Source = QStringLiteral("POTA");
    s.Callsign = QString::fromLatin1(ACall);
    s.Spotter = QStringLiteral("W1AW");
    s.FrequencyKHz = AKHz;
    s.Mode = QString::fromLatin1(AMode);
    s.SpotTimeUTC = Model::BandActivity::NowUtc().addSecs(-60 * AMinutesAgo);
    s.FinalizeDerivedFields();
    return s;
}

// Columns are looked up by key, so the tests do not depend on the order in which the grid lays
// them out.
int Column(const char* AKey)
{
    return FindActivityColumn(QString::fromLatin1(AKey));
}

} // namespace

// Reads the grid through the view's own model, so rows and callsigns come back in the sorted order
// on screen and not in the order the spots were passed in. Tests that click or sample pixels call
// ShowGrid first, since they work with real cell and header positions.
class ActivityGrid : public TRigTabFixture
{
public:
    QTableView* Grid() const { return Find<QTableView>("gridRigActivity"); }
    // Shows the page with the grid wide enough for the clicked columns.
    void ShowGrid()
    {
        Grid()->setGeometry(0, 0, 1200, 300);
        Page->show();
    }
    QString Cell(int ARow, const char* AKey) const
    {
        return Grid()->model()->index(ARow, Column(AKey)).data().toString();
    }
    QStringList Calls() const
    {
        QStringList out;
        for (int r = 0; r < Grid()->model()->rowCount(); ++r)
            out << Cell(r, "callsign");
        return out;
    }
    // Sends a real click to the middle of the column's header section. The header is an item view,
    // so the event has to go to its viewport, and sectionViewportPosition gives the position in
    // that viewport's coordinates.
    void ClickHeader(const char* AKey, Qt::KeyboardModifiers AModifiers = {})
    {
        QHeaderView* header = Grid()->horizontalHeader();
        const int c = Column(AKey);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, AModifiers,
                          QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, 8));
    }
    // Gives the row on screen, or -1 when no row shows the callsign.
    int ViewRowOf(const char* ACall) const { return int(Calls().indexOf(QString::fromLatin1(ACall))); }
    // The result is empty both when nothing is selected and when several rows are. selectedRows
    // counts a row only if its whole width is selected.
    QString SelectedCall() const
    {
        const QModelIndexList rows = Grid()->selectionModel()->selectedRows(Column("callsign"));
        return rows.size() == 1 ? rows.front().data().toString() : QString();
    }
};

// Takes one controller through an empty fill, a first fill, header clicks and refills, then starts
// a second one on the same settings. The steps build on each other, so their order matters.
TEST_F(ActivityGrid, HeaderSortsSurviveARefillAndTheSelectionFollowsItsSpot)
{
    StartController();
    ShowGrid();
    auto* count = Find<QLabel>("lblRigActivityCount");
    Controller->Activity().UpdateFilteredBandSpots({});
    EXPECT_EQ(Grid()->model()->rowCount(), 0);
    EXPECT_EQ(count->text(), QStringLiteral("0 spots \u2022 Dbl-click QSY"));
    // An empty fill must not use up the first-fill sort: the next fill, with spots, is still the
    // one that gets the default order.
    EXPECT_TRUE(Controller->Activity().ActivitySortKeys().isEmpty()) << "no spots, no sort";

    // The ages of 3, 1 and 2 minutes make newest first K2B, K3C, K1A, which differs from the order
    // passed in.
    const TBandSpot k1a = Spot("K1A", 14062, "CW", 3), k2b = Spot("K2B", 7030, "CW", 1), k3c = Spot("K3C", 14074, "FT8", 2);
    Controller->Activity().UpdateFilteredBandSpots({k1a, k2b, k3c});
    EXPECT_EQ(count->text(), QStringLiteral("3 spots \u2022 Dbl-click QSY"));
    EXPECT_EQ(Calls(), QStringList({"K2B", "K3C", "K1A"})) << "first fill: newest first";

    // Band ascending (40m before 20m), then with Shift the callsign as the second
    // level, clicked twice: descending.
    ClickHeader("band");
    ClickHeader("callsign", Qt::ShiftModifier);
    ClickHeader("callsign", Qt::ShiftModifier);
    // The flag in a key means descending. The first Shift-click adds the callsign ascending, the
    // second turns it round, and the band stays the first level.
    const QList<TSortKey> keys = {{Column("band"), false}, {Column("callsign"), true}};
    EXPECT_EQ(Controller->Activity().ActivitySortKeys(), keys);
    // K2B is alone on 40m and comes first; on 20m the descending callsigns put K3C before K1A.
    // This equals the order of the first fill, so it is the key check above that shows the clicks
    // took effect.
    EXPECT_EQ(Calls(), QStringList({"K2B", "K3C", "K1A"}));
    EXPECT_EQ(Grid()->horizontalHeader()->sortIndicatorSection(), Column("band"));

    // Select K3C by its row, then refill in another order with a new 20m spot:
    // the sort is the same and the selection is still K3C, on another row.
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {},
                      Grid()->visualRect(Grid()->model()->index(ViewRowOf("K3C"), Column("callsign"))).center());
    ASSERT_EQ(SelectedCall(), QStringLiteral("K3C"));
    const int before = Grid()->selectionModel()->selectedRows().front().row();
    const TBandSpot k9z = Spot("K9Z", 14020, "CW", 0);
    // K9Z is on 20m and sorts before K3C when callsigns descend, which pushes K3C from row 1 to
    // row 2. A selection kept by row number would now be on K9Z.
    Controller->Activity().UpdateFilteredBandSpots({k3c, k1a, k9z, k2b});
    EXPECT_EQ(Controller->Activity().ActivitySortKeys(), keys);
    EXPECT_EQ(Calls(), QStringList({"K2B", "K9Z", "K3C", "K1A"}));
    EXPECT_EQ(SelectedCall(), QStringLiteral("K3C"));
    EXPECT_NE(Grid()->selectionModel()->selectedRows().front().row(), before);
    // The row maps to its spot through the sort, not by position.
    EXPECT_EQ(Controller->Activity()
                  .FilteredBandSpots()[Controller->Activity().GetSpotIndexForGridRow(ViewRowOf("K3C"))]
                  .Callsign,
              "K3C");
    // Four spots fill rows 0 to 3, so 4 is the first row past the end. Both out-of-range sides
    // give -1, which callers must check before indexing the spot list.
    EXPECT_EQ(Controller->Activity().GetSpotIndexForGridRow(4), -1);
    EXPECT_EQ(Controller->Activity().GetSpotIndexForGridRow(-1), -1);

    // A refill without the selected spot leaves nothing selected.
    Controller->Activity().UpdateFilteredBandSpots({k1a, k2b});
    EXPECT_EQ(SelectedCall(), QString());

    // The first sort level is saved with the tab's settings and read by the next
    // run's first fill.
    Controller.reset();
    EXPECT_EQ(Settings->LoadSetting(QStringLiteral("rig_act_sort_col")), QStringLiteral("band"));
    EXPECT_EQ(Settings->LoadSetting(QStringLiteral("rig_act_sort_dir")), QStringLiteral("asc"));
    StartController();
    Controller->Activity().UpdateFilteredBandSpots({k1a, k2b, k3c});
    // Just the band level comes back: the settings hold one column and one direction, so the
    // callsign level is lost between runs.
    EXPECT_EQ(Controller->Activity().ActivitySortKeys(), (QList<TSortKey>{{Column("band"), false}}));
}

TEST_F(ActivityGrid, TheStoredSortAppliesOnlyWhileTheGridHasNone)
{
    const TBandSpot a = Spot("AA1A", 14062, "CW", 3), b = Spot("BB2B", 7030, "CW", 1), c = Spot("CC3C", 3530, "CW", 2);
    // The direction is matched without regard to case, and a word other than "asc", such as "up",
    // sorts descending. For the unknown column the stored "asc" is dropped too: the ages of 1, 2
    // and 3 minutes give BB2B, CC3C, AA1A.
    const struct
    {
        const char* Column;
        const char* Direction;
        QStringList Calls;
    } cases[] = {
        {"callsign", "ASC", {"AA1A", "BB2B", "CC3C"}},
        {"callsign", "up", {"CC3C", "BB2B", "AA1A"}},
        {"nosuch", "asc", {"BB2B", "CC3C", "AA1A"}}, // falls back to newest first
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Direction);
        // The settings must be in place before the first fill, which is when the stored sort is
        // taken up.
        Settings->SaveSettingsBatch({{QStringLiteral("rig_act_sort_col"), QString::fromLatin1(tc.Column)},
                                     {QStringLiteral("rig_act_sort_dir"), QString::fromLatin1(tc.Direction)}});
        StartController();
        Controller->Activity().UpdateFilteredBandSpots({a, b, c});
        EXPECT_EQ(Calls(), tc.Calls);
        // Once the grid has a sort, a changed setting no longer counts.
        Settings->SaveSettingsBatch({{QStringLiteral("rig_act_sort_col"), QStringLiteral("mode")}});
        Controller->Activity().UpdateFilteredBandSpots({c, b, a});
        EXPECT_EQ(Calls(), tc.Calls);
        // The old controller goes before the next case writes its settings. Left to
        // StartController, it would be destroyed after that write, and a sort saved on teardown
        // could replace the case's values.
        Controller.reset();
    }
}

TEST_F(ActivityGrid, ColumnWidthsAreRestoredAndSavedByColumnKey)
{
    // The list mixes good entries with ones to be passed over: a space before a key, a width that
    // is too small, an entry without a key and a column that does not exist. None of them may stop
    // the later mode=600 from being read.
    Settings->SaveSettingsBatch(
        {{QStringLiteral("rig_act_col_widths"), QStringLiteral("callsign=140; band=20;=50;mode=600;nosuch=90")}});
    StartController();
    EXPECT_EQ(Grid()->columnWidth(Column("callsign")), 140);
    EXPECT_EQ(Grid()->columnWidth(Column("band")), 68) << "below 32: the design width stays";
    EXPECT_EQ(Grid()->columnWidth(Column("mode")), 600);
    Grid()->setColumnWidth(Column("comments"), 250);
    Controller.reset();
    const QString saved = Settings->LoadSetting(QStringLiteral("rig_act_col_widths"));
    // Widths are written in column order as key=width. Columns nobody resized are included at
    // their current width, here 96 and 58, next to the restored 140.
    EXPECT_TRUE(saved.startsWith(QStringLiteral("time_utc=96;age=58;callsign=140;"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("comments=250;latitude=78;longitude=82"))) << saved.toStdString();
}

TEST_F(ActivityGrid, ADoubleClickTunesTheActiveVfoToTheSpotWithItsMode)
{
    StartController();
    ShowGrid();
    const TBandSpot spot = Spot("K2B", 7030.5, "CW", 1);
    // K2B is passed second but is newer, so it shows in row 0. Using the clicked row directly as a
    // list index would tune to K1A.
    Controller->Activity().UpdateFilteredBandSpots({Spot("K1A", 14285, "SSB", 2), spot});
    QList<TBandSpot> raised;
    Controller->OnActivitySpotDblClick = [&](const TBandSpot& ASpot) { raised.append(ASpot); };
    const QPoint at = Grid()->visualRect(Grid()->model()->index(ViewRowOf("K2B"), Column("time_utc"))).center();
    // The view takes a double-click only on the cell the press was on.
    QTest::mousePress(Grid()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(Grid()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, {}, at);
    // The snapshot is read without waiting for the service, so the tune must already show in it
    // when the double-click returns. 7030.5 kHz becomes 7030500 Hz, with the half kilohertz kept.
    const Model::RigControl::TRigSnapshot snap = Controller->GetCurrentSnapshot();
    EXPECT_EQ(snap.GetActiveFreqHz(), 7030500);
    EXPECT_EQ(snap.GetActiveMode(), QStringLiteral("CW"));
    EXPECT_EQ(Combo("cmbRigMode")->currentText(), QStringLiteral("CW"));
    ASSERT_EQ(raised.size(), 1);
    EXPECT_EQ(raised.front().SpotKey, spot.SpotKey);

    // Outside the rows nothing happens.
    Controller->Activity().HandleActivityGridCellDblClick(0, 5);
    EXPECT_EQ(raised.size(), 1);
}

TEST_F(ActivityGrid, SpotsOutsideTheLicenceArePaintedRedWithRedChips)
{
    StartController({QStringLiteral("-testclass"), QStringLiteral("General")});
    ShowGrid();
    // 14.020 MHz CW is outside a General licence; 14.062 MHz CW and a spot without
    // a frequency are not.
    TBandSpot none = Spot("K0NE", 0, "CW", 3);
    Controller->Activity().UpdateFilteredBandSpots({Spot("K1A", 14062, "CW", 1), Spot("K2B", 14020, "CW", 2), none});
    // Index 1 is K2B's place in the list as passed in, not a grid row.
    EXPECT_TRUE(Controller->Activity().IsSpotOutOfPrivileges(Controller->Activity().FilteredBandSpots()[1]));
    EXPECT_FALSE(Controller->Activity().IsSpotOutOfPrivileges(none));

    const QImage shot = Grid()->viewport()->grab().toImage();
    // Samples one pixel at mid-height of a cell. Two pixels from the left edge lies on the row's
    // own fill, while six pixels in lies inside the band chip.
    const auto pixel = [&](const char* ACall, const char* AKey, int AFromLeft) {
        const QRect cell = Grid()->visualRect(Grid()->model()->index(ViewRowOf(ACall), Column(AKey)));
        return shot.pixelColor(cell.left() + AFromLeft, cell.center().y()).rgba();
    };
    const int redRow = ViewRowOf("K2B");
    // Alert colours differ between even and odd rows, so the expected fill is chosen from the row
    // where K2B really landed.
    const auto alert = Model::Theme::GetAlertRowColors(false, false, redRow % 2 == 1);
    EXPECT_EQ(pixel("K2B", "spotter", 2), alert.Row.Fill);
    EXPECT_EQ(pixel("K2B", "band", 6), alert.Chip.Fill) << "the chip inside the red row";
    EXPECT_NE(pixel("K1A", "spotter", 2), alert.Row.Fill);
    EXPECT_EQ(pixel("K1A", "band", 6), Model::Theme::GetFacetChipColors(false, "band", "20m")->Fill);
    EXPECT_NE(pixel("K0NE", "spotter", 2), alert.Row.Fill);
}

TEST(ActivityGridModel, TheAgeTickRewritesOnlyTheAgeColumn)
{
    View::ActivityGrid::TActivityGridModel model;
    TBandSpot s = Spot("K1A", 14062, "CW", 0);
    const QDateTime t0 = s.SpotTimeUTC;
    // The model is handed the current time, so the ages are exact and do not depend on how fast
    // the test runs.
    model.SetSpots({s}, t0.addSecs(42));
    EXPECT_EQ(model.CellText(0, Column("age")), QStringLiteral("42s"));
    const QString time = model.CellText(0, Column("time_utc"));
    model.RefreshAges(t0.addSecs(3900));
    // 3900 seconds are 65 minutes, shown as 1h 5m; seconds are dropped at this size.
    EXPECT_EQ(model.CellText(0, Column("age")), QStringLiteral("1h 5m"));
    EXPECT_EQ(model.CellText(0, Column("time_utc")), time);
}

TEST(ActivitySort, TheTimeColumnSortsAcrossMidnightByWhenTheSpotsWereMade)
{
    const QDateTime midnight(QDate(2026, 12, 16), QTime(0, 0), Qt::UTC);
    QList<TBandSpot> spots;
    // The offsets from midnight give 23:58, 00:03, 23:00 and 00:01. Sorted by clock text, the two
    // spots from before midnight would wrongly count as the newest.
    for (const auto& [call, secs] : {std::pair{"Q1AAA", -120}, {"Q2BBB", 180}, {"Q3CCC", -3600}, {"Q4DDD", 60}}) {
        TBandSpot s = Spot(call, 14062, "CW", 0);
        s.SpotTimeUTC = midnight.addSecs(secs);
        spots << s;
    }
    View::ActivityGrid::TActivityGridModel model;
    model.SetSpots(spots, midnight.addSecs(600));
    // Declared after the model so that it is destroyed first, while its source still exists.
    View::ActivityGrid::TActivitySortProxy proxy;
    proxy.setSourceModel(&model);
    const auto calls = [&] {
        QStringList out;
        for (int r = 0; r < proxy.rowCount(); ++r)
            out << proxy.index(r, Column("callsign")).data().toString();
        return out;
    };
    proxy.SetSortKeys({TSortKey{Column("time_utc"), true}});
    EXPECT_EQ(calls(), (QStringList{"Q2BBB", "Q4DDD", "Q1AAA", "Q3CCC"})) << "newest first";
    proxy.SetSortKeys({TSortKey{Column("time_utc"), false}});
    EXPECT_EQ(calls(), (QStringList{"Q3CCC", "Q1AAA", "Q4DDD", "Q2BBB"}));
}
