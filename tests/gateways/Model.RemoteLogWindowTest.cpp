// The remote log window's rules without a window: stored settings with their
// read rules and clamps, the save batch, and the pill, header, guide and footer.
#include "Gateways.TestSupport.h"
#include "Model.RemoteLogWindow.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace Model::RemoteLogWindow;

namespace {

using GatewaysTest::Reader;

} // namespace

TEST(RemoteLogWindowModel, StoredSettingsAreReadByTheirRules)
{
    // With no keys stored, the result must equal CreateDefault(), so the fallback for a missing
    // key and the default for that field have to change together.
    const TRemoteLogConfig d = Model::RemoteLogWindow::ReadConfig(Reader({}));
    EXPECT_EQ(d, TRemoteLogConfig::CreateDefault());

    // Numeric ports outside the range are clamped to the nearest end, 80 up to 1024 and 99999 down
    // to 65535. Switches compare exact text: those that default to on are turned off by "0" alone,
    // so "no" and the empty string leave them on, while autostart ignores "true".
    const TRemoteLogConfig c = Model::RemoteLogWindow::ReadConfig(Reader({{"rem_log_bind", "192.168.1.5"},
                                                  {"rem_log_wsjtx_en", "0"},
                                                  {"rem_log_wsjtx_port", "80"},
                                                  {"rem_log_adif_en", "no"},
                                                  {"rem_log_adif_port", "99999"},
                                                  {"rem_log_enrich", "0"},
                                                  {"rem_log_stamp_stn", ""},
                                                  {"rem_log_autostart", "true"}}));
    EXPECT_EQ(c.BindAddress, "127.0.0.1") << "only the two offered addresses";
    EXPECT_FALSE(c.EnableWsjtxUdp);
    EXPECT_EQ(c.WsjtxUdpPort, 1024);
    EXPECT_TRUE(c.EnableAdifPort) << "on unless \"0\"";
    EXPECT_EQ(c.AdifPort, 65535);
    EXPECT_FALSE(c.AutoEnrichCallbook);
    EXPECT_TRUE(c.StampStationMetadata);
    EXPECT_FALSE(c.AutoStartOnLaunch) << "on only for exactly \"1\"";

    // Surrounding spaces are trimmed before the address is compared. Port text that is not a
    // number takes that port's own default, not the lower clamp of 1024.
    const TRemoteLogConfig e = Model::RemoteLogWindow::ReadConfig(Reader({{"rem_log_bind", " 0.0.0.0 "},
                                                  {"rem_log_wsjtx_port", "abc"},
                                                  {"rem_log_adif_port", "x1"},
                                                  {"rem_log_autostart", "1"}}));
    EXPECT_EQ(e.BindAddress, "0.0.0.0");
    EXPECT_EQ(e.WsjtxUdpPort, 2237);
    EXPECT_EQ(e.AdifPort, 2333);
    EXPECT_TRUE(e.AutoStartOnLaunch);

    // Both sides must pass: 700 fails on width, 519 fails on height by one, and 720x520 is just
    // large enough. A width that is not a number also blocks the restore.
    const struct
    {
        const char* W;
        const char* H;
        bool Restore;
    } bounds[] = {{"700", "600", false}, {"720", "519", false}, {"720", "520", true}, {"x", "600", false}};
    for (const auto& b : bounds)
        EXPECT_EQ(ReadBounds(Reader({{"rem_log_win_w", b.W}, {"rem_log_win_h", b.H}}), 5, 6).Restore, b.Restore)
            << b.W << "x" << b.H;
    // The 5 and 6 are the current left and top; the stored top of 40 replaces the 6.
    const TWindowBounds r =
        ReadBounds(Reader({{"rem_log_win_w", "900"}, {"rem_log_win_h", "700"}, {"rem_log_win_t", "40"}}), 5, 6);
    EXPECT_EQ(r.Left, 5) << "a missing left keeps the current one";
    EXPECT_EQ(r.Top, 40);
}

TEST(RemoteLogWindowModel, SaveBatchWritesTheTwelveKeys)
{
    // Fields not set here keep their initial values, which is where 2237 and the "1" flags in the
    // expected batch come from.
    TRemoteLogConfig c;
    c.BindAddress = QStringLiteral("0.0.0.0");
    c.EnableAdifPort = false;
    c.AdifPort = 4000;
    c.AutoStartOnLaunch = true;
    // The arguments are left, top, width and height. A width of 700 is raised to 720, the least
    // ReadBounds accepts, so a saved size can be restored; the negative left is kept as it is.
    const auto batch = SettingsBatch(c, -20, 30, 700, 600);
    // List equality also checks order, so moving a key within the batch fails the test.
    const QList<std::pair<QString, QString>> expected = {
        {"rem_log_bind", "0.0.0.0"},   {"rem_log_wsjtx_en", "1"},  {"rem_log_wsjtx_port", "2237"},
        {"rem_log_adif_en", "0"},      {"rem_log_adif_port", "4000"}, {"rem_log_enrich", "1"},
        {"rem_log_stamp_stn", "1"},    {"rem_log_autostart", "1"}, {"rem_log_win_l", "-20"},
        {"rem_log_win_t", "30"},       {"rem_log_win_w", "720"},   {"rem_log_win_h", "600"},
    };
    EXPECT_EQ(batch, expected);
}

