// The ARQ quick-log card's work over real parts: owner lookups from the lookup
// service against the fake callbooks (late, out of order, failing), "Log QSO"
// through the logbook's intake into a real database file, and the WSJT-X copy
// read by udp_daemon (sent only for a stored contact, never to our own listener).
#include "Service.ArqQuickLog.h"

#include "Model.RigControl.h"
#include "Service.ContactLogIntake.h"
#include "Service.ExternalServiceClient.h"
#include "Service.FCCLookup.h"
#include "Service.RemoteLog.h"
#include "Storage.Config.h"
#include "Storage.ContactLog.h"

#include "Support.FakeServices.h"
#include "Support.Pump.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"
#include "Support.UdpDaemon.h"

#include <gtest/gtest.h>

using namespace Service::ArqQuickLog;
using namespace Model::ArqData;
using Model::ArqQuickLog::TArqQsoCard;
using namespace std::chrono_literals;

namespace ArqQuickLogServiceTest {

struct TIntakeHost : Service::ContactLogIntake::IContactLogIntakeHost
{
    void IntakeStoreChanged() override {}
    void IntakeContactSaved(const TContactRecord&) override {}
    bool IntakeMayShowStatus() const override { return false; }
    void IntakeShowStatus(const Model::ContactLogFill::TCardStatus&) override {}
};

// The card as the tab's edits would hold it, the station profile in a real
// store, the logbook's intake on a real file, the lookup service on the fake
// callbooks, and every status and session-log line.
struct TQuickLogRig
{
    Support::TTempDataDir Data;
    Support::TFakeServices Fake;
    Storage::TConfigStorage Config;
    Storage::TContactLogStorage Logbook;
    TIntakeHost Host;
    Service::ContactLogIntake::TContactLogIntake Intake;
    Service::ExternalServiceClient::TServiceEndpoints Endpoints;
    Service::ExternalServiceClient::TCallbookSessions Sessions;
    std::unique_ptr<Service::ExternalServiceClient::TExternalServiceClient> Client;
    std::unique_ptr<Service::FCCLookup::TFCCLookupService> Lookup;
    TArqQsoCard Card;
    QStringList Statuses;
    QStringList Lines;
    bool Refuse = false;
    std::unique_ptr<TArqQuickLog> QuickLog;

