// A rigctld client that keys the radio by raw CAT and is killed: the server,
// bound to the rig service as the main window binds it, releases the radio
// through the service's urgent path, whatever the rig has reported so far. The
// radio is the fake transceiver of each family on a pseudo-terminal, driven
// through the bundled definition; the client is a socat process killed after
// holding the key 0.1, 1 and 3 s. The main thread's events are not run while
// the release is awaited, so only the urgent path can deliver it.
#include "Gateways.TestSupport.h"
#include "Service.RigControl.h"
#include "Service.Rigctld.h"
#include "Support.FakeTrx.h"
#include "Support.TempDataDir.h"
#include "Support.TreePaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <thread>

using namespace Service::Rigctld;
using namespace Model::Rigctld;
using namespace Model::RigControl;
using namespace GatewaysTest;
using Support::PumpUntil;
using Support::TFakeCatStyle;
using Support::TFakeTrx;
using TSteady = std::chrono::steady_clock;

namespace {

struct TRigCase
{
    const char* Model; // a bundled definition
    TFakeCatStyle Style;
    const char* Key;     // the client's raw CAT line
    Support::TByteVec Release; // what the radio must receive
};

void PrintTo(const TRigCase& ACase, std::ostream* AOut)
{
    *AOut << ACase.Model;
}

class RigctldRawCatPtt : public ::testing::TestWithParam<TRigCase>
{
protected:
    void SetUp() override
    {
        Socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (Socat.isEmpty())
            GTEST_SKIP() << "socat is not installed";
        const TRigCase& c = GetParam();
        const QString rigs = Data.DataDir() + QStringLiteral("/Rigs");
        ASSERT_TRUE(QDir().mkpath(rigs));
        const QString file = QLatin1String(c.Model) + QStringLiteral(".ini");
        ASSERT_TRUE(QFile::copy(Support::SourceDir() + QStringLiteral("/resources/rigs/") + file, rigs + u'/' + file));

        Fake = std::make_unique<TFakeTrx>(c.Style);
        if (c.Style == TFakeCatStyle::fcsIcom)
            Fake->SetCivEcho(true); // the bundled CI-V definitions expect the echo
        const std::string pty = Fake->StartPty();
        ASSERT_FALSE(pty.empty());

        Rig = std::make_unique<Service::RigControl::TRigControlService>(rigs);
        Server = std::make_unique<TRigctldServer>();
        // As the main window binds them; the rig tab's handling of the two kinds here.
        Rig->SetOnSnapshot([this](const TRigSnapshot& s) { Server->UpdateRigSnapshot(s); });
        Server->SetOnDispatchCommand([this](const TRigctldControlCommand& C) {
            if (C.Kind == rakRawCat)
                Rig->SendRawCustomCat(C.TextVal);
            else if (C.Kind == rakSetPtt)
                Rig->SetPtt(C.BoolVal);
        });
        Server->SetOnPttRelease([this] { Rig->ReleasePttUrgently(); });
        Server->SetOnRawCatKeying([this](const QString& AText) { return Rig->RawCatKeying(AText); });

        auto cfg = TCorrixSlotConfig::CreateDefault();
        cfg.RigType = QLatin1String(c.Model);
        cfg.CustomPortName = QString::fromStdString(pty);
        cfg.PollMs = 50;
        Rig->Connect(crxRig1, cfg, 100, true);
        ASSERT_TRUE(PumpUntil([&] { return Server->GetSnapshot().State == rcsConnected; }))
            << Server->GetSnapshot().StatusText.toStdString();
        TRigctldConfig rc = Server->GetConfig();
        rc.Port = 0;
        Server->SetConfig(rc);
        QString status;
        ASSERT_TRUE(Server->Start(status)) << status.toStdString();
    }
    void TearDown() override
    {
        if (Server) {
            Server->Stop();
            Server->SetOnRawCatKeying({});
            Server->SetOnPttRelease({});
            Server->SetOnDispatchCommand({});
        }
        if (Rig)
            Rig->SetOnSnapshot({});
        Server.reset();
        Rig.reset();
    }

    Support::TTempDataDir Data;
    QString Socat;
    std::unique_ptr<TFakeTrx> Fake;
    std::unique_ptr<Service::RigControl::TRigControlService> Rig;
    std::unique_ptr<TRigctldServer> Server;
};

bool EndsWith(const Support::TByteVec& ABytes, const Support::TByteVec& AEnd)
{
    return ABytes.size() >= AEnd.size() && std::equal(AEnd.begin(), AEnd.end(), ABytes.end() - AEnd.size());
}

} // namespace

TEST_P(RigctldRawCatPtt, AKilledClientThatKeyedIsReleasedThroughTheUrgentPath)
{
    const TRigCase& c = GetParam();
    for (const int holdMs : {100, 1000, 3000}) {
        SCOPED_TRACE(holdMs);
        Fake->ClearRecords();
        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(Socat, {QStringLiteral("-"), QStringLiteral("TCP:127.0.0.1:%1").arg(Server->BoundPort())});
        ASSERT_TRUE(client.waitForStarted(5000));
        const auto keyedAt = TSteady::now();
        client.write(QByteArray(c.Key) + '\n');
        ASSERT_TRUE(PumpUntil([&] {
            client.waitForReadyRead(10);
            return client.canReadLine();
        })) << "no reply";
        EXPECT_EQ(client.readLine(), QByteArray("RPRT 0\n"));
        ASSERT_TRUE(PumpUntil([&] { return Fake->State().Ptt; })) << "the radio was not keyed";
        // The rest of the hold, with the events run as the program runs them.
        PumpUntil([] { return false; },
                  std::chrono::duration_cast<std::chrono::milliseconds>(
                      keyedAt + std::chrono::milliseconds(holdMs) - TSteady::now()));

        const auto killedAt = TSteady::now();
        client.kill();
        // No events from here: a release queued to the main thread cannot arrive.
        const auto deadline = killedAt + std::chrono::seconds(5);
        while (Fake->State().Ptt && TSteady::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double ms = std::chrono::duration<double, std::milli>(TSteady::now() - killedAt).count();
        ASSERT_FALSE(Fake->State().Ptt) << "still keyed 5 s after the client was killed";
        const auto commands = Fake->Commands();
        EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                                [&](const Support::TByteVec& ACmd) { return EndsWith(ACmd, c.Release); }))
            << "the family's release did not reach the radio";
        RecordProperty("release_ms_after_" + std::to_string(holdMs) + "_ms", std::to_string(ms));
        std::printf("[ measure  ] %s: released %.2f ms after the client was killed (held %d ms)\n", c.Model, ms,
                    holdMs);
        client.waitForFinished(5000);
        // The queued release and the session's end run before the next round.
        ASSERT_TRUE(PumpUntil([&] {
            return Server->GetStats().ConnectedClients == 0 && Server->PendingWriteCount() == 0 &&
                   !Server->GetSnapshot().IsTransmitting;
        }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, RigctldRawCatPtt,
    ::testing::Values(TRigCase{"TS-590S", TFakeCatStyle::fcsKenwood, "w TX;", {'R', 'X', ';'}},
                      TRigCase{"IC-7300", TFakeCatStyle::fcsIcom, "w FE FE 94 E0 1C 00 01 FD",
                               {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD}},
                      TRigCase{"FT-817ND", TFakeCatStyle::fcsYaesuLegacy, "w 00 00 00 00 08",
                               {0x00, 0x00, 0x00, 0x00, 0x88}}),
    [](const ::testing::TestParamInfo<TRigCase>& AInfo) {
        std::string n;
        for (const char* p = AInfo.param.Model; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });
