// The main window and its remote log server: contacts from the network reach
// the logbook's intake once, with their source; the server's port is offered to
// the mode tabs while it runs; the window frees the server without a contact
// reaching a half-destroyed window.
#include "View.Main.h"

#include "Model.RemoteLog.h"
#include "Platform.Socket.Udp.h"
#include "Service.RemoteLog.h"
#include "Support.AppDataDir.h"
#include "Support.FakeContactLog.h"
#include "Support.Pump.h"

#include <gtest/gtest.h>

#include <thread>

using Support::PumpUntil;
using Support::TFakeContactLog;
using namespace std::chrono_literals;

// Runs the real window with both contact logs replaced by fakes that write into one list. One
// contact goes over loopback UDP as two packets, and the intake lines in the list are counted. A
// further contact is then accepted by the server but left undelivered while the window is
// destroyed.
TEST(MainRemoteLog, AWsjtxPairGivesOneIngestWithTheClientIdAsSource)
{
    Support::TAppDataDir data;
    QStringList log;
    TFakeContactLog logbook{QStringLiteral("logbook"), log};
    TFakeContactLog quick{QStringLiteral("quick"), log};
    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-nosplash")};
    // Created after the fakes and the list, so that an early return from an ASSERT destroys the
    // window before the objects it points to.
    auto form = std::make_unique<TMainForm>(std::move(options));
    form->Logbook().AttachContactLogControllers(&logbook, &quick);
    // Drops whatever the attachment itself wrote to the shared list.
    log.clear();

    Service::RemoteLog::TRemoteLogServer* server = form->Logbook().RemoteLogServer();
    ASSERT_TRUE(server) << "created with the main window";
    EXPECT_EQ(form->Logbook().RemoteLogLocalWsjtxPort(), 0) << "0 while stopped";
    auto config = server->GetConfig();
    // Port 0 lets the system choose a free port, so the test cannot clash with another listener.
    // The number really bound is known only after Start and is read back below.
    config.WsjtxUdpPort = 0;
    config.AdifPort = 0;
    config.StampStationMetadata = false;
    server->SetConfig(config);
    QString status;
    ASSERT_TRUE(server->Start(status)) << status.toStdString();
    const int port = server->BoundWsjtxUdpPort();
    EXPECT_EQ(form->Logbook().RemoteLogLocalWsjtxPort(), port);

    Model::ContactLog::TContactRecord c;
    c.Callsign = QStringLiteral("Q9XYZ");
    c.ContactTimeUTC = QDateTime(QDate(2026, 12, 1), QTime(10, 14), Qt::UTC);
    c.FrequencyKHz = 14074;
    c.Band = QStringLiteral("20m");
    c.Mode = QStringLiteral("FT8");
    const auto packets = Model::RemoteLog::BuildContactPackets(QStringLiteral(" JTDX "), c, QDateTime());
    Platform::Socket::TUdpSocket sender;
    ASSERT_TRUE(sender.Bind(0));
    ASSERT_TRUE(sender.SendTo(QStringLiteral("127.0.0.1"), std::uint16_t(port), packets.QsoLogged));
    ASSERT_TRUE(sender.SendTo(QStringLiteral("127.0.0.1"), std::uint16_t(port), packets.LoggedAdif));
    // Both packets describe the same contact, so a duplicate count of 1 means the second one has
    // been handled too. Pumping also runs the main thread's events, by which the contact reaches
    // the logbook.
    ASSERT_TRUE(PumpUntil([&] { return server->GetStats().DuplicatesSkipped == 1; }, 5000ms));
    // The condition is never true, so this pumps for the full 100 ms and gives an unwanted second
    // intake time to appear.
    PumpUntil([] { return false; }, 100ms);
    QStringList ingests;
    for (const QString& l : log)
        if (l.startsWith(QLatin1String("logbook Ingest")))
            ingests << l;
    // The client id was sent as " JTDX " and must arrive without its blanks.
    EXPECT_EQ(ingests, QStringList{"logbook Ingest Q9XYZ JTDX 0 1"}) << log.join(" | ").toStdString();

    // A contact still queued when the window goes never reaches it.
    ASSERT_TRUE(sender.SendTo(QStringLiteral("127.0.0.1"), std::uint16_t(port),
                              Model::RemoteLog::BuildContactPackets(QStringLiteral("WSJT-X"),
                                                                    [&] {
                                                                        auto d = c;
                                                                        d.Callsign = QStringLiteral("Q9LATE");
                                                                        return d;
                                                                    }(),
                                                                    QDateTime())
                                  .QsoLogged));
    const auto end = std::chrono::steady_clock::now() + 3s;
    // Sleeps instead of pumping on purpose: the server accepts the contact, but the main thread
    // handles no events, so the delivery is still waiting when the window goes. The deadline keeps
    // a lost packet from hanging the test.
    while (server->GetStats().QsosAccepted < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    log.clear();
    form.reset();
    // A delivery that outlived the window would run in this pump and show up in the list, which
    // still exists.
    PumpUntil([] { return false; }, 50ms);
    EXPECT_FALSE(log.join(u'|').contains(QLatin1String("Ingest"))) << log.join(" | ").toStdString();
}
