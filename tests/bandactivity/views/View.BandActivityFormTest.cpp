// The band-activity window driven through its controls by name, on a real
// settings file: filtering as the operator types, lookups, keys, the column
// arrangement across a restart, privilege colours, and sorting and grouping
// across a refill. The map page itself: View.SpotMapTest.cpp.
#include "Model.BandActivityMap.h"
#include "Model.Theme.h"
#include "Storage.BandActivity.h"
#include "Support.Pump.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"
#include "Theme.Manager.h"
#include "View.ActivityGroup.h"
#include "View.BandActivityMap.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

using namespace View::BandActivity;
namespace G = Model::ActivityGrid;

// Builds a spot dated AAgeSec seconds back from now, so a test sets the row order by age alone: 30
// is newer than 60 and comes first in an unsorted grid. The reference is the same for each spot.
// FinalizeDerivedFields comes last, after the fields it may draw on are set.
TBandSpot GridSpot(const char* ACall, double AKHz, const char* AMode, int AAgeSec, double ALat = 0, double ALon = 0,
               bool ACoords = false)
{
    TBandSpot s;
    s.Source = QStringLiteral("POTA");
    s.Callsign = QString::fromLatin1(ACall);
    s.FrequencyKHz = AKHz;
    s.Mode = QString::fromLatin1(AMode);
    s.SpotTimeUTC = QDateTime::currentDateTimeUtc().addSecs(-AAgeSec);
    s.FetchedAtUTC = QDateTime::currentDateTimeUtc();
    s.Latitude = ALat;
    s.Longitude = ALon;
    s.HasCoords = ACoords;
    s.Reference = QStringLiteral("US-0001");
    s.FinalizeDerivedFields();
    return s;
}

// Members are destroyed in reverse order, so the window goes before the timer it was handed a
// pointer to, and before the data directory that holds its settings file. Keep Data first and Form
// after Tick.
struct BandActivityWindow : ::testing::Test
{
    Support::TTempDataDir Data;
    QTimer Tick;
    std::unique_ptr<TBandActivityForm> Form;
    QStringList Lookups;

    // One hour in milliseconds (3,600,000). The controller starts this timer by itself, so a short
    // interval could begin a refresh in the middle of a test.
    void SetUp() override { Tick.setInterval(3600 * 1000); }

    // Fills the spot table before the window exists; Open then shows what is already stored. The
    // store lives only for this call, so the window later opens the file on its own.
    static void Seed(const QList<TBandSpot>& ASpots)
    {
        Storage::TBandActivityStorage store{QString()};
        store.SaveSpots(ASpots);
    }

    // Builds, wires and shows the window, then waits for its map. It returns void because
    // ASSERT_TRUE leaves the function with a bare return.
    void Open(QStringList AArgs = {})
    {
        Form = std::make_unique<TBandActivityForm>();
        TBandActivityOptions options;
        options.Arguments = std::move(AArgs);
        Service::BandActivity::TBandActivityFeedOptions feeds;
        // The three base URLs point at this machine and the FreeDV host is blank, so the rows a
        // test sees come from Seed and not from live feeds.
        feeds.PotaBaseUrl = feeds.SotaBaseUrl = feeds.DxClusterBaseUrl = QStringLiteral("http://127.0.0.1:9");
        feeds.FreeDvHost.clear();
        options.Feeds = feeds;
        options.ShowMessage = [](const QString&) {};
        options.MapTileAddress = QString(); // no tiles from the network
        Form->AttachDependencies(&Tick, nullptr, options);
        // Collects the looked-up callsigns, so that a test can check both which call was passed
        // and how many lookups were made.
        Form->Controller()->OnLookupCallsign = [this](const QString& ACall) { Lookups << ACall; };
        // Larger than the 1024 x 620 minimum. The tests that click cells, read pixels or drag the
        // splitter depend on this room.
        Form->resize(1280, 800);
        Form->OpenWindow();
        ASSERT_TRUE(Support::PumpUntil([this] { return Form->Controller()->Map().IsMapReady(); }, std::chrono::seconds(30)));
    }

