// The panadapter card's controls driven as the operator does, on the real engine
// with the band simulator and a fake USB receiver that can be unplugged between
// scans, plus a fake rtl_tcp entry whose endpoint comes from the adapter settings.
#include "RigTabTestSupport.h"

#include "Service.SDRPlay.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace RigTabTest;
using Model::Sdr::ISdrHardwareDriver;
using Model::Sdr::TSdrAdapterConfig;
using Model::Sdr::TSdrBackendKind;
using Model::Sdr::TSdrDriverCapabilities;
using Model::Sdr::TSdrEnumeratedDevice;

namespace {

// The test and both fake drivers hold this through one shared pointer, so a flag flipped between
// two clicks is seen by the next scan or open.
struct TUsbState
{
    bool Plugged = true;
    // Counts successful opens only, for both fake kinds together. Stopping never lowers it, so
    // tests compare it with an earlier value or expect an exact total.
    int Opens = 0;
    // The next scan of the USB receiver raises (a driver that breaks its promise).
    bool ThrowOnScan = false;
};

// One class plays two receivers, chosen by FKind. The USB kind obeys the shared flags; the rtl_tcp
// kind ignores Plugged and ThrowOnScan and depends only on the endpoint in its adapter settings.
class TFakeReceiver final : public ISdrHardwareDriver
{
public:
    TFakeReceiver(TSdrBackendKind AKind, std::shared_ptr<TUsbState> AState) : FKind(AKind), S(std::move(AState)) {}

    TSdrBackendKind GetBackendKind() const override { return FKind; }
    bool IsDriverAvailable() override { return true; }
    std::vector<TSdrEnumeratedDevice> EnumerateDevices(const TSdrAdapterConfig& ACfg) override
    {
        TSdrEnumeratedDevice d;
        d.Backend = FKind;
        // The network entry returns before the USB flags are read, so it stays listed while the
        // dongle is unplugged or its scan raises. Its id is fixed but its label is built from the
        // endpoint, so a changed endpoint shows up after a rescan as the same device.
        if (FKind == Model::Sdr::sbkRtlTcp) {
            d.DeviceId = QStringLiteral("RTLTCP:0");
            d.DisplayLabel = QStringLiteral("rtl_tcp %1").arg(ACfg.NetworkEndpoint);
            return {d};
        }
        // Checked before Plugged, so a scan raises even when no dongle is plugged in.
        if (S->ThrowOnScan)
            throw std::runtime_error("scan broke");
        if (!S->Plugged)
            return {};
        d.DeviceId = QStringLiteral("RTL:00000001");
        d.DisplayLabel = QStringLiteral("Test Dongle");
        return {d};
    }
    TSdrDriverCapabilities GetCapabilities(const QString&) override
    {
        return TSdrDriverCapabilities::CreateDefault(FKind);
    }
    // Accepts any span with the same rate and no decimation, so a start cannot fail here and the
    // tests stay independent of rate selection.
    bool ChooseSampleRateForSpan(const QString&, double, std::int32_t, double& ARate, std::int32_t& ADecim) override
    {
        ARate = 2048000;
        ADecim = 1;
        return true;
    }
    // The sample callback is left unnamed and never called: a started fake counts as running but
    // delivers no data, which keeps the waterfall at zero rows while it is selected.
    bool OpenAndStart(const QString&, std::int64_t, double, std::int32_t, std::int32_t, std::int32_t,
                      const TSdrAdapterConfig& ACfg, Model::Sdr::TSdrIqPushProc, QString& AError) override
    {
        // The endpoint is parsed at open time, not while scanning, so a malformed one is still
        // listed and selectable and fails only when started. The text in AError is what the status
        // label is expected to show.
        if (FKind == Model::Sdr::sbkRtlTcp) {
            QString host;
            std::uint16_t port = 0;
            if (!Model::Sdr::TryParseSdrHostPort(ACfg.NetworkEndpoint, QStringLiteral("127.0.0.1"), 1234, host, port)) {
                AError = QStringLiteral("Invalid rtl_tcp Host:Port in SDR Config.");
                return false;
            }
        }
        if (FKind != Model::Sdr::sbkRtlTcp && !S->Plugged) {
            AError = QStringLiteral("Test Dongle unplugged.");
            return false;
        }
        // Reached only after both refusals above, so a failed start leaves the count untouched.
        ++S->Opens;
        return true;
    }
    void StopAndClose() noexcept override {}
    void RetuneHardware(std::int64_t) override {}
    void ApplyGainPreset(std::int32_t, bool) override {}
    void ApplyPortSelection(std::int32_t) override {}
    void ApplyAdapterLiveOptions(const TSdrAdapterConfig&) override {}
    bool GetStreamHealth(QString&) override { return true; }

private:
    TSdrBackendKind FKind;
    std::shared_ptr<TUsbState> S;
};


} // namespace