    explicit TQuickLogRig(const QList<Support::TFakeRoute>& ARoutes = {})
        : Fake(ARoutes), Intake({&Logbook, &Config, nullptr, nullptr, {}}, Host)
    {
        Model::Config::TOperatorProfile profile = Config.LoadProfile();
        profile.PrimaryCallsign = QStringLiteral(" Q9ZZZ ");
        profile.DefaultPowerWatts = QStringLiteral(" 40 ");
        profile.DefaultRig = QStringLiteral(" HF Rig ");
        Config.SaveProfile(profile);
        Model::Config::TTransmitLocation home;
        home.Name = QStringLiteral(" Home QTH ");
        home.GridSquare = QStringLiteral("FN31pr ");
        home.IsActive = true;
        Config.SaveLocation(home);

        Endpoints = Service::ExternalServiceClient::TServiceEndpoints::At(Fake.BaseUrl());
        Client = std::make_unique<Service::ExternalServiceClient::TExternalServiceClient>(Endpoints, Sessions);
        Lookup = std::make_unique<Service::FCCLookup::TFCCLookupService>(nullptr, *Client);

        TArqQuickLogDeps deps;
        deps.Lookup = Lookup.get();
        deps.Config = &Config;
        // As the main window's log handler: the intake with the (unconnected) rig.
        deps.OnLogQso = [this](TContactRecord& AContact) -> std::int64_t {
            if (Refuse)
                return 0;
            bool duplicate = false;
            return Intake.Ingest(AContact, QStringLiteral("Modes ARQ"), true, false,
                                 Model::RigControl::TRigSnapshot::CreateDefault(), duplicate);
        };
        deps.Broadcast = &Service::RemoteLog::TRemoteLogServer::BroadcastQsoLoggedPackets;
        TArqQuickLogEvents events;
        events.ReadCard = [this] { return Card; };
        events.WriteCard = [this](const TArqQsoCard& ACard) { Card = ACard; };
        events.OnStatus = [this](const QString& AText) { Statuses << AText; };
        events.OnLogLine = [this](const QString& AText) { Lines << AText; };
        QuickLog = std::make_unique<TArqQuickLog>(std::move(deps), std::move(events));
    }
    QString Status() const { return Statuses.isEmpty() ? QString() : Statuses.back(); }
    QStringList Rows(const char* ASql) const { return Support::Sqlite3Lines(Data.DatabasePath(), QString::fromUtf8(ASql)); }
    std::int64_t Log(const char* ACall, const TArqQsoContext& AContext)
    {
        Card.Call = QString::fromUtf8(ACall);
        return QuickLog->LogQso(AContext);
    }
};

TArqQsoContext Udp(std::uint16_t APort, const char* AHost = "127.0.0.1")
{
    TArqQsoContext c;
    c.BroadcastWsjtxUdp = true;
    c.WsjtxUdpHost = QString::fromLatin1(AHost);
    c.WsjtxUdpPort = APort;
    return c;
}

// A Callook answer for a US call, held back by the fake for ADelayMs.
Support::TFakeRoute LateCallook(const char* ACall, const char* AName, int ADelayMs)
{
    const QString body = QStringLiteral(R"({"status":"VALID","type":"PERSON","name":"%1",)"
                                        R"("current":{"callsign":"%2","operClass":"GENERAL"},)"
                                        R"("address":{"line1":"1 Road","line2":"LATE TOWN, ST 00000","attn":""},)"
                                        R"("location":{"latitude":"40.0","longitude":"-90.0","gridsquare":"EN50aa"}})")
                             .arg(QString::fromLatin1(AName), QString::fromLatin1(ACall));
    Support::TFakeRoute r;
    r.Path = QStringLiteral("/callook/%1/json").arg(QString::fromLatin1(ACall));
    r.Body = body;
    r.DelayMs = ADelayMs;
    return r;
}


TEST(ArqQuickLogService, OnlyTheNewestLookupFillsAndNeverOverTypedFields)
{
    TQuickLogRig r({LateCallook("K1LAT", "LATE OPERATOR", 1500)});
    ASSERT_TRUE(r.Fake.IsUp());

    // The first request is slow; the second, newer one answers first.
    r.Card.Call = QStringLiteral(" k1lat ");
    r.QuickLog->Lookup();
    EXPECT_EQ(r.Card.Call, "K1LAT") << "the call is written back trimmed and upper-cased";
    r.Card.Call = QStringLiteral("w1aw");
    r.Card.Qth = QStringLiteral("Typed Town");
    r.QuickLog->Lookup();
    EXPECT_EQ(r.QuickLog->LookupSeq(), 2);
    ASSERT_TRUE(Support::PumpUntil([&] { return r.Status() == "Resolved W1AW"; }, 10000ms)) << r.Statuses.join('|').toStdString();
    EXPECT_EQ(r.Card.Name, "ARRL HQ OPERATORS CLUB");
    EXPECT_EQ(r.Card.Qth, "Typed Town") << "a typed field is never overwritten";
    EXPECT_EQ(r.Card.Grid, "FN31PR");
    const QString country = r.QuickLog->Country();

    // The late answer of the first request arrives and changes nothing.
    ASSERT_TRUE(Support::PumpUntil([&] { return r.Fake.RequestLines().join(' ').contains("/callook/K1LAT/"); }, 5000ms));
    Support::PumpUntil([] { return false; }, 2500ms);
    EXPECT_EQ(r.Card.Name, "ARRL HQ OPERATORS CLUB");
    EXPECT_EQ(r.Card.Grid, "FN31PR");
    EXPECT_EQ(r.Status(), "Resolved W1AW");
    EXPECT_EQ(r.QuickLog->Country(), country);

    // A lookup that fails shows the call only, never the service's text; an
    // invalid call fails before LookupAsync returns.
    r.Card = {};
    r.Card.Call = QStringLiteral("K9NF");
    r.QuickLog->Lookup();
    ASSERT_TRUE(Support::PumpUntil([&] { return r.Status() == "Lookup: K9NF"; }, 15000ms)) << r.Statuses.join('|').toStdString();
    EXPECT_EQ(r.Card.Name, "");
    r.Card.Call = QStringLiteral("x");
    r.QuickLog->Lookup();
    EXPECT_EQ(r.Status(), "Lookup: X");
    EXPECT_EQ(r.QuickLog->LookupSeq(), 4);

    // An empty call asks nothing.
    r.Card.Call = QStringLiteral("   ");
    r.QuickLog->Lookup();
    EXPECT_EQ(r.QuickLog->LookupSeq(), 4);
    EXPECT_EQ(r.Card.Call, "");
}

TEST(ArqQuickLogService, TheContactInTheLogbookAndAtUdpDaemon)
{
    REQUIRE_UDP_DAEMON();
    Support::UdpDaemon::TUdpDaemon daemon;
    ASSERT_TRUE(daemon.Start()) << "udp_daemon never bound its port";
    TQuickLogRig r;
    r.Card.RstS = QString();
    r.Card.RstR = QStringLiteral(" 57 ");
    r.Card.Name = QStringLiteral(" J\u00f6rg ");
    r.Card.Qth = QStringLiteral(" Town ");
    r.Card.Grid = QStringLiteral(" jo62qm ");
    r.Card.Notes = QStringLiteral(" <b>file</b> & chat ");
    TArqQsoContext ctx = Udp(daemon.Port());
    ctx.Engine = {aekCodec2Ofdm, abw500, true, 3.46f};
    ASSERT_EQ(r.Log(" q9xyz ", ctx), 1);

    EXPECT_EQ(r.Rows("SELECT Callsign, printf('%.1f', FrequencyKHz), Band, Mode, Submode, RstSent, RstRcvd, "
                     "PowerWatts, OperatorName, Location, GridSquare, Notes, StationCallsign, MyGridSquare, "
                     "MyLocationName, MyRig FROM ContactLog;"),
              QStringList{QStringLiteral("Q9XYZ|14109.0|20m|DYNAMIC|FREEDATA|599|57|40|J\u00f6rg|Town|JO62QM|"
                                         "<b>file</b> & chat | Codec2 OFDM (FreeDATA) 500 Hz (SNR +3.5 dB)|"
                                         "Q9ZZZ|FN31pr|Home QTH|HF Rig")});
    EXPECT_EQ(r.Lines, QStringList{"Logged ARQ QSO with Q9XYZ (#1, MODE=DYNAMIC SUBMODE=FREEDATA + UDP 5&12)."});
    EXPECT_EQ(r.Statuses.mid(r.Statuses.size() - 2),
              (QStringList{"ADIF: DYNAMIC / FREEDATA", "Logged Q9XYZ (#1)"}));
    TArqQsoCard cleared;
    EXPECT_EQ(r.Card, cleared) << "the card is cleared for the next contact";

    const QString out = daemon.ReadUntil("ADIF: ");
    EXPECT_TRUE(out.contains("Quillhaven-ARQ(")) << out.toStdString();
    EXPECT_EQ(out.count("Logged Q9XYZ "), 1) << out.toStdString();
    EXPECT_EQ(out.count("ADIF: "), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("<MODE:7>DYNAMIC <SUBMODE:8>FREEDATA ")) << out.toStdString();
    EXPECT_TRUE(out.contains("<NAME:4>J\u00f6rg")) << out.toStdString();
}

// Towards our own listener the copy is skipped, yet counts as sent (the
// contact reached that listener's logbook already); port 0 sends nothing; a
// refused contact keeps the card and sends no copy at all.
TEST(ArqQuickLogService, SkippedRefusedAndPortZeroCopies)
{
    REQUIRE_UDP_DAEMON();
    Support::UdpDaemon::TUdpDaemon daemon;
    ASSERT_TRUE(daemon.Start()) << "udp_daemon never bound its port";
    TQuickLogRig r;
    r.QuickLog->LocalBoundUdpPort = daemon.Port();
    ASSERT_EQ(r.Log("Q9OWN", Udp(daemon.Port())), 1);
    EXPECT_EQ(r.Lines.back(), "Logged ARQ QSO with Q9OWN (#1, MODE=DYNAMIC SUBMODE=FREEDATA + UDP 5&12).");
    ASSERT_EQ(r.Log("Q9LOC", Udp(daemon.Port(), "localhost")), 2);
    EXPECT_TRUE(r.Lines.back().endsWith(" + UDP 5&12).")) << r.Lines.back().toStdString();

    r.QuickLog->LocalBoundUdpPort = 0;
    ASSERT_EQ(r.Log("Q9ZRO", Udp(0)), 3);
    EXPECT_EQ(r.Lines.back(), "Logged ARQ QSO with Q9ZRO (#3, MODE=DYNAMIC SUBMODE=FREEDATA).");
    TArqQsoContext off = Udp(daemon.Port());
    off.BroadcastWsjtxUdp = false;
    off.Engine.Engine = aekArdopNative;
    ASSERT_EQ(r.Log("Q9OFF", off), 4);
    EXPECT_EQ(r.Lines.back(), "Logged ARQ QSO with Q9OFF (#4, MODE=ARDOP).");

    r.Refuse = true;
    r.Card.Name = QStringLiteral("Kept");
    r.Card.Notes = QStringLiteral("retry me");
    EXPECT_EQ(r.Log("q9ref", Udp(daemon.Port())), 0);
    EXPECT_EQ(r.Status(), "Failed to log ARQ QSO");
    EXPECT_EQ(r.Card.Call, "q9ref");
    EXPECT_EQ(r.Card.Name, "Kept");
    EXPECT_EQ(r.Card.Notes, "retry me");
    EXPECT_EQ(r.Lines.size(), 4);

    r.Card.Call = QStringLiteral("  ");
    EXPECT_EQ(r.QuickLog->LogQso(Udp(daemon.Port())), 0);
    EXPECT_EQ(r.Status(), "Enter Callsign before logging QSO");

    // The daemon heard only what came after: none of the skipped, refused or
    // unsent contacts.
    r.Refuse = false;
    ASSERT_EQ(r.Log("Q9AFT", Udp(daemon.Port())), 5);
    const QString out = daemon.ReadUntil("Q9AFT");
    EXPECT_TRUE(out.contains("Q9AFT")) << out.toStdString();
    for (const char* none : {"Q9OWN", "Q9LOC", "Q9ZRO", "Q9OFF", "Q9REF"})
        EXPECT_FALSE(out.contains(QLatin1String(none))) << none << "\n" << out.toStdString();
    EXPECT_EQ(r.Rows("SELECT COUNT(*) FROM ContactLog;"), QStringList{"5"});
}

} // namespace ArqQuickLogServiceTest