    // Finds a control by type and object name, so renaming a control breaks the tests that use it.
    // The check is EXPECT and not ASSERT because a function that returns a value cannot use the
    // fatal form; the name is printed to show which control was not found.
    template <typename T> T* Child(const char* AName) const
    {
        T* w = Form->findChild<T*>(QLatin1String(AName));
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    QTableView* Grid() const { return Child<QTableView>("gridBandActivity"); }
    QWidget* Map() const { return Child<QWidget>("mapBandActivity"); }
    TBandActivityController& C() const { return *Form->Controller(); }

    // Goes from grid row to index in the filtered list to callsign. A group header row has no spot
    // and gives a negative index, which becomes an empty string here.
    QString CallOfRow(int ARow) const
    {
        const int spot = C().Grid().SpotIndexOfRow(ARow);
        return spot < 0 ? QString() : C().GetFilteredSpots()[spot].Callsign;
    }
    // Gives the logical column, which stays the same when the operator moves columns. The place on
    // screen is header->visualIndex of it.
    int Column(const char* AKey) const { return G::FindActivityColumn(QLatin1String(AKey)); }
    // The point is in viewport coordinates, so clicks must be sent to Grid()->viewport() and not
    // to the grid itself.
    QPoint CellCentre(int ARow, int AColumn) const
    {
        return Grid()->visualRect(Grid()->model()->index(ARow, AColumn)).center();
    }
};

// Types Q9C one key at a time. Q drops K1ABC and leaves two spots, 9 changes nothing, and C leaves
// Q9CW alone. The list and the grid's row count must agree after each key, without Enter or a
// pause.
TEST_F(BandActivityWindow, SearchFiltersOnEveryKeystrokeAndWritesTheFilterKeys)
{
    Seed({GridSpot("Q9FT", 14074, "FT8", 60), GridSpot("Q9CW", 14010, "CW", 90), GridSpot("K1ABC", 7200, "SSB", 30)});
    Open();
    ASSERT_EQ(C().GetFilteredSpots().size(), 3);
    EXPECT_EQ(Grid()->model()->rowCount(), 3);
    const QString db = Data.DatabasePath();
    // Opening the window may already have stored filter keys. With them removed, a ba_chk_hf row
    // found later can only come from the keystroke.
    Support::Sqlite3Lines(db, QStringLiteral("DELETE FROM AppSettings WHERE SettingKey LIKE 'ba_%'"));

    auto* search = Child<QLineEdit>("edtBaSearch");
    search->setFocus();
    const std::pair<char, int> steps[] = {{'Q', 2}, {'9', 2}, {'C', 1}};
    for (const auto& [key, expected] : steps) {
        QTest::keyClick(search, key);
        EXPECT_EQ(C().GetFilteredSpots().size(), expected) << "after " << key;
        EXPECT_EQ(Grid()->model()->rowCount(), expected);
        EXPECT_EQ(Support::Sqlite3Lines(db, QStringLiteral("SELECT SettingValue FROM AppSettings WHERE SettingKey = "
                                                           "'ba_chk_hf'")),
                  QStringList{QStringLiteral("1")});
        // Removed again after each key, or the next round would pass on the row left by the
        // previous one.
        Support::Sqlite3Lines(db, QStringLiteral("DELETE FROM AppSettings WHERE SettingKey LIKE 'ba_%'"));
    }
    EXPECT_EQ(CallOfRow(0), QStringLiteral("Q9CW"));

    // Escape in the search box clears it first (filtering again), then does nothing.
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(C().GetFilteredSpots().size(), 3);
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(Form->isVisible());
}

// Covers who gets a key first. Escape goes to the open column chooser before the window,
// Ctrl+Shift+A is handled by the window itself, and another shortcut, here Ctrl+Shift+L, is passed
// to OnForwardGlobalKey.
TEST_F(BandActivityWindow, KeysChooserEscapeOrderAndForwardedShortcuts)
{
    Seed({GridSpot("Q9FT", 14074, "FT8", 60)});
    Open();
    EXPECT_EQ(Form->minimumSize(), QSize(1024, 620));
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Quillhaven - Band Activity Map"));
    QList<int> forwarded;
    // Returning true tells the window that the key was taken. The list grows with each forwarded
    // key, so its size at the end shows that Ctrl+Shift+A never arrived here.
    Form->OnForwardGlobalKey = [&](QKeyEvent* AEvent) {
        forwarded << AEvent->key();
        return true;
    };
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(forwarded, QList<int>{Qt::Key_L});
    EXPECT_TRUE(Form->isVisible());

    auto* chooser = Child<QWidget>("pnlBaColumnChooser");
    Child<QPushButton>("btnBaColumns")->click();
    ASSERT_TRUE(chooser->isVisible());
    EXPECT_EQ(Child<QListWidget>("lbBaColumns")->count(), 17);
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_Escape);
    EXPECT_FALSE(chooser->isVisible()) << "the first Escape hides only the chooser";
    EXPECT_TRUE(Form->isVisible());
    QTest::keyClick(Grid(), Qt::Key_Escape);
    EXPECT_FALSE(Form->isVisible()) << "the second closes the window";
    EXPECT_FALSE(Map()->isVisible()) << "the map hides with it";