// Installs the fakes through the fixture's hooks and adds short helpers that press the real
// widgets. Tests prepare Settings and Usb first and then call StartController, because the first
// device scan and the settings load happen there.
class PanControls : public TRigTabFixture
{
public:
    void SetUp() override
    {
        TRigTabFixture::SetUp();
        Usb = std::make_shared<TUsbState>();
        CustomizePage = [](QWidget* APage) { AddPanCard(APage); };
        // The lambda captures this and reads Usb when it runs, so the drivers it builds share the
        // state the test is holding.
        Customize = [this](View::RigControl::TRigControlOptions& AOptions) {
            // Only two slots are filled; the braces value-initialise the rest. The tests rely on
            // the resulting list order: USB at index 0, simulator at 1, rtl_tcp at 2.
            Service::SDRPlay::TSdrExtDrivers drivers{};
            drivers[0] = Model::Sdr::MakeSdrDriver<TFakeReceiver>(Model::Sdr::sbkRtlSdr, Usb);
            drivers[7] = Model::Sdr::MakeSdrDriver<TFakeReceiver>(Model::Sdr::sbkRtlTcp, Usb);
            AOptions.Panadapter = std::make_unique<Service::SDRPlay::TSdrPlayPanadapterService>(std::move(drivers));
        };
    }

