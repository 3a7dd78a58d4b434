// The band-activity window in the main window: created at start with the
// controller it owns, opened by "-band", toggled by Ctrl+Shift+A from either
// window, the main window's shortcuts working from inside it, and its status
// pill following the spots.
#include "Model.BandActivity.h"
#include "Support.AppDataDir.h"
#include "Support.Pump.h"
#include "View.BandActivity.h"
#include "View.BandActivityMap.h"
#include "View.Main.h"
#include "View.RigMemory.h"

#include <gtest/gtest.h>

#include <QTableView>
#include <QTest>

namespace {

TEST(MainBandActivity, OpenedBySwitchToggledByShortcutAndForwardingTheMainWindowsKeys)
{
    Support::TAppDataDir dd;
    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-band"), QStringLiteral("-testclass"), QStringLiteral("General")};
    TMainForm form(std::move(options));
    View::BandActivity::TBandActivityForm* window = form.Bands().BandActivityForm();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Controller(), form.Bands().BandActivity()) << "the window owns the one controller";
    EXPECT_EQ(form.SettingsStorage(), form.Bands().BandActivity()->Storage());
    form.show();
    ASSERT_TRUE(Support::PumpUntil([&] { return window->isVisible(); })) << "-band opens it at start";

    Model::BandActivity::TBandSpot spot;
    spot.Source = QStringLiteral("POTA");
    spot.Callsign = QStringLiteral("Q9ABC");
    spot.FrequencyKHz = 14074;
    spot.Mode = QStringLiteral("FT8");
    spot.SpotTimeUTC = spot.FetchedAtUTC = QDateTime::currentDateTimeUtc();
    spot.FinalizeDerivedFields();
    form.Bands().BandActivity()->IngestLocalSpot(spot);
    EXPECT_EQ(window->StatusPillText(), QStringLiteral("1 SPOTS  |  GENERAL")) << "follows every filtering";

    // From inside the window: Ctrl+Shift+M reaches the main window's table.
    auto* grid = window->findChild<QTableView*>(QStringLiteral("gridBandActivity"));
    ASSERT_NE(grid, nullptr);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(form.Rig().RigMemoryForm()->isVisible());
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(window->isVisible());

    form.activateWindow();
    QTest::keyClick(&form, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(window->isVisible()) << "Ctrl+Shift+A in the main window opens it again";
    QTest::keyClick(&form, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
