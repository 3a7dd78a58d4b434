// The rigctld window's rules without a window: stored settings read with their
// defaults and ranges, the save batch, and the pill, header and footer texts.
#include "Gateways.TestSupport.h"
#include "Model.RigctldWindow.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace Model::RigctldWindow;
using Model::Rigctld::TRigctldServerStats;

namespace {

using GatewaysTest::Reader;

} // namespace

TEST(RigctldWindowModel, StoredSettingsAreReadWithinTheirRanges)
{
    const auto d = Model::RigctldWindow::ReadConfig(Reader({}));
    EXPECT_EQ(d.BindAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(d.Port, 4532);
    EXPECT_EQ(d.MaxClients, 8);
    EXPECT_TRUE(d.AllowTuning && d.AllowPttControl && d.AllowOfflineVfo);
    EXPECT_FALSE(d.AutoStartOnLaunch);

    // Each entry probes a different rule: an address that is not offered, a port that is too low,
    // a client count not in the list, and three spellings of a switch.
    const auto c = Model::RigctldWindow::ReadConfig(Reader({{QStringLiteral("rigctld_bind"), QStringLiteral("192.168.1.5")},
                                      {QStringLiteral("rigctld_port"), QStringLiteral("80")},
                                      {QStringLiteral("rigctld_max_clients"), QStringLiteral("12")},
                                      {QStringLiteral("rigctld_allow_ptt"), QStringLiteral("0")},
                                      {QStringLiteral("rigctld_allow_tuning"), QStringLiteral("yes")},
                                      {QStringLiteral("rigctld_autostart"), QStringLiteral("true")}}));
    EXPECT_EQ(c.BindAddress, QStringLiteral("127.0.0.1")); // only the two offered addresses
    // Port 80 is raised to the lower limit of 1024. Further down, 70000 is lowered to 65535, while
    // "abc" goes back to 4532.
    EXPECT_EQ(c.Port, 1024);
    // Kept as stored although the list has no such entry; the nearest choice below it is found
    // when the index is asked for.
    EXPECT_EQ(c.MaxClients, 12);
    EXPECT_EQ(MaxClientsIndex(c.MaxClients), 1); // the list shows "8 Clients"
    EXPECT_FALSE(c.AllowPttControl);
    EXPECT_TRUE(c.AllowTuning);        // on unless "0"
    EXPECT_FALSE(c.AutoStartOnLaunch); // on only for "1"

    EXPECT_EQ(Model::RigctldWindow::ReadConfig(Reader({{QStringLiteral("rigctld_port"), QStringLiteral("abc")}})).Port, 4532);
    EXPECT_EQ(Model::RigctldWindow::ReadConfig(Reader({{QStringLiteral("rigctld_port"), QStringLiteral("70000")}})).Port, 65535);
    EXPECT_EQ(Model::RigctldWindow::ReadConfig(Reader({{QStringLiteral("rigctld_bind"), QStringLiteral(" 0.0.0.0 ")}})).BindAddress,
              QStringLiteral("0.0.0.0"));
    // An index outside the list is pulled to its ends, 32 at the top and 4 at the bottom.
    EXPECT_EQ(MaxClientsAt(9), 32);
    EXPECT_EQ(MaxClientsAt(-1), 4);

    // One side too small is enough to discard the stored size: 600 is high enough, but 650 is
    // below the smallest width of 700. Exactly 700 by 500 is accepted.
    EXPECT_FALSE(ReadBounds(Reader({{QStringLiteral("rigctld_win_w"), QStringLiteral("650")},
                                    {QStringLiteral("rigctld_win_h"), QStringLiteral("600")}}))
                     .Restore);
    EXPECT_TRUE(ReadBounds(Reader({{QStringLiteral("rigctld_win_w"), QStringLiteral("700")},
                                   {QStringLiteral("rigctld_win_h"), QStringLiteral("500")}}))
                    .Restore);
}

// A window of 640 by 480 is saved as 700 by 500, the smallest size that ReadBounds restores.
TEST(RigctldWindowModel, SaveBatchKeepsTheSmallestWindow)
{
    auto c = Model::Rigctld::TRigctldConfig::CreateDefault();
    c.AllowOfflineVfo = false;
    const auto batch = SettingsBatch(c, 10, 20, 640, 480);
    // Stops the test on a wrong count, because the checks below index into the batch by position.
    ASSERT_EQ(batch.size(), 11);
    EXPECT_EQ(batch[0], std::pair(QStringLiteral("rigctld_bind"), QStringLiteral("127.0.0.1")));
    EXPECT_EQ(batch[5], std::pair(QStringLiteral("rigctld_allow_offline"), QStringLiteral("0")));
    EXPECT_EQ(batch[9], std::pair(QStringLiteral("rigctld_win_w"), QStringLiteral("700")));
    EXPECT_EQ(batch[10], std::pair(QStringLiteral("rigctld_win_h"), QStringLiteral("500")));
}

TEST(RigctldWindowModel, StatusTexts)
{
    TRigctldServerStats s;
    s.BindAddress = QStringLiteral("127.0.0.1");
    s.BoundPort = 4532;
    EXPECT_EQ(StatusPillText(s), QStringLiteral("INACTIVE \u2022 STOPPED"));
    s.LastErrorText = QStringLiteral("Failed to bind");
    EXPECT_EQ(StatusPillText(s), QStringLiteral("BIND ERROR"));
    // The error text is still set at this point, so the next check also shows that a running
    // server takes precedence over an old error.
    s.IsActive = true;
    s.BindAddress = QStringLiteral("0.0.0.0");
    s.ConnectedClients = 2;
    EXPECT_EQ(StatusPillText(s), QStringLiteral("ACTIVE \u2022 0.0.0.0:4532 (2)"));

    auto snap = TRigSnapshot::CreateDefault();
    s.TotalCommandsProcessed = 1234;
    EXPECT_EQ(MonitorHeaderText(s, snap), QStringLiteral("2. ASCII MONITOR  |  Clients: 2  |  Cmds: 1234  |  Virtual VFO"));
    snap.State = Model::RigControl::rcsConnected;
    // The name is trimmed first and then cut to 20 characters including the dots: 17 from the
    // name, "IC-7300 Main Stat", plus three.
    snap.RigModel = QStringLiteral("  IC-7300 Main Station Rig ");
    EXPECT_EQ(MonitorHeaderText(s, snap),
              QStringLiteral("2. ASCII MONITOR  |  Clients: 2  |  Cmds: 1234  |  IC-7300 Main Stat..."));

    EXPECT_EQ(FooterText(s, QStringLiteral("x")),
              QStringLiteral("WSJT-X / JTDX / FLDigi / GridTracker:  Rig = \"Hamlib NET rigctl\"  |  Server = 127.0.0.1 / LAN:4532"));
    // With nothing bound the port text is used, and "abc" is no number, so 4532 appears.
    s.BoundPort = 0;
    s.BindAddress = QStringLiteral("127.0.0.1");
    EXPECT_EQ(FooterText(s, QStringLiteral("abc")),
              QStringLiteral("WSJT-X / JTDX / FLDigi / GridTracker:  Rig = \"Hamlib NET rigctl\"  |  Server = 127.0.0.1:4532"));
}