    // Goes through Controller, so it and Engine() may be used only between StartController and
    // Controller.reset().
    View::RigControl::TRigTabPanadapter& Pan() { return Controller->Panadapter(); }
    Service::RigConsole::ISdrPlayPanadapterService& Engine() { return *Pan().PanadapterService(); }
    QString Status() const { return Find<QLabel>("lblPanStatus")->text(); }
    // Reads the settings store and not the controller, so it also shows what is left after the
    // controller has been destroyed.
    QString Stored(const char* AKey) const { return Settings->LoadSetting(QString::fromLatin1(AKey)); }
    void Click(const char* AButton) { QTest::mouseClick(Button(AButton), Qt::LeftButton); }
    void Choose(const char* ACombo, const QString& AText) { Select(Combo(ACombo), AText); }
    // Types into an edit of the adapter strip and presses Enter.
    void Enter(const char* AEdit, const QString& AText)
    {
        // QLineEdit::setText does not emit editingFinished, so the Return key is what commits the
        // value, as it would for an operator.
        QLineEdit* edit = Find<QLineEdit>(AEdit);
        edit->setText(AText);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    std::shared_ptr<TUsbState> Usb;
};

TEST_F(PanControls, CombosHoldTheListsAndTheDevices)
{
    StartController();
    // Seven spans give indexes 0 to 6; the last one is also the upper limit that the clamping
    // tests expect for a stored span.
    EXPECT_EQ(Combo("cmbPanSpan")->count(), 7);
    EXPECT_EQ(Combo("cmbPanSpan")->itemText(6), QStringLiteral("2.0 MHz"));
    EXPECT_EQ(Combo("cmbPanGain")->itemText(0), QStringLiteral("Auto IF AGC"));
    EXPECT_EQ(Combo("cmbPanRef")->itemText(4), QStringLiteral("Ref -65 dB"));
    EXPECT_EQ(Combo("cmbPanPalette")->count(), 7);
    EXPECT_EQ(Combo("cmbPanFreqMode")->itemText(4), QStringLiteral("Fixed Rig IF Tap"));
    // USB receivers first, then the simulator, then the network entries.
    QComboBox* dev = Combo("cmbPanDevice");
    // An assert and not an expect, because the item checks below mean nothing if the list has
    // another length.
    ASSERT_EQ(dev->count(), 3);
    EXPECT_EQ(dev->itemText(0), QStringLiteral("Test Dongle"));
    EXPECT_EQ(dev->itemText(1), QStringLiteral("RF Band Simulator (Demo)"));
    EXPECT_EQ(dev->itemText(2), QStringLiteral("rtl_tcp 127.0.0.1:1234"));
    // The first hardware receiver is adopted by an empty memory.
    EXPECT_EQ(dev->currentIndex(), 0);
    EXPECT_EQ(Pan().SavedSdrDeviceSerial(), QStringLiteral("RTL:00000001"));
    // The same receiver has two badge texts: the argument false gives the specific one, true the
    // short general one.
    EXPECT_EQ(Pan().GetActivePanTitleBadge(false), QStringLiteral("RTL-SDR"));
    EXPECT_EQ(Pan().GetActivePanTitleBadge(true), QStringLiteral("SDR"));
}

TEST_F(PanControls, StartAndStopTheSimulatorByHand)
{
    StartController();
    Choose("cmbPanDevice", QStringLiteral("RF Band Simulator (Demo)"));
    // The choice is stored as soon as it is made, before any start. The hw key tells real
    // receivers from the simulator: 0 here, 1 for the dongle.
    EXPECT_EQ(Stored("sdrplay_dev_serial"), QStringLiteral("SIM://RF-BAND"));
    EXPECT_EQ(Stored("sdrplay_dev_hw"), QStringLiteral("0"));
    EXPECT_EQ(Pan().GetActivePanTitleBadge(false), QStringLiteral("SDR SIM"));

    // The same button starts and stops; its caption and the status label must follow the engine's
    // state each time.
    Click("btnPanStart");
    EXPECT_TRUE(Engine().IsRunning());
    EXPECT_EQ(Button("btnPanStart")->text(), QStringLiteral("Stop SDR"));
    EXPECT_EQ(Status(), QStringLiteral("RF Band Simulator Active (Multi-SDR Engine Ready)"));
    // Rows arrive asynchronously, so the event loop is pumped until the first one appears. Without
    // this wait the later check for zero rows would prove nothing.
    ASSERT_TRUE(Support::PumpUntil([&] { return Pan().WaterfallValidRows() > 0; }, 10s));

    // Another receiver while running: the waterfall starts over on the new one.
    const int opens = Usb->Opens;
    // Changing the device while running restarts the engine on the new one without a click on
    // Start, hence exactly one more open. The fake sends no samples, so the row count stays at
    // zero after the reset.
    Choose("cmbPanDevice", QStringLiteral("Test Dongle"));
    EXPECT_TRUE(Engine().IsRunning());
    EXPECT_EQ(Usb->Opens, opens + 1);
    EXPECT_EQ(Pan().WaterfallValidRows(), 0);
    EXPECT_EQ(Stored("sdrplay_dev_serial"), QStringLiteral("RTL:00000001"));

    // A start while running only re-syncs.
    Pan().StartPanadapterForRig();
    // A second open here would mean the running stream had been torn down and restarted.
    EXPECT_EQ(Usb->Opens, opens + 1);

    Click("btnPanStart");
    EXPECT_FALSE(Engine().IsRunning());
    EXPECT_EQ(Button("btnPanStart")->text(), QStringLiteral("Start SDR"));
    EXPECT_EQ(Status(), QStringLiteral("Disconnected"));
}

TEST_F(PanControls, ReconnectEntryForAnUnpluggedReceiver)
{
    // A remembered hardware receiver: serial, name and hw=1 together let the combo offer it even
    // when the scan does not find it.
    Settings->SaveSettingsBatch({{QStringLiteral("sdrplay_dev_serial"), QStringLiteral("RTL:00000001")},
                                 {QStringLiteral("sdrplay_dev_name"), QStringLiteral("Test Dongle")},
                                 {QStringLiteral("sdrplay_dev_hw"), QStringLiteral("1")}});
    // Must come before StartController, whose scan would otherwise list the dongle normally.
    Usb->Plugged = false;
    StartController();
    QComboBox* dev = Combo("cmbPanDevice");
    // Three entries: the reconnect placeholder, the simulator and rtl_tcp.
    ASSERT_EQ(dev->count(), 3);
    EXPECT_EQ(dev->itemText(0), QStringLiteral("Test Dongle (Reconnect Ready)"));
    EXPECT_EQ(dev->currentIndex(), 0);
    // The placeholder has no counterpart in the engine's device list, so the selected combo row
    // must not be taken for an engine index.
    EXPECT_EQ(Pan().ResolveSelectedPanDeviceIndex(), -1);

    // Still gone: nothing starts, the entry stays.
    Click("btnPanStart");
    EXPECT_FALSE(Engine().IsRunning());
    EXPECT_EQ(Status(), QStringLiteral("SDR USB Not Found"));
    EXPECT_EQ(Button("btnPanStart")->text(), QStringLiteral("Start SDR"));
    EXPECT_EQ(dev->itemText(0), QStringLiteral("Test Dongle (Reconnect Ready)"));

    // Back: the rescan finds it and it starts.
    Usb->Plugged = true;
    // One click both rescans and starts. Opens is 1 because the earlier attempt never reached a
    // successful open.
    Click("btnPanStart");
    EXPECT_TRUE(Engine().IsRunning());
    EXPECT_EQ(Usb->Opens, 1);
    // The found dongle replaces the placeholder; a count of 4 would mean both were kept.
    EXPECT_EQ(dev->count(), 3);
    EXPECT_EQ(dev->currentText(), QStringLiteral("Test Dongle"));
    Click("btnPanStart");
}

TEST_F(PanControls, ReconnectEntryStartsTheFirstListedStickWhenItsOwnStaysAway)
{
    // The remembered serial and name match nothing that is plugged in, while a different stick is
    // present.
    Settings->SaveSettingsBatch({{QStringLiteral("sdrplay_dev_serial"), QStringLiteral("RTL:00000099")},
                                 {QStringLiteral("sdrplay_dev_name"), QStringLiteral("Other Stick")},
                                 {QStringLiteral("sdrplay_dev_hw"), QStringLiteral("1")}});
    StartController();
    QComboBox* dev = Combo("cmbPanDevice");
    // Four entries: the placeholder in front of the dongle, the simulator and rtl_tcp.
    ASSERT_EQ(dev->count(), 4);
    EXPECT_EQ(dev->itemText(0), QStringLiteral("Other Stick (Reconnect Ready)"));
    Click("btnPanStart");
    EXPECT_TRUE(Engine().IsRunning());
    EXPECT_EQ(Usb->Opens, 1);
    // The fallback is adopted for good: serial and name in the memory now belong to the stick that
    // was started, so the placeholder disappears.
    EXPECT_EQ(Pan().SavedSdrDeviceSerial(), QStringLiteral("RTL:00000001"));
    EXPECT_EQ(dev->count(), 3);
    EXPECT_EQ(dev->currentText(), QStringLiteral("Test Dongle"));
    EXPECT_EQ(Stored("sdrplay_dev_name"), QStringLiteral("Test Dongle"));
    Click("btnPanStart");
}

TEST_F(PanControls, AHandlerThatRaisesLowersTheFillingGuardAgain)
{
    StartController();
    // The scan raises while the guard is up (inside the combo refill): the handler
    // is contained, and the guard goes back down with it.
    Usb->ThrowOnScan = true;
    // The exception must not escape the click handler into Qt's event dispatch, and the guard must
    // be lowered on the exception path too.
    Click("btnPanScan");
    Usb->ThrowOnScan = false;
    // With the guard still up, this change would be taken for a programmatic refill and ignored.
    // Reaching the engine and the settings proves that it is down.
    Choose("cmbPanSpan", QStringLiteral("100 kHz"));
    EXPECT_EQ(Engine().SpanPreset(), 2);
    EXPECT_EQ(Stored("sdrplay_span"), QStringLiteral("2"));
    Find<QCheckBox>("chkPanPeaks")->click();
    EXPECT_EQ(Stored("sdrplay_peaks"), QStringLiteral("0"));
    // The list from before the failed scan stands.
    EXPECT_EQ(Combo("cmbPanDevice")->count(), 3);
}

TEST_F(PanControls, SensitivitySliderClicksWheelAndRightClick)
{
    StartController();
    QWidget* sens = Find<QWidget>("pnlPanSens");
    // The click positions below depend on this width. The scale runs from x=6 (10%) to x=126
    // (100%), so x=66 gives 10 + 60/120 * 90 = 55.
    ASSERT_EQ(sens->width(), 132);
    const struct
    {
        // The last two positions, 0 and 200, lie outside the scale and must clamp to 10 and 100.
        int X;
        int Pct;
    } clicks[] = {{6, 10}, {66, 55}, {126, 100}, {0, 10}, {200, 100}};
    for (const auto& c : clicks) {
        QTest::mouseClick(sens, Qt::LeftButton, {}, QPoint(c.X, 12));
        EXPECT_EQ(Pan().PanSensitivityPct(), c.Pct) << c.X;
        EXPECT_EQ(Stored("sdrplay_sens"), QString::number(c.Pct)) << c.X;
    }
    // A right click restores the default of 60, whatever the position; x=10 on the scale would
    // give 13.
    QTest::mouseClick(sens, Qt::RightButton, {}, QPoint(10, 12));
    EXPECT_EQ(Pan().PanSensitivityPct(), 60);
    EXPECT_EQ(Stored("sdrplay_sens"), QStringLiteral("60"));

    // sendEvent delivers synchronously, so the new value can be checked right after the call. A
    // delta of 120 is one ordinary wheel notch.
    const auto wheel = [&](int ADelta, Qt::KeyboardModifiers AMods) {
        QWheelEvent e(QPointF(20, 12), sens->mapToGlobal(QPointF(20, 12)), {}, QPoint(0, ADelta), Qt::NoButton, AMods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(sens, &e);
        return e.isAccepted();
    };
    // Starts at 98 so that one step of 5 would overshoot to 103 and has to stop at 100. With Shift
    // the step is 10 (100 to 90), then 5 again (90 to 85).
    Pan().SetPanSensitivity(98, false);
    wheel(120, {});
    EXPECT_EQ(Pan().PanSensitivityPct(), 100);
    wheel(120, {});
    EXPECT_EQ(Pan().PanSensitivityPct(), 100);
    wheel(-120, Qt::ShiftModifier);
    EXPECT_EQ(Pan().PanSensitivityPct(), 90);
    wheel(-120, {});
    EXPECT_EQ(Pan().PanSensitivityPct(), 85);
    EXPECT_EQ(Stored("sdrplay_sens"), QStringLiteral("85"));

    // A drag moves it without saving until the button comes up.
    QTest::mousePress(sens, Qt::LeftButton, {}, QPoint(6, 12));
    // A drag is a move with the left button in the held-buttons set; the event's own button is
    // NoButton, as for every mouse move.
    QMouseEvent move(QEvent::MouseMove, QPointF(126, 12), sens->mapToGlobal(QPointF(126, 12)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(sens, &move);
    EXPECT_EQ(Pan().PanSensitivityPct(), 100);
    // Still the 10 saved by the press at x=6, although the live value is already 100.
    EXPECT_EQ(Stored("sdrplay_sens"), QStringLiteral("10"));
    // The release sets the value from its own position before saving: x=66 stores 55, not the 100
    // reached during the drag.
    QTest::mouseRelease(sens, Qt::LeftButton, {}, QPoint(66, 12));
    EXPECT_EQ(Stored("sdrplay_sens"), QStringLiteral("55"));
}

TEST_F(PanControls, FollowingTheRigDisablesStartWhileOffline)
{
    StartController();
    Pan().SetSdrFollowsRigConnection(true);
    EXPECT_FALSE(Button("btnPanStart")->isEnabled());
    EXPECT_EQ(Status(), QStringLiteral("Disconnected (Follows Rig)"));
    // Called directly because a disabled button swallows clicks. The handler has to refuse by
    // itself.
    Pan().HandlePanStartClick();
    EXPECT_FALSE(Engine().IsRunning());
    EXPECT_EQ(Status(), QStringLiteral("Disconnected (Follows Rig)"));

    Pan().SetSdrFollowsRigConnection(false);
    EXPECT_TRUE(Button("btnPanStart")->isEnabled());
    EXPECT_EQ(Status(), QStringLiteral("Disconnected"));
}

TEST_F(PanControls, PresetCombosReachTheEngineAndTheSettings)
{
    StartController();
    Choose("cmbPanSpan", QStringLiteral("100 kHz"));
    EXPECT_EQ(Engine().SpanPreset(), 2);
    Choose("cmbPanGain", QStringLiteral("Balanced"));
    Choose("cmbPanRef", QStringLiteral("Ref -35 dB"));
    Combo("cmbPanPalette")->setCurrentIndex(3);
    Find<QCheckBox>("chkPanPeaks")->click();
    // The cast holds because the fixture's Customize hook installed exactly this class. It is
    // needed to reach GainPreset and TrackRig.
    auto* engine = static_cast<Service::SDRPlay::TSdrPlayPanadapterService*>(&Engine());
    EXPECT_EQ(int(engine->GainPreset()), 2);
    EXPECT_EQ(int(Pan().PanColorScheme()), 3);
    EXPECT_EQ(Stored("sdrplay_span"), QStringLiteral("2"));
    EXPECT_EQ(Stored("sdrplay_gain"), QStringLiteral("2"));
    // Presets are stored as combo indexes and not as their values: "Ref -35 dB" is row 2.
    EXPECT_EQ(Stored("sdrplay_ref"), QStringLiteral("2"));
    EXPECT_EQ(Stored("sdrplay_palette"), QStringLiteral("3"));
    EXPECT_EQ(Stored("sdrplay_peaks"), QStringLiteral("0"));
    Find<QCheckBox>("chkPanTrack")->click();
    EXPECT_FALSE(engine->TrackRig());
    EXPECT_EQ(Stored("sdrplay_track"), QStringLiteral("0"));
}

TEST_F(PanControls, AdapterStripHeightsAndFieldRules)
{
    StartController();
    QWidget* card = Find<QWidget>("pnlRigPanadapterCard");
    QWidget* strip = Find<QWidget>("recPanAdapterCfg");
    // Opening the strip adds 36 to the card (140 to 176) and closing takes the same 36 away again.
    card->resize(card->width(), 140);
    Click("btnPanCfg");
    EXPECT_FALSE(strip->isHidden());
    EXPECT_EQ(card->height(), 176);
    Click("btnPanCfg");
    EXPECT_TRUE(strip->isHidden());
    EXPECT_EQ(card->height(), 140);
    Click("btnPanCfg");
    // Resized while the strip is open: closing would give 150 - 36 = 114, so the lower limit of
    // 124 applies.
    card->resize(card->width(), 150);
    Click("btnPanCfg");
    EXPECT_EQ(card->height(), 124);
    // Left open for the rest of the test, which types into the strip's fields.
    Click("btnPanCfg");

    // The dongle is selected: bias-T and ppm are its own.
    EXPECT_TRUE(Find<QCheckBox>("chkPanBiasTee")->isEnabled());
    QLineEdit* mhz = Find<QLineEdit>("edtPanFreqMHz");
    // A converter with a known offset fills the frequency field itself and locks it; the next mode
    // unlocks it for typing.
    Choose("cmbPanFreqMode", QStringLiteral("Ham It Up (+125 MHz)"));
    EXPECT_EQ(mhz->text(), QStringLiteral("125.000000"));
    EXPECT_FALSE(mhz->isEnabled());

    Choose("cmbPanFreqMode", QStringLiteral("Fixed Rig IF Tap"));
    EXPECT_EQ(Find<QLabel>("lblPanFreqVal")->text(), QStringLiteral("IF Tap MHz:"));
    // A decimal comma is accepted: 9,5 MHz becomes 9500000 Hz. Index 0 is the dongle.
    Enter("edtPanFreqMHz", QStringLiteral("9,5"));
    EXPECT_EQ(Engine().GetDeviceAdapterConfig(0).FixedIfFreqHz, 9500000);
    // Too low for an IF tap, so the entry is dropped and the previous 9.5 MHz stays; it is not
    // clamped.
    Enter("edtPanFreqMHz", QStringLiteral("0.05"));
    EXPECT_EQ(Engine().GetDeviceAdapterConfig(0).FixedIfFreqHz, 9500000);
    // Unlike the tap frequency, an excessive ppm value is clamped, here to 500.
    Enter("edtPanPpm", QStringLiteral("9999"));
    EXPECT_EQ(Engine().GetDeviceAdapterConfig(0).PpmCorrection, 500);
    Choose("cmbPanFreqMode", QStringLiteral("Custom Offset (MHz)"));
    // Unreadable text counts as a zero offset in this mode.
    Enter("edtPanFreqMHz", QStringLiteral("junk"));
    EXPECT_EQ(Engine().GetDeviceAdapterConfig(0).CustomOffsetHz, 0);
    // Offsets may be negative and are limited to 30000 MHz either way is not needed here: this one
    // stops at -30000 MHz, or -30000000000 Hz, which does not fit in 32 bits.
    Enter("edtPanFreqMHz", QStringLiteral("-99999999"));
    EXPECT_EQ(Engine().GetDeviceAdapterConfig(0).CustomOffsetHz, -30000000000LL);
    // Adapter settings are kept per receiver, keyed by its device id.
    EXPECT_TRUE(Stored("sdr_adapter_configs_json").contains(QStringLiteral("\"RTL:00000001\"")));
}

TEST_F(PanControls, NetworkEndpointRescansAndABadOneFailsTheStart)
{
    StartController();
    Choose("cmbPanDevice", QStringLiteral("rtl_tcp 127.0.0.1:1234"));
    Click("btnPanCfg");
    // Committing the endpoint triggers a rescan. The label changes with it while the id stays the
    // same, so the entry remains selected.
    Enter("edtPanNetHost", QStringLiteral("10.0.0.5:1234"));
    EXPECT_EQ(Combo("cmbPanDevice")->currentText(), QStringLiteral("rtl_tcp 10.0.0.5:1234"));

    // The bad endpoint is stored as typed. Port 70000 exceeds the 16-bit maximum of 65535, so
    // parsing fails only when the driver is opened.
    Enter("edtPanNetHost", QStringLiteral("host:70000"));
    EXPECT_EQ(Engine().GetDeviceAdapterConfig(2).NetworkEndpoint, QStringLiteral("host:70000"));
    Click("btnPanStart");
    EXPECT_FALSE(Engine().IsRunning());
    EXPECT_EQ(Status(), QStringLiteral("Invalid rtl_tcp Host:Port in SDR Config."));
    EXPECT_EQ(Button("btnPanStart")->text(), QStringLiteral("Start SDR"));
}

TEST_F(PanControls, ExpandAndCompactKeepTheHeight)
{
    StartController();
    QWidget* card = Find<QWidget>("pnlRigPanadapterCard");
    card->resize(card->width(), 300);
    Click("btnPanExpand");
    EXPECT_TRUE(Pan().IsPanExpanded());
    // The compact height is captured at the moment of expanding, so that Compact can bring it
    // back.
    EXPECT_EQ(Pan().SavedPanHeight(), 300);
    EXPECT_TRUE(Find<QWidget>("pnlRigMetersCard")->isHidden());
    EXPECT_TRUE(Find<QWidget>("lytRigBottomDeck")->isHidden());
    EXPECT_EQ(Button("btnPanExpand")->text(), QStringLiteral("Compact"));
    EXPECT_EQ(Stored("sdrplay_expanded"), QStringLiteral("1"));
    // Expanded again (a settings load, a layout pass): the compact height stays.
    card->resize(card->width(), 700);
    // Already expanded, so the current 700 must not replace the remembered 300.
    Pan().SetPanExpanded(true);
    EXPECT_EQ(Pan().SavedPanHeight(), 300);
    Click("btnPanExpand");
    EXPECT_EQ(card->height(), 300);
    EXPECT_FALSE(Find<QWidget>("splitterRigPan")->isHidden());
    EXPECT_EQ(Button("btnPanExpand")->text(), QStringLiteral("Expand"));

    // A remembered height below the minimum ends up as 130 on the card.
    Pan().SetSavedPanHeight(100);
    Pan().SetPanExpanded(false);
    EXPECT_EQ(card->height(), 130);
}

TEST_F(PanControls, SettingsRoundTripAndOldKeysOnlyAsDefaults)
{
    // Only the old keys name a device, so they serve as the default. The empty track value must
    // count as unset and leave tracking on, and span 9 is beyond the last row.
    Settings->SaveSettingsBatch({{QStringLiteral("sdrplay_rig_dev_serial"), QStringLiteral("SIM://RF-BAND")},
                                 {QStringLiteral("sdrplay_rig_dev_name"), QStringLiteral("Old Sim")},
                                 {QStringLiteral("sdrplay_peaks"), QStringLiteral("0")},
                                 {QStringLiteral("sdrplay_track"), QString()},
                                 {QStringLiteral("sdrplay_span"), QStringLiteral("9")}});
    StartController();
    EXPECT_EQ(Combo("cmbPanDevice")->currentText(), QStringLiteral("RF Band Simulator (Demo)"));
    EXPECT_FALSE(Find<QCheckBox>("chkPanPeaks")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chkPanTrack")->isChecked());
    EXPECT_EQ(Combo("cmbPanSpan")->currentIndex(), 6);
    Choose("cmbPanGain", QStringLiteral("Local Atten"));
    Pan().SetPanSensitivity(77, true);
    Choose("cmbPanDevice", QStringLiteral("Test Dongle"));
    // Destroying the controller first makes the checks below see what a later session would find.
    Controller.reset();

    // Every key must be present, including those this test never touched, such as the antenna and
    // the palette.
    const char* keys[] = {"sdrplay_dev_serial", "sdrplay_dev_name", "sdrplay_dev_hw",   "sdrplay_span",
                          "sdrplay_ant",        "sdrplay_gain",     "sdrplay_ref",      "sdrplay_palette",
                          "sdrplay_sens",       "sdrplay_track",    "sdrplay_peaks",    "sdrplay_expanded",
                          "sdrplay_saved_h",    "sdr_adapter_configs_json"};
    for (const char* k : keys)
        EXPECT_FALSE(Stored(k).isEmpty()) << k;
    EXPECT_EQ(Stored("sdrplay_dev_serial"), QStringLiteral("RTL:00000001"));
    EXPECT_EQ(Stored("sdrplay_dev_hw"), QStringLiteral("1"));
    // The old keys are never written.
    EXPECT_EQ(Stored("sdrplay_rig_dev_serial"), QStringLiteral("SIM://RF-BAND"));
    EXPECT_EQ(Stored("sdrplay_rig_dev_name"), QStringLiteral("Old Sim"));
    // The clamped span is written back, so the invalid 9 does not survive the session.
    EXPECT_EQ(Stored("sdrplay_span"), QStringLiteral("6"));
    EXPECT_EQ(Stored("sdrplay_saved_h"), QStringLiteral("224.0"));

    // A second session on the same settings. The old keys still name the simulator, but the new
    // ones win and the dongle is selected.
    StartController();
    EXPECT_EQ(Combo("cmbPanGain")->currentIndex(), 4);
    EXPECT_EQ(Pan().PanSensitivityPct(), 77);
    EXPECT_EQ(Combo("cmbPanDevice")->currentText(), QStringLiteral("Test Dongle"));
}

TEST_F(PanControls, StoredValuesOutOfRangeAreClampedOnLoad)
{
    // One row below every range, one above and one unreadable. Numbers are clamped to the nearest
    // limit, while junk falls back to the default: sensitivity 5 gives 10, 250 gives 100, junk
    // gives 60.
    const struct
    {
        const char* Span;
        const char* Ant;
        const char* Gain;
        const char* Ref;
        const char* Palette;
        const char* Sens;
        const char* Height;
        // A WantAnt of -1 stands for the last port, since the number of ports comes from the
        // receiver's capabilities.
        int WantSpan, WantAnt, WantGain, WantRef, WantPalette, WantSens;
        double WantHeight;
    } rows[] = {
        {"-4", "-2", "-1", "-9", "-3", "5", "50", 0, 0, 0, 0, 0, 10, 130},
        {"9", "99", "7", "12", "40", "250", "5000", 6, -1, 4, 4, 6, 100, 620},
        {"junk", "junk", "junk", "junk", "junk", "junk", "junk", 0, 0, 0, 0, 0, 60, 224},
    };
    for (const auto& r : rows) {
        // Saved before the controller starts, because the values are read and clamped during its
        // start.
        Settings->SaveSettingsBatch({{QStringLiteral("sdrplay_span"), QString::fromLatin1(r.Span)},
                                     {QStringLiteral("sdrplay_ant"), QString::fromLatin1(r.Ant)},
                                     {QStringLiteral("sdrplay_gain"), QString::fromLatin1(r.Gain)},
                                     {QStringLiteral("sdrplay_ref"), QString::fromLatin1(r.Ref)},
                                     {QStringLiteral("sdrplay_palette"), QString::fromLatin1(r.Palette)},
                                     {QStringLiteral("sdrplay_sens"), QString::fromLatin1(r.Sens)},
                                     {QStringLiteral("sdrplay_saved_h"), QString::fromLatin1(r.Height)}});
        StartController();
        EXPECT_EQ(Combo("cmbPanSpan")->currentIndex(), r.WantSpan) << r.Span;
        // The port index: at least 0, then the last of the receiver's own ports.
        EXPECT_EQ(Combo("cmbPanAnt")->currentIndex(), r.WantAnt < 0 ? Combo("cmbPanAnt")->count() - 1 : r.WantAnt)
            << r.Ant;
        EXPECT_EQ(Combo("cmbPanGain")->currentIndex(), r.WantGain) << r.Gain;
        EXPECT_EQ(Combo("cmbPanRef")->currentIndex(), r.WantRef) << r.Ref;
        EXPECT_EQ(int(Pan().PanColorScheme()), r.WantPalette) << r.Palette;
        EXPECT_EQ(Pan().PanSensitivityPct(), r.WantSens) << r.Sens;
        EXPECT_EQ(Pan().SavedPanHeight(), r.WantHeight) << r.Height;
        EXPECT_EQ(Engine().SpanPreset(), r.WantSpan) << r.Span;
        // Ends this session so that the next row is loaded by a fresh controller.
        Controller.reset();
    }
}

TEST(PanDeviceSearch, SerialThenNameAnyCaseNeverTheSimulator)
{
    const auto entry = [](const char* ASerial, const char* AName, bool ASim) {
        Model::Sdr::TSdrDeviceEntry e;
        e.SerialNo = QString::fromLatin1(ASerial);
        e.DisplayName = QString::fromLatin1(AName);
        e.IsSimulator = ASim;
        return e;
    };
    // The simulator comes first and shares its name with two entries that have no serial, so a
    // search that failed to skip it would return 0 instead of 1.
    const std::vector<Model::Sdr::TSdrDeviceEntry> devices = {
        entry("SIM://RF-BAND", "Twin", true), entry("", "Twin", false), entry("", "Twin", false),
        entry("ABC123", "Dongle", false)};
    // Serial and name are trimmed and compared without case. A serial match beats a name match
    // ("ABC123" with "Twin" gives 3), and of two equal names the first wins. Empty search text
    // matches nothing, not even the entries with an empty serial, and the simulator's exact serial
    // still gives -1.
    const struct
    {
        const char* Serial;
        const char* Name;
        int Want;
    } cases[] = {
        {" abc123 ", "", 3}, {"ABC123", "Twin", 3}, {"gone", " twin ", 1}, {"", "TWIN", 1},
        {"SIM://RF-BAND", "", -1}, {"", "", -1}, {"gone", "", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(View::RigControl::TRigTabPanadapter::FindSdrDeviceIndex(devices, QString::fromLatin1(c.Serial),
                                                                          QString::fromLatin1(c.Name)),
                  c.Want)
            << c.Serial << "/" << c.Name;
}
