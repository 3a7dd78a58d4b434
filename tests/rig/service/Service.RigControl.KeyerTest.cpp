// The CAT CW keyer through the real service and engine to the fake transceiver
// on a pty, for a text family (Kenwood) and CI-V: speed and text reach the
// radio's keyer, an abort drops text not yet sent and stops it, and a
// disconnect after text stops the keyer even without an abort. Also the raw
// CAT console path and the families that have no CAT keyer.
#include "RigServiceTestSupport.h"

using namespace RigServiceTest;

namespace {

const QString kKeyerCivModel = QStringLiteral("IC-7300");

class RigCatKeyerWire : public TServiceFixture, public ::testing::WithParamInterface<bool>
{
protected:
    bool Civ() const { return GetParam(); }
    void SetUp() override
    {
        Gate = std::make_shared<TGate>();
        Sleeper = [g = Gate](int AMs) { g->Sleep(AMs); };
        Radio = std::make_unique<TFakeTrx>(Civ() ? TFakeCatStyle::fcsIcom : TFakeCatStyle::fcsKenwood);
        if (Civ()) {
            Radio->SetCivAddress(0x94);
            Radio->SetCivEcho(true);
        } else {
            Radio->SetTextWriteOnly("BD");
        }
        const std::string pty = Radio->StartPty();
        ASSERT_FALSE(pty.empty());
        Port = QString::fromStdString(pty);
        TServiceFixture::SetUp();
        ConnectOnlineAs(Config(Port, Civ() ? kKeyerCivModel : kModel));
        ASSERT_EQ(Last.CustomCatFamily, Civ() ? ccfIcomCiV : ccfKenwoodAscii);
    }
    void TearDown() override
    {
        Gate->SetOpen(true);
        TServiceFixture::TearDown();
    }
    void AddDefinitions() override { AddBundledDefinition(kKeyerCivModel); }

    // Holds the worker in the first pause of a preset that changes band.
    void HoldWorker()
    {
        Gate->SetOpen(false);
        TRigMemoryPreset p;
        p.FreqAHz = 7074000;
        p.Band = QStringLiteral("40m");
        p.ModeA = QStringLiteral("USB");
        Service->ApplyMemoryPreset(p);
        ASSERT_TRUE(PumpUntil([&] { return Gate->WaitingCount() == 1; }));
    }

    std::shared_ptr<TGate> Gate;
    std::unique_ptr<TFakeTrx> Radio;
    QString Port;
};

std::string Name(const ::testing::TestParamInfo<bool>& AInfo)
{
    return AInfo.param ? "Civ" : "Kenwood";
}

} // namespace

TEST_P(RigCatKeyerWire, SpeedAndTextReachTheKeyerAndAnAbortStopsIt)
{
    EXPECT_TRUE(Service->SupportsCatCwKeyer());
    EXPECT_FALSE(Service->SendCatCwChunk(QStringLiteral("  "), 20));
    ASSERT_TRUE(Service->SendCatCwChunk(QStringLiteral("cq de test;"), 20));
    ASSERT_TRUE(PumpUntil([&] { return Radio->Keyer().Sending; }));
    const Support::TFakeKeyerState k = Radio->Keyer();
    // The ";" became a blank; the Kenwood fill is not sent.
    EXPECT_EQ(k.Sent, Civ() ? "CQ DE TEST " : "CQ DE TEST");
    // CI-V: (20 - 6) / 42 of 255 is 85.
    EXPECT_EQ(k.Wpm, Civ() ? 85 : 20);
    Service->AbortCatCw();
    ASSERT_TRUE(PumpUntil([&] { return Radio->Keyer().Stops == 1; }));
    EXPECT_FALSE(Radio->Keyer().Sending);
    EXPECT_FALSE(Radio->State().Ptt);
}

TEST_P(RigCatKeyerWire, AnAbortMidTextDropsThePiecesNotYetSent)
{
    ASSERT_TRUE(Service->SendCatCwChunk(QStringLiteral("first"), 0));
    ASSERT_TRUE(PumpUntil([&] { return Radio->Keyer().Pieces == 1; }));
    HoldWorker();
    ASSERT_TRUE(Service->SendCatCwChunk(QStringLiteral("second"), 25));
    ASSERT_TRUE(Service->SendCatCwChunk(QStringLiteral("third"), 0));
    Service->AbortCatCw();
    Gate->SetOpen(true);
    ASSERT_TRUE(PumpUntil([&] { return Radio->Keyer().Stops == 1; }));
    // The preset's sequence goes on behind; the pieces queued before the stop do not.
    ASSERT_TRUE(PumpUntil([&] { return Radio->State().FreqA == 7074000; }));
    const Support::TFakeKeyerState k = Radio->Keyer();
    EXPECT_EQ(k.Sent, "FIRST");
    EXPECT_EQ(k.Pieces, 1);
    EXPECT_FALSE(k.Sending);

    // Text after the stop is keyed again.
    ASSERT_TRUE(Service->SendCatCwChunk(QStringLiteral("again"), 0));
    ASSERT_TRUE(PumpUntil([&] { return Radio->Keyer().Pieces == 2; }));
}