    // The same form object is shown again, so closing must only hide it and the map must come back
    // with it.
    Form->OpenWindow();
    EXPECT_TRUE(Map()->isVisible());
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(Form->isVisible()) << "Ctrl+Shift+A closes it and is not forwarded";
    EXPECT_EQ(forwarded.size(), 1);
}

// A double click on a row looks up the callsign of that row. The pill joins the count of spots
// shown with the licence class given by -testclass.
TEST_F(BandActivityWindow, DoubleClickLooksUpAndTheStatusPillShowsCountAndClass)
{
    QList<TBandSpot> spots;
    // Makes Q9AA to Q9AL, aged 0 to 110 seconds in steps of 10, so row 0 is Q9AA and row 2 is
    // Q9AC. The temporary byte array lives until the end of the full statement, long enough for
    // GridSpot to copy the text.
    for (int i = 0; i < 12; ++i)
        spots << GridSpot(QStringLiteral("Q9A%1").arg(QChar('A' + i)).toLatin1().constData(), 14074 + i, "FT8", 10 * i);
    Seed(spots);
    Open({QStringLiteral("-testclass"), QStringLiteral("General")});
    EXPECT_EQ(Form->StatusPillText(), QStringLiteral("12 SPOTS  |  GENERAL"));
    EXPECT_EQ(CallOfRow(0), QStringLiteral("Q9AA")) << "newest first without a sort of its own";

    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(2, Column("callsign")));
    QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(2, Column("callsign")));
    // One entry after a single click and a double click on the same cell: the single click must
    // not look anything up.
    EXPECT_EQ(Lookups, QStringList{CallOfRow(2)});

    // A form without AttachDependencies has no spots to count and must still answer, with a fixed
    // text.
    TBandActivityForm bare;
    EXPECT_EQ(bare.StatusPillText(), QStringLiteral("LIVE SPOTS READY"));
}

// Changes order, visibility and width through the chooser and the header, checks the stored rows,
// then builds a second window on the same file and expects the same arrangement.
TEST_F(BandActivityWindow, ColumnOrderWidthAndVisibilitySurviveARestart)
{
    Seed({GridSpot("Q9FT", 14074, "FT8", 60)});
    Open();
    auto* list = Child<QListWidget>("lbBaColumns");
    Child<QPushButton>("btnBaColumns")->click();
    list->setCurrentRow(2); // Callsign
    Child<QPushButton>("btnBaColUp")->click();
    // The selection follows the moved item from 2 to 1, so repeated clicks keep moving the same
    // column.
    EXPECT_EQ(list->currentRow(), 1);
    list->setCurrentRow(0);
    Child<QPushButton>("btnBaColUp")->click(); // nothing above the first
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Time (UTC)"));
    list->item(10)->setCheckState(Qt::Unchecked); // Grid
    Grid()->horizontalHeader()->resizeSection(Column("comments"), 300);
    // Stores the arrangement now, so the query below does not depend on when the grid would write
    // it by itself.
    C().Grid().WriteColumnPrefs();

    const QString db = Data.DatabasePath();
    // The command-line tool joins the fields with a bar. callsign|1|1|96 reads as second place,
    // visible, 96 pixels wide; age has moved to place 2 in exchange. The cast turns the stored
    // width into a whole number for the comparison.
    const QStringList rows = Support::Sqlite3Lines(
        db, QStringLiteral("SELECT ColKey, DisplayOrder, IsVisible, CAST(ColWidth AS INTEGER) FROM GridColumnPrefs "
                           "ORDER BY DisplayOrder"));
    ASSERT_EQ(rows.size(), 17);
    EXPECT_EQ(rows[1], QStringLiteral("callsign|1|1|96"));
    EXPECT_EQ(rows[2], QStringLiteral("age|2|1|68"));
    EXPECT_EQ(rows[10], QStringLiteral("grid|10|0|68"));
    EXPECT_EQ(rows[14], QStringLiteral("comments|14|1|300"));

    // The old window must be gone before the new one reads the file. Open alone would construct
    // the new form first and destroy the old one only on assignment.
    Form.reset();
    Open();
    // Pointers taken from the first window died with it, so the list and the header are fetched
    // again.
    list = Child<QListWidget>("lbBaColumns");
    QHeaderView* header = Grid()->horizontalHeader();
    EXPECT_EQ(header->visualIndex(Column("callsign")), 1);
    EXPECT_TRUE(header->isSectionHidden(Column("grid")));
    EXPECT_EQ(header->sectionSize(Column("comments")), 300);

    // Unchecking the last visible column leaves it shown and checked.
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Unchecked);
    // header->count() includes hidden sections, so the visible ones have to be counted one by one.
    int visible = 0;
    for (int c = 0; c < header->count(); ++c)
        visible += header->isSectionHidden(c) ? 0 : 1;
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(list->item(list->count() - 1)->checkState(), Qt::Unchecked) << "longitude was hidden";
    EXPECT_EQ(list->item(16)->text(), QStringLiteral("Longitude"));

    // Reset puts Callsign back at place 2 and empties the table: the default arrangement is the
    // absence of rows, not a stored copy of it.
    Child<QPushButton>("btnBaColReset")->click();
    EXPECT_EQ(header->visualIndex(Column("callsign")), 2);
    EXPECT_EQ(Support::Sqlite3Lines(db, QStringLiteral("SELECT COUNT(*) FROM GridColumnPrefs")),
              QStringList{QStringLiteral("0")});
}