TEST(RemoteLogWindowModel, StatusTexts)
{
    // One stats object is carried through all the steps, so each check depends on the assignments
    // before it.
    TRemoteLogServerStats s;
    EXPECT_EQ(StatusPillText(s), QStringLiteral("INACTIVE \u2022 STOPPED"));
    EXPECT_EQ(PillKind(s), pkStopped);
    s.LastErrorText = QStringLiteral("Failed to bind");
    EXPECT_EQ(StatusPillText(s), "BIND ERROR");
    EXPECT_EQ(PillKind(s), pkBindError);
    // LastErrorText is still set here, which shows that the active state takes precedence over an
    // old error.
    s.IsActive = true;
    s.BoundWsjtxUdpPort = 2237;
    s.BoundAdifTcpPort = 2333;
    EXPECT_EQ(StatusPillText(s), QStringLiteral("ACTIVE \u2022 :2237 / :2333"));
    EXPECT_EQ(PillKind(s), pkActive);
    // A bound port of 0 drops out of the pill. The "UDP" prefix appears only when the WSJT-X port
    // stands alone.
    s.BoundAdifTcpPort = 0;
    EXPECT_EQ(StatusPillText(s), QStringLiteral("ACTIVE \u2022 UDP :2237"));
    s.BoundWsjtxUdpPort = 0;
    s.BoundAdifTcpPort = 2333;
    EXPECT_EQ(StatusPillText(s), QStringLiteral("ACTIVE \u2022 :2333"));
    EXPECT_EQ(ToggleCaption(true), "Set Inactive (Stop)");
    EXPECT_EQ(ToggleCaption(false), "Set Active (Start)");
}

TEST(RemoteLogWindowModel, MonitorHeaderCutsALongPeer)
{
    TRemoteLogServerStats s;
    s.QsosAccepted = 12;
    s.DuplicatesSkipped = 3;
    s.PacketsReceived = 40;
    EXPECT_EQ(MonitorHeaderText(s), "2. QSO MONITOR  |  Logged: 12  |  Deduped: 3  |  Pkts: 40");
    s.LastWsjtxPeer = QStringLiteral("  WSJT-X @ 127.0.0.1:5  "); // 20 characters once trimmed
    EXPECT_EQ(MonitorHeaderText(s), "2. QSO MONITOR  |  Logged: 12  |  Deduped: 3  |  Pkts: 40  |  WSJT-X @ 127.0.0.1:5");
    // The cut keeps the first 19 characters and adds three dots, 22 in all. The first of the four
    // dots in the expected text belongs to the address.
    s.LastWsjtxPeer = QStringLiteral("WSJT-X 2.6.1 @ 127.0.0.1:52000"); // 30 characters
    EXPECT_EQ(MonitorHeaderText(s), "2. QSO MONITOR  |  Logged: 12  |  Deduped: 3  |  Pkts: 40  |  WSJT-X 2.6.1 @ 127....");
}

TEST(RemoteLogWindowModel, MonitorHeaderShowsKernelDropsOnceThereAreAny)
{
    TRemoteLogServerStats s;
    s.QsosAccepted = 12;
    s.PacketsReceived = 40;
    s.LastWsjtxPeer = QStringLiteral("WSJT-X @ 127.0.0.1:5");
    // The lost count goes between the packets and the peer. With zero drops, as in the test above,
    // the segment is left out altogether.
    s.KernelDrops = 7;
    EXPECT_EQ(MonitorHeaderText(s),
              "2. QSO MONITOR  |  Logged: 12  |  Deduped: 0  |  Pkts: 40  |  Lost: 7  |  WSJT-X @ 127.0.0.1:5");
}

TEST(RemoteLogWindowModel, SetupGuideAndFooter)
{
    // Both bound ports are still 0, so the guide uses the typed texts: 2240 is taken as given, and
    // "abc" falls back to 2333.
    TRemoteLogServerStats s;
    s.BindAddress = QStringLiteral("127.0.0.1");
    EXPECT_EQ(SetupGuideText(s, QStringLiteral("2240"), QStringLiteral("abc")),
              "WSJT-X / JTDX UDP Server: 127.0.0.1:2240   |   ADIF UDP/TCP (GridTracker / FLDigi / JS8Call): "
              "127.0.0.1:2333");
    // The wildcard address is not one a client can be pointed at, so the guide shows the loopback
    // address and "LAN" instead. Once ports are bound, 3000 and 3001 override the typed 2240 and
    // 2241.
    s.BindAddress = QStringLiteral("0.0.0.0");
    s.BoundWsjtxUdpPort = 3000;
    s.BoundAdifTcpPort = 3001;
    EXPECT_EQ(SetupGuideText(s, QStringLiteral("2240"), QStringLiteral("2241")),
              "WSJT-X / JTDX UDP Server: 127.0.0.1 / LAN:3000   |   ADIF UDP/TCP (GridTracker / FLDigi / JS8Call): "
              "127.0.0.1 / LAN:3001");
    EXPECT_EQ(FooterHintText(2333),
              "HTTP API:  POST http://127.0.0.1:2333/api/qso  (ADIF or JSON)   |   N1MM XML UDP supported");
}

TEST(RemoteLogWindowModel, MonitorKeeps240Of300)
{
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        AppendLine(lines, QString::number(i));
    EXPECT_EQ(lines.size(), 300);
    AppendLine(lines, QStringLiteral("next"));
    EXPECT_EQ(lines.size(), 241);
    EXPECT_EQ(lines.first(), "60");
    EXPECT_EQ(lines.last(), "next");
}
