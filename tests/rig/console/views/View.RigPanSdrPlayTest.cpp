// An SDRplay receiver on the panadapter card end to end, through the real engine
// and the stand-in libsdrplay_api.so: listed, started from the card, its tone drawn
// at its frequency, an overload event on the card's status, and the fake
// transceiver's keying switching the receiver to its transmit gain and back.
#include "RigTabTestSupport.h"

#include "FakeSdrPlayScript.h"
#include "Model.PanRender.h"
#include "Service.SDRPlay.h"

#include <QTest>

#include <algorithm>

using namespace RigTabTest;
using Support::TFakeCatStyle;
using Support::TFakeTrx;
using namespace SdrTest;

namespace {


// The frequency of the strongest display value of a frame.
double StrongestHz(const Model::Sdr::TSdrSpectrumFrame& AFrame)
{
    if (!AFrame.BinsDb || AFrame.BinsDb->empty())
        return 0;
    const auto& bins = *AFrame.BinsDb;
    const auto at = std::max_element(bins.begin(), bins.end()) - bins.begin();
    return double(AFrame.ViewStartHz) +
           double(at) / double(bins.size() - 1) * double(AFrame.ViewEndHz - AFrame.ViewStartHz);
}

} // namespace

class PanSdrPlay : public TRigTabFixture
{
public:
    void SetUp() override
    {
        TRigTabFixture::SetUp();
        Fake.AddDevice("2108DX01", kRspDx);
        Fake.SetTone(100000, 0.5);
        CustomizePage = [](QWidget* APage) { AddPanCard(APage); };
        Customize = [](View::RigControl::TRigControlOptions& AOptions) {
            AOptions.Panadapter = std::make_unique<Service::SDRPlay::TSdrPlayPanadapterService>(
                Service::SDRPlay::TSdrExtDrivers{}, std::make_unique<Api::SDRPlay::TSdrPlayApiLibrary>(kSdrPlayFullDir));
        };
    }
    void TearDown() override
    {
        TRigTabFixture::TearDown();
        EXPECT_FALSE(Fake.Streaming());
    }

    View::RigControl::TRigTabPanadapter& Pan() { return Controller->Panadapter(); }
    auto& Engine() { return static_cast<Service::SDRPlay::TSdrPlayPanadapterService&>(*Pan().PanadapterService()); }
    QString Status() const { return Find<QLabel>("lblPanStatus")->text(); }
    void Click(const char* AButton) { QTest::mouseClick(Button(AButton), Qt::LeftButton); }
    // Connects the tab to the fake (a TS-590SG on a pty) and waits for its frequency.
    void ConnectTo(TFakeTrx& ATrx)
    {
        const std::string pty = ATrx.StartPty();
        ASSERT_FALSE(pty.empty());
        auto config = Controller->Service().GetSlotConfig(crxRig1);
        config.CustomPortName = QString::fromStdString(pty);
        Controller->Service().SetSlotConfig(crxRig1, config);
        Idle();
        Click("btnRigScanPorts");
        Select(Combo("cmbRigPort"), QString::fromStdString(pty));
        Select(Combo("cmbRigModel"), QStringLiteral("TS-590SG"));
        Combo("cmbRigPollRate")->setCurrentIndex(0);
        Click("btnRigConnect");
        ASSERT_TRUE(Support::PumpUntil([&] { return Controller->IsRigConnected(); }, 20s));
        ASSERT_TRUE(Support::PumpUntil([&] { return Controller->GetCurrentSnapshot().FreqAHz == 14074000; }, 20s));
    }
    // The last gain update: LNA state and gain reduction.
    std::pair<std::string, std::string> LastGain() const
    {
        std::string lna, gr;
        for (const std::string& l : Fake.Lines("Update"))
            if (Field(l, "reason") == "0x8000") {
                lna = Field(l, "lna");
                gr = Field(l, "gr");
            }
        return {lna, gr};
    }

    TFakeSdrPlay Fake;
};

TEST_F(PanSdrPlay, ListedStartedDrawnOverloadedAndAttenuatedWhileTheRigTransmits)
{
    TFakeTrx trx(TFakeCatStyle::fcsKenwood);
    trx.Update([](Support::TFakeTrxState& S) {
        S.FreqA = 14074000;
        S.Mode = 2; // USB
    });
    StartController();
    ConnectTo(trx);

    Select(Combo("cmbPanDevice"), QStringLiteral("SDRplay RSPdx (2108DX01)"));
    ASSERT_FALSE(Engine().IsRunning());
    Click("btnPanStart");
    ASSERT_TRUE(Engine().IsRunning()) << Engine().StatusSummary().toStdString();
    EXPECT_EQ(Status(), QStringLiteral("SDRplay RSPdx (2108DX01) LIVE @ 2.0 MS/s"));

    // The tone 100 kHz above the tuner shows there, on a live frame of the card.
    const double tone = double(Engine().HwTuneHz()) + 100000;
    ASSERT_TRUE(Support::PumpUntil([&] {
        return Pan().PanFrame().IsRunning && Pan().WaterfallValidRows() > 2 && std::abs(StrongestHz(Pan().PanFrame()) - tone) < 2000;
    }, 20s)) << StrongestHz(Pan().PanFrame()) << " vs " << tone;
    ASSERT_TRUE(Support::PumpUntil([&] { return Status().startsWith(QStringLiteral("LIVE 2.0M")); }, 20s))
        << Status().toStdString();

    // The library reports an overload: the card's status box asks for less gain.
    ASSERT_TRUE(Fake.RaiseEvent(1, 1, 0, 0));
    ASSERT_TRUE(Support::PumpUntil([&] { return Pan().PanFrame().OverloadWarning; }, 20s));
    EXPECT_EQ(Model::PanRender::PanStatusText(Pan().PanFrame(), {}, 60), QStringLiteral("ADC OVERLOAD - REDUCE GAIN"));
    EXPECT_EQ(Status(), QStringLiteral("ADC OVERLOAD"));
    ASSERT_TRUE(Fake.RaiseEvent(1, 1, 0, 1));
    ASSERT_TRUE(Support::PumpUntil([&] { return !Pan().PanFrame().OverloadWarning; }, 20s));

    // Keying the rig: the receiver's top LNA state (20 at 14 MHz) and 59 dB, then
    // the preset's own row again.
    const auto preset = LastGain();
    ASSERT_FALSE(preset.first.empty());
    Click("btnRigPtt");
    ASSERT_TRUE(Support::PumpUntil([&] { return trx.State().Ptt && Controller->GetCurrentSnapshot().IsTransmitting; }, 20s));
    ASSERT_TRUE(Support::PumpUntil([&] { return LastGain() == std::make_pair(std::string("19"), std::string("59")); }, 20s));
    Click("btnRigPtt");
    ASSERT_TRUE(Support::PumpUntil([&] { return !trx.State().Ptt; }, 20s));
    ASSERT_TRUE(Support::PumpUntil([&] { return LastGain() == preset; }, 20s))
        << LastGain().first << "/" << LastGain().second;

    Click("btnPanStart");
    EXPECT_FALSE(Engine().IsRunning());
    EXPECT_FALSE(Fake.Streaming());
    Click("btnRigConnect");
    ASSERT_TRUE(Support::PumpUntil([&] { return Controller->GetCurrentSnapshot().State == rcsDisconnected; }, 20s));
}