// The rotate button names the layout that a click would give, not the current one, so its text
// reads Left / Right while the panes are stacked. Both the direction and the dragged ratio must
// come back in a new window.
TEST_F(BandActivityWindow, RotateAndSplitterDragSurviveARestart)
{
    Seed({GridSpot("Q9FT", 14074, "FT8", 60)});
    Open();
    auto* splitter = Child<QSplitter>("splitterBaMapGrid");
    auto* rotate = Child<QPushButton>("btnBaToggleLayout");
    EXPECT_EQ(splitter->orientation(), Qt::Vertical);
    EXPECT_EQ(rotate->text(), QStringLiteral("Rotate: Left / Right"));
    QTest::mouseClick(rotate, Qt::LeftButton);
    EXPECT_EQ(splitter->orientation(), Qt::Horizontal);
    EXPECT_EQ(rotate->text(), QStringLiteral("Rotate: Top / Bottom"));

    // Dragging the handle 150 px to the right widens the map.
    QWidget* handle = splitter->handle(1);
    // The container's width is compared rather than the ratio, to show that the drag really
    // resized the pane.
    const int mapBefore = Child<QWidget>("pnlBaMapContainer")->width();
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(150, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(150, 0));
    const int mapAfter = Child<QWidget>("pnlBaMapContainer")->width();
    // Asks for more than 100 of the 150 pixels dragged, which leaves some room for how the
    // splitter places its handle.
    ASSERT_GT(mapAfter, mapBefore + 100);
    const QStringList stored = Support::Sqlite3Lines(
        Data.DatabasePath(), QStringLiteral("SELECT SettingKey, SettingValue FROM AppSettings WHERE SettingKey IN "
                                            "('band_activity_layout', 'ba_split_ratio') ORDER BY SettingKey"));
    ASSERT_EQ(stored.size(), 2);
    // The ratio is stored with four decimals, so 0.3 is written as 0.3000. Rounding loses at most
    // 0.00005, which is why the restored value is compared within 0.0001 below. The underscore
    // sorts before n, so this key comes first.
    EXPECT_EQ(stored[0], QStringLiteral("ba_split_ratio|%1").arg(C().Map().SplitRatio(), 0, 'f', 4));
    EXPECT_EQ(stored[1], QStringLiteral("band_activity_layout|side_by_side"));

    const double ratio = C().Map().SplitRatio();
    Form.reset();
    Open();
    splitter = Child<QSplitter>("splitterBaMapGrid");
    EXPECT_EQ(splitter->orientation(), Qt::Horizontal);
    EXPECT_EQ(Child<QPushButton>("btnBaToggleLayout")->text(), QStringLiteral("Rotate: Top / Bottom"));
    EXPECT_NEAR(C().Map().SplitRatio(), ratio, 0.0001);
    // The window's first layout pass may size the map from the splitter's width
    // before it settled; applied to the settled splitter the ratio gives the dragged map.
    C().Map().ApplyLayout();
    EXPECT_NEAR(Child<QWidget>("pnlBaMapContainer")->width(), mapAfter, 3);
}