TEST_P(RigCatKeyerWire, DisconnectWhileTheKeyerSendsStopsIt)
{
    ASSERT_TRUE(Service->SendCatCwChunk(QStringLiteral("cq cq cq"), 0));
    ASSERT_TRUE(PumpUntil([&] { return Radio->Keyer().Sending; }));
    Disconnect();
    ASSERT_TRUE(PumpUntil([&] { return !Radio->Keyer().Sending; }, 3000ms));
    EXPECT_EQ(Radio->Keyer().Stops, 1);
    EXPECT_FALSE(Radio->State().Ptt);
    // Not connected: refused.
    EXPECT_FALSE(Service->SupportsCatCwKeyer());
    EXPECT_FALSE(Service->SendCatCwChunk(QStringLiteral("cq"), 20));
}

TEST_P(RigCatKeyerWire, AStopDroppedByADisconnectIsStillSent)
{
    ASSERT_TRUE(Service->SendCatCwChunk(QStringLiteral("cq"), 0));
    ASSERT_TRUE(PumpUntil([&] { return Radio->Keyer().Sending; }));
    HoldWorker();
    Service->AbortCatCw();
    bool done = false;
    Service->Disconnect([&] { done = true; });
    Gate->SetOpen(true);
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    ASSERT_TRUE(PumpUntil([&] { return !Radio->Keyer().Sending; }, 3000ms));
    EXPECT_GE(Radio->Keyer().Stops, 1);
}

TEST_P(RigCatKeyerWire, RawCatConsole)
{
    Radio->ClearRecords();
    if (Civ()) {
        EXPECT_TRUE(Service->SendRawCustomCat(QStringLiteral("FE FE 94 E0 17 41 FD")).isEmpty());
        ASSERT_TRUE(PumpUntil([&] { return Radio->Keyer().Sent == "A"; }));
    } else {
        EXPECT_TRUE(Service->SendRawCustomCat(QStringLiteral("fa")).isEmpty());
        ASSERT_TRUE(PumpUntil([&] { return Last.LastCustomReply.contains(QStringLiteral("FA000")); }))
            << Last.LastCustomReply.toStdString();
    }
    // A malformed byte list is refused and nothing of it goes out.
    const QString error = Service->SendRawCustomCat(QStringLiteral("FE FE 94 E0 1 FD"));
    EXPECT_FALSE(error.isEmpty());
    Sync();
    const Support::TByteVec rx = Radio->Received();
    const std::string text(rx.begin(), rx.end());
    EXPECT_EQ(text.find("FE FE"), std::string::npos);
    for (const auto& c : Radio->Commands())
        EXPECT_FALSE(c.size() == 7 && c[4] == 0x01) << "a half-converted frame went out";
}

TEST_P(RigCatKeyerWire, SharedSerialLine)
{
    EXPECT_TRUE(Service->SetSharedSerialLine(true, true));
    EXPECT_TRUE(Service->SetSharedSerialLine(false, false));
    Disconnect();
    EXPECT_FALSE(Service->SetSharedSerialLine(true, true));
}

INSTANTIATE_TEST_SUITE_P(TextAndCiv, RigCatKeyerWire, ::testing::Values(false, true), Name);

// The mended refusal: a family without a CAT keyer is told no, never that its
// text went out.
class RigCatKeyerRefused : public TServiceFixture
{
protected:
    void AddDefinitions() override { AddBundledDefinition(QStringLiteral("FT-817ND")); }
};

TEST_F(RigCatKeyerRefused, TheFiveByteFamilyHasNoKeyer)
{
    TFakeTrx legacy(TFakeCatStyle::fcsYaesuLegacy);
    const std::string pty = legacy.StartPty();
    ASSERT_FALSE(pty.empty());
    TCorrixSlotConfig c = Config(QString::fromStdString(pty), QStringLiteral("FT-817ND"));
    ConnectOnlineAs(c);
    ASSERT_EQ(Last.CustomCatFamily, ccfYaesuLegacy5Byte);
    EXPECT_FALSE(Service->SupportsCatCwKeyer());
    EXPECT_FALSE(Service->SendCatCwChunk(QStringLiteral("cq"), 20));
    // The other keyer calls queue nothing and raise nothing.
    Service->SetCatCwSpeedWpm(20);
    Service->AbortCatCw();
    Sync();
    EXPECT_EQ(legacy.Keyer().Pieces, 0);
}