// Reads painted pixels, so it covers the drawing itself and not just the privilege rule. Row 0 is
// the newer spot, Q9CW; row 1 is the allowed one and serves as the contrast.
TEST_F(BandActivityWindow, SpotOutsidePrivilegesIsRedInEveryCellWithAlertChips)
{
    // 14.010 MHz CW is outside General privileges; 14.074 FT8 inside.
    Seed({GridSpot("Q9CW", 14010, "CW", 30), GridSpot("Q9FT", 14074, "FT8", 60)});
    Open({QStringLiteral("-testclass"), QStringLiteral("General")});
    // The theme is set explicitly because the pixels are compared with the alert colours of one
    // palette.
    Form->ApplyTheme(false);
    ASSERT_EQ(CallOfRow(0), QStringLiteral("Q9CW"));
    // A selected or current row may be painted in its own colour over the alert fill, so both are
    // cleared and the repaint is let through before the grab.
    Grid()->clearSelection();
    Grid()->setCurrentIndex({});
    QApplication::processEvents();
    const QImage image = Grid()->viewport()->grab().toImage();
    const Model::Theme::TAlertRowColors alert = Model::Theme::GetAlertRowColors(false, false, false);
    const QColor rowFill = Theme::Manager::ToQColor(alert.Row.Fill);
    const QColor chipFill = Theme::Manager::ToQColor(alert.Chip.Fill);
    QHeaderView* header = Grid()->horizontalHeader();
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const QRect cell = Grid()->visualRect(Grid()->model()->index(0, c));
        // Columns past the right edge are not in the image. The columns are still in their default
        // order, so the first one outside ends the loop.
        if (cell.left() >= image.width())
            break;
        // Two pixels in from the corner is cell background, clear of the border and the text. The
        // chip is sampled 7 pixels in at mid height, where its own fill shows.
        EXPECT_EQ(image.pixelColor(cell.topLeft() + QPoint(2, 2)), rowFill) << "column " << c;
        if (G::IsChipColumn(QLatin1String(G::KActivityColumns[c].Key))) {
            EXPECT_EQ(image.pixelColor(cell.left() + 7, cell.center().y()), chipFill) << "chip " << c;
        }
        const QRect other = Grid()->visualRect(Grid()->model()->index(1, c));
        EXPECT_NE(image.pixelColor(other.topLeft() + QPoint(2, 2)), rowFill) << "the allowed spot, column " << c;
    }
}

// Groups by band and sorts by frequency, then adds a spot. The refill must keep both settings and
// put the new row where they say, not at the top as the newest.
TEST_F(BandActivityWindow, SortAndGroupingSurviveARefill)
{
    Seed({GridSpot("Q9A", 14074, "FT8", 10), GridSpot("Q9B", 7074, "FT8", 20), GridSpot("Q9C", 14030, "CW", 30),
          GridSpot("Q9D", 7030, "CW", 40)});
    Open();
    C().Grid().HandleGroupByColumn(Column("band"));
    C().Grid().HandleGridHeaderClick(Column("freq_mhz"), false);
    // Turns the grid into a list of callsigns with # for each group header, so one comparison
    // checks grouping and sorting together.
    const auto order = [this] {
        QStringList rows;
        for (int r = 0; r < Grid()->model()->rowCount(); ++r)
            rows << (C().Grid().SpotIndexOfRow(r) < 0 ? QStringLiteral("#") : CallOfRow(r));
        return rows;
    };
    EXPECT_EQ(order(), (QStringList{"#", "Q9D", "Q9B", "#", "Q9C", "Q9A"})) << "40m before 20m, by frequency";
    EXPECT_TRUE(Child<QPushButton>("btnBaClearGroup")->isEnabled());

    // 14.000 MHz is the lowest 20m frequency here, so Q9E goes directly under the second header,
    // ahead of Q9C on 14.030.
    C().IngestLocalSpot(GridSpot("Q9E", 14000, "CW", 5));
    EXPECT_EQ(C().Grid().GridGroupColumns(), QList<int>{Column("band")});
    EXPECT_EQ(C().Grid().GridSortKeys(), (QList<G::TSortKey>{{Column("freq_mhz"), false}}));
    EXPECT_EQ(order(), (QStringList{"#", "Q9D", "Q9B", "#", "Q9E", "Q9C", "Q9A"}));

    Child<QPushButton>("btnBaClearGroup")->click();
    // Clearing the group removes the headers but leaves the sort: 7.030, 7.074, 14.000, 14.030,
    // 14.074.
    EXPECT_EQ(order(), (QStringList{"Q9D", "Q9B", "Q9E", "Q9C", "Q9A"}));
    EXPECT_FALSE(Child<QPushButton>("btnBaCollapseAll")->isEnabled());
}

} // namespace
