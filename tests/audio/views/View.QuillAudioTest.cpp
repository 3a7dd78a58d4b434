// The audio bridge window driven by its controls' names, with the bridge on the fake
// sound system (and its demo input) and the settings store on a scratch data folder.
#include "Model.QuillAudio.h"
#include "Service.QuillAudioBridge.h"
#include "Storage.BandActivity.h"
#include "Support.FakeAudio.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"
#include "View.QuillAudio.h"

#include <QCheckBox>
#include <QImage>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace Model::QuillAudio;
using Service::QuillAudioBridge::TQuillAudioBridgeService;
using View::QuillAudio::TQuillAudioForm;

namespace {

const QString kCodec = QStringLiteral("USB Audio CODEC (hw:2,0)");
using Support::kHeadset;

// Fixture for the window tests. The form and the bridge work on raw pointers handed out by Create,
// so the order in which members are built and released matters. Tests act through the named
// widgets, then compare three separate views of the result: what the widgets show, what the bridge
// holds, and what the settings store holds.
class QuillAudioWindow : public ::testing::Test
{
public:
    // Builds only what Create needs: the fake devices, the audio system over them, and the store.
    // The form and bridge stay null until a test calls Create, which lets a test swap the devices
    // or the audio system first.
    void SetUp() override
    {
        World = Support::TFakeAudioWorld::Create();
        std::vector<Support::TFakeAudioDevice> d(2);
        d[0].Name = kHeadset;
        d[1].Name = kCodec;
        World->SetDevices(d, 0, 0);
        World->SetRealtime(true);
        Audio = std::make_unique<Platform::Audio::TAudioSystem>(World->MakeBackend());
        Settings = std::make_unique<Storage::TBandActivityStorage>(QString());
    }
    // The form goes first because it was given the bridge's raw pointer, and the bridge goes
    // before Audio, whose raw pointer it holds in turn. Realtime delivery is switched off only
    // once neither of them is left to use it.
    void TearDown() override
    {
        Form.reset();
        Bridge.reset();
        World->SetRealtime(false);
    }
    // Stored values are written before the form is attached, so the form finds them as if left by
    // an earlier run. With AWithBridge false, Bridge stays null and the form is attached without
    // one. A test that calls this again must reset Form and then Bridge first: the assignment to
    // Bridge below would otherwise destroy the old bridge while the old form still points to it.
    void Create(const QList<std::pair<QString, QString>>& AStored = {}, bool AWithBridge = true)
    {
        if (!AStored.isEmpty())
            Settings->SaveSettingsBatch(AStored);
        if (AWithBridge)
        {
            Bridge = std::make_unique<TQuillAudioBridgeService>(Audio.get());
            Bridge->SetOnSetRigPtt([this](bool ATx, bool) { PttCalls.push_back(ATx); });
        }
        Form = std::make_unique<TQuillAudioForm>();
        // Hooked up before the dependencies are attached, so events raised during attachment are
        // counted too. Tests therefore compare against a snapshot of StateChanges and not against
        // zero.
        Form->OnBridgeStateChanged = [this] { ++StateChanges; };
        Form->AttachDependencies(Bridge.get(), Settings.get());
    }
    // Returns null when no child has that name and type. Most callers dereference the result
    // directly, so renaming a control in the form crashes these tests instead of failing an
    // expectation.
    template <class T> T* Find(const char* AName) const { return Form->findChild<T*>(QString::fromLatin1(AName)); }
    void Click(const char* AName) { QTest::mouseClick(Find<QPushButton>(AName), Qt::LeftButton); }
    // Picks an entry by its text, so tests don't depend on the order of the list. The ASSERT
    // leaves only this helper, not the calling test, which carries on with the old selection.
    // Choosing the entry that is already current emits no index change in Qt, so nothing is
    // applied in that case.
    void Select(const char* ACombo, const QString& AText)
    {
        QComboBox* c = Find<QComboBox>(ACombo);
        const int i = c->findText(AText);
        ASSERT_GE(i, 0) << AText.toStdString();
        c->setCurrentIndex(i);
    }
    // Parses the record afresh from the store on each call, so it shows what was really saved and
    // not what the form or bridge holds in memory.
    TQuillAudioSettings StoredSettings() const
    {
        TQuillAudioSettings s;
        s.LoadFromJsonString(Settings->LoadSetting(QStringLiteral("quill_audio_settings")));
        return s;
    }
    QString Status() const { return Find<QLabel>("lblQabFooterStatus")->text(); }

    // Declared first so that it is destroyed last: members go in reverse order, and the store in
    // Settings must be closed before its scratch folder disappears.
    Support::TTempDataDir Data;
    std::shared_ptr<Support::TFakeAudioWorld> World;
    std::unique_ptr<Platform::Audio::TAudioSystem> Audio;
    std::unique_ptr<Storage::TBandActivityStorage> Settings;
    std::unique_ptr<TQuillAudioBridgeService> Bridge;
    std::unique_ptr<TQuillAudioForm> Form;
    // The on/off argument of each rig PTT request, in order; the callback's second argument is not
    // recorded.
    std::vector<bool> PttCalls;
    int StateChanges = 0;
};

} // namespace

TEST_F(QuillAudioWindow, AFirstStartShowsTheDefaultsWithTheCodecGuess)
{
    Create();
    Form->OpenWindow();
    EXPECT_EQ(Form->size(), QSize(1060, 680));
    EXPECT_EQ(Find<QComboBox>("cmbQabMode")->currentText(), QStringLiteral("RX Only (Speaker + EQ)"));
    EXPECT_EQ(Find<QComboBox>("cmbQabRxIn")->currentText(), kCodec);
    EXPECT_EQ(Find<QComboBox>("cmbQabTxOut")->currentText(), kCodec);
    EXPECT_EQ(Find<QComboBox>("cmbQabSpkOut")->currentText(), QStringLiteral("Default System Output"));
    EXPECT_EQ(Find<QComboBox>("cmbQabMicIn")->currentText(), QStringLiteral("Default System Input"));
    EXPECT_EQ(Find<QComboBox>("cmbQabRxIn")->itemText(1), QStringLiteral("HF SSB Band Noise Sim (Demo)"));
    EXPECT_EQ(Find<QComboBox>("cmbQabComPort")->currentText(), QStringLiteral("(Shared CAT)"));
    EXPECT_EQ(Find<QComboBox>("cmbQabComPort")->count(), 1); // no port numbers guessed into paths
    EXPECT_EQ(Find<QComboBox>("cmbQabPreset")->currentText(), QStringLiteral("SSB Hiss & Rumble Cut"));
    // In RX-only mode the whole transmit side is locked: microphone, radio TX output, PTT method,
    // port and the PTT button.
    for (const char* name : {"cmbQabMicIn", "cmbQabTxOut", "cmbQabPttMethod", "cmbQabComPort"})
        EXPECT_FALSE(Find<QComboBox>(name)->isEnabled()) << name;
    EXPECT_FALSE(Find<QPushButton>("btnQabPtt")->isEnabled());
    EXPECT_EQ(Find<QLabel>("lblQabStatePill")->text(), QStringLiteral("AUDIO BRIDGE OFF"));

    // Full transceive enables them; the port only for the two serial methods.
    Select("cmbQabMode", QStringLiteral("Full Transceive (PC Mic + Spk)"));
    EXPECT_TRUE(Find<QComboBox>("cmbQabPttMethod")->isEnabled());
    EXPECT_FALSE(Find<QComboBox>("cmbQabComPort")->isEnabled());
    Select("cmbQabPttMethod", QStringLiteral("Serial COM RTS"));
    EXPECT_TRUE(Find<QComboBox>("cmbQabComPort")->isEnabled());
    // The selection reaches the store at once, with no save button and no need to close the
    // window.
    EXPECT_EQ(StoredSettings().PttMethod, qapttSerialRts);
}

TEST_F(QuillAudioWindow, StoredWindowSizesApplyOnlyFromTheMinimum)
{
    struct TCase
    {
        const char *W, *H;
        // The smallest accepted size is 920 x 610, and both sides must pass together. With 919 x
        // 700 the height is fine, but the width is one short, so both are dropped for 1060 x 680.
        // Text that is not a number has the same effect.
        QSize Want;
    } cases[] = {{"919", "700", QSize(1060, 680)},
                 {"1000", "609", QSize(1060, 680)},
                 {"920", "610", QSize(920, 610)},
                 {"abc", "700", QSize(1060, 680)}};
    for (const TCase& c : cases)
    {
        // Releases the previous round's window before its bridge, as Create requires when called
        // repeatedly.
        Form.reset();
        Bridge.reset();
        Create({{QStringLiteral("qab_win_w"), QString::fromLatin1(c.W)},
                {QStringLiteral("qab_win_h"), QString::fromLatin1(c.H)}});
        EXPECT_EQ(Form->size(), c.Want) << c.W << "x" << c.H;
    }
}

TEST_F(QuillAudioWindow, DemoSpectraArriveAndAFaderDragMovesTheCurveAndIsStored)
{
    Create();
    Form->OpenWindow();
    // The demo input is the signal source here, so the spectrum doesn't depend on what a fake
    // device delivers.
    Select("cmbQabRxIn", QStringLiteral("HF SSB Band Noise Sim (Demo)"));
    auto* scope = Find<QWidget>("pnlQabScopeCard");
    // Renders just one part of the scope card. toAlignedRect rounds outwards to whole pixels, so
    // two grabs of the same rectangle have equal size and can be compared as images.
    const auto plot = [&](const QRectF& ARect) { return scope->grab(ARect.toAlignedRect()).toImage(); };
    Click("btnQabStartStop");
    // Taken right after the click, before the test pumps events, so it serves as the picture
    // without spectra that the wait below compares against.
    const QImage idleSpectrum = plot(Form->ScopeRtaRect());
    ASSERT_TRUE(Bridge->IsRunning()) << Status().toStdString();
    EXPECT_EQ(Find<QPushButton>("btnQabStartStop")->text(), QStringLiteral("Stop Audio Bridge"));
    EXPECT_EQ(Find<QLabel>("lblQabStatePill")->text(), QStringLiteral("RX EQ LIVE"));
    EXPECT_TRUE(Status().startsWith(QStringLiteral("RX LIVE | ")));
    // The demo's spectra reach the scope.
    ASSERT_TRUE(Support::PumpUntil([&] { return plot(Form->ScopeRtaRect()) != idleSpectrum; }));

    // Drag the 1.2 kHz fader from the middle to the top: +12 dB at the band.
    auto* fader = Find<QWidget>("pnlQabBand4");
    ASSERT_TRUE(fader);
    // The response before the drag is kept because the starting preset already shapes the curve;
    // the later check measures the rise from here.
    const float before = Bridge->EvaluateCompositeEqResponseDb(1200);
    const QImage curveBefore = plot(Form->ScopeCurveRect());
    const int cx = fader->width() / 2 + 5;
    QTest::mousePress(fader, Qt::LeftButton, {}, QPoint(cx, fader->height() / 2));
    // Built by hand to make the state explicit: a move has no button as its cause, but the left
    // button is listed as held, which is what marks it as a drag. Height 45 on the fader is where
    // the band reaches +12 dB.
    QMouseEvent move(QEvent::MouseMove, QPointF(cx, 45), fader->mapToGlobal(QPointF(cx, 45)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fader, &move);
    // The bridge follows during the drag, so the operator hears the change before letting go.
    EXPECT_NEAR(Bridge->GetSettings().RxEqBandsDb[4], 12.0f, 1e-6);
    // Nothing is stored until the release.
    EXPECT_NE(StoredSettings().RxEqBandsDb[4], 12.0f);
    QTest::mouseRelease(fader, Qt::LeftButton, {}, QPoint(cx, 45));
    EXPECT_GT(Bridge->EvaluateCompositeEqResponseDb(1200), before + 8);
    EXPECT_NE(plot(Form->ScopeCurveRect()), curveBefore);
    EXPECT_EQ(StoredSettings().RxEqBandsDb[4], 12.0f);
    // Moving a fader leaves the chosen preset: both the stored record and the combo box switch to
    // the custom curve.
    EXPECT_EQ(StoredSettings().ActivePreset, qaepCustom);
    EXPECT_EQ(Find<QComboBox>("cmbQabPreset")->currentText(), QStringLiteral("Custom User Curve"));

    // A right click resets the band; the stored record follows.
    QTest::mouseClick(fader, Qt::RightButton, {}, QPoint(cx, 60));
    EXPECT_EQ(StoredSettings().RxEqBandsDb[4], 0.0f);

    Click("btnQabStartStop");
    EXPECT_FALSE(Bridge->IsRunning());
    EXPECT_EQ(Status(), QStringLiteral("Audio Bridge stopped."));
}

TEST_F(QuillAudioWindow, RoutingChangesRestartARunningBridgePttChangesDoNot)
{
    Create();
    Form->OpenWindow();
    Select("cmbQabMode", QStringLiteral("Full Transceive (PC Mic + Spk)"));
    Select("cmbQabRxIn", QStringLiteral("HF SSB Band Noise Sim (Demo)"));
    Select("cmbQabSpkOut", kHeadset);
    Select("cmbQabTxOut", kCodec);
    QString error;
    // The bridge is stopped at this point, so the toggle starts it; a refusal would come back as
    // text in error.
    ASSERT_TRUE(Form->ToggleBridgeQuick(error)) << error.toStdString();
    // Four routes but three streams: the demo input is not a device of the fake world, which
    // leaves microphone, speaker and radio TX output.
    ASSERT_TRUE(Support::PumpUntil([&] { return World->OpenStreamCount() == 3; }));
    // Each apply raises the state event once; a restart adds the bridge's stopped and
    // running reports (made on this thread, so delivered at once).
    int changes = StateChanges;
    Select("cmbQabPttMethod", QStringLiteral("Audio VOX"));
    // One event means the method was applied in place; a stop and start would have made it three.
    EXPECT_EQ(StateChanges, changes + 1);
    EXPECT_TRUE(Bridge->IsRunning());
    EXPECT_EQ(Bridge->GetSettings().PttMethod, qapttVox);

    changes = StateChanges;
    Select("cmbQabMicIn", kCodec);
    // One event for the apply plus two for the stopped and running reports gives three, the sign
    // of a restart. The codec now serves as both microphone and radio TX output, which the bridge
    // accepts.
    EXPECT_EQ(StateChanges, changes + 3);
    EXPECT_TRUE(Bridge->IsRunning());
    EXPECT_EQ(Bridge->GetSettings().PcMicInDevice, kCodec);
    // Waits for the restarted bridge to have its streams open again, so the refused change below
    // starts from a fully running bridge.
    ASSERT_TRUE(Support::PumpUntil([&] { return World->OpenStreamCount() == 3; }));

    // A restart that the bridge refuses shows its reason alone and leaves it stopped.
    Select("cmbQabSpkOut", kCodec); // speaker and radio TX out on one device
    // The bridge does not fall back to the previous routing when the new one is refused.
    EXPECT_FALSE(Bridge->IsRunning());
    EXPECT_TRUE(Status().startsWith(QStringLiteral("Loopback hazard: PC Speaker Out and Radio TX Out")));
}

TEST_F(QuillAudioWindow, SpaceKeysEscAbortsThenClosesAndModifiersLeaveSpaceAlone)
{
    Create();
    Form->OpenWindow();
    Select("cmbQabMode", QStringLiteral("Full Transceive (PC Mic + Spk)"));
    Select("cmbQabRxIn", QStringLiteral("HF SSB Band Noise Sim (Demo)"));
    Select("cmbQabSpkOut", kHeadset);
    Select("cmbQabTxOut", kCodec);
    Click("btnQabStartStop");
    ASSERT_TRUE(Bridge->IsRunning()) << Status().toStdString();

    // The keys go to a combo box on purpose. Qt normally opens its list on Space, so the window
    // has to take the key before the control does.
    QWidget* focus = Find<QComboBox>("cmbQabPreset");
    // Space with a modifier must not key the transmitter; the empty call list after the loop
    // covers all three.
    for (Qt::KeyboardModifier m : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
        QTest::keyClick(focus, Qt::Key_Space, m);
    EXPECT_TRUE(PttCalls.empty());
    QTest::keyClick(focus, Qt::Key_Space);
    EXPECT_TRUE(Bridge->IsTransmitting());
    EXPECT_EQ(Find<QLabel>("lblQabStatePill")->text(), QStringLiteral("ON AIR TX (PC MIC)"));
    EXPECT_EQ(Find<QPushButton>("btnQabPtt")->text(), QStringLiteral("ON AIR - DROP PTT"));
    EXPECT_TRUE(Find<QPushButton>("btnQabAbortTx")->isEnabled());

    // Esc has two meanings, chosen by whether the bridge is transmitting. The first press only
    // drops PTT and keeps the window open; the second finds nothing on air and closes it.
    QTest::keyClick(Form.get(), Qt::Key_Escape);
    EXPECT_FALSE(Bridge->IsTransmitting());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Bridge->GetTelemetry().StatusText, QStringLiteral("Emergency Esc TX abort - PTT dropped"));
    QTest::keyClick(Form.get(), Qt::Key_Escape);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_TRUE(Bridge->IsRunning()); // closing the window leaves the bridge running
    // Exactly one keying and one release reached the rig: neither the modified Space keys nor the
    // second Esc added a call.
    EXPECT_EQ(PttCalls, (std::vector<bool>{true, false}));
}

TEST_F(QuillAudioWindow, PresetsFlatAndSaveCustomWithAndWithoutABridge)
{
    Create();
    // "Custom User Curve" before any curve was saved: the SSB curve under that name.
    Select("cmbQabPreset", QStringLiteral("Custom User Curve"));
    EXPECT_EQ(Bridge->GetSettings().RxEqBandsDb, TQuillAudioEqPreset::BuiltIn(qaepSsbNoiseCut).BandsDb);
    Click("btnQabFlat");
    EXPECT_EQ(Bridge->GetSettings().RxEqBandsDb, TQuillAudioEqArray{});
    EXPECT_EQ(Find<QComboBox>("cmbQabPreset")->currentText(), QStringLiteral("Flat (0 dB Reference)"));
    EXPECT_EQ(StoredSettings().ActivePreset, qaepFlat);

    Form.reset();
    Bridge.reset();
    // Read after the form and bridge are gone, so anything they wrote while closing is already
    // part of the snapshot compared at the end.
    const QString storedRecord = Settings->LoadSetting(QStringLiteral("quill_audio_settings"));
    Create({}, false);
    QString error;
    EXPECT_FALSE(Form->ToggleBridgeQuick(error));
    EXPECT_EQ(error, QStringLiteral("Audio Bridge service is not initialized."));
    // Changes one setting that can be recognised in the saved preset. With no bridge to hold it,
    // the value has to come from the window itself.
    Find<QCheckBox>("chkQabAnf")->setChecked(true);
    Click("btnQabSavePreset");
    EXPECT_EQ(Find<QComboBox>("cmbQabPreset")->currentText(), QStringLiteral("Custom User Curve"));
    EXPECT_EQ(Status(), QStringLiteral("Saved current 8-band EQ, HPF/LPF, DNR, and ANF curve to Custom User Curve."));
    // The custom curve has its own key, apart from the settings record, which is why it can be
    // saved without a bridge.
    const QString stored = Settings->LoadSetting(QStringLiteral("quill_audio_custom_preset"));
    ASSERT_FALSE(stored.isEmpty());
    TQuillAudioEqPreset p;
    p.LoadFromJsonObject(QJsonDocument::fromJson(stored.toUtf8()).object());
    EXPECT_EQ(p.Name, QStringLiteral("Custom User Curve"));
    EXPECT_TRUE(p.AnfEnabled);
    // Without a bridge the settings record is never written.
    EXPECT_EQ(Settings->LoadSetting(QStringLiteral("quill_audio_settings")), storedRecord);
}

TEST_F(QuillAudioWindow, OnlyAChangedStateRaisesTheStateEvent)
{
    Create();
    Form->OpenWindow();
    // Makes the bridge's reports arrive inside the calls that cause them, so the counter can be
    // checked on the next line without pumping events.
    Bridge->SetSynchronousCallbacks(true);
    const int start = StateChanges;
    Bridge->NotifyExternalRigState(false, false); // telemetry with the same state
    EXPECT_EQ(StateChanges, start);
    // The modem notice changes the state even though the bridge was never started, and while it
    // stands a start is refused with the reason in the footer.
    Bridge->NotifyDigitalModemActive(true);
    EXPECT_EQ(StateChanges, start + 1);
    EXPECT_EQ(Find<QLabel>("lblQabStatePill")->text(), QStringLiteral("PAUSED (DIGITAL)"));
    Click("btnQabStartStop");
    EXPECT_EQ(Status(), QStringLiteral("Audio Bridge Error: Stop the active CW / FreeDV / ARQ Digital Modem before "
                                       "starting the Quill Voice Audio Bridge."));
}

// Without a working receive device the bridge does not pretend to run: a device that
// refuses to open, or opens and delivers nothing for a second, stops it, and the
// window says why.
TEST_F(QuillAudioWindow, AReceiveDeviceThatDoesNotOpenOrStaysSilentStopsTheBridgeAndSaysSo)
{
    const QString dead = QStringLiteral("Dead USB Card");
    std::vector<Support::TFakeAudioDevice> d(3);
    d[0].Name = kHeadset;
    d[1].Name = kCodec;
    d[2].Name = dead;
    d[2].RefuseOpen = true;
    World->SetDevices(d, 0, 0);
    // Rebuilt after the device list changes and before Create, because the bridge keeps the
    // pointer it is given there. Replacing it later would leave the bridge with a dangling one.
    Audio = std::make_unique<Platform::Audio::TAudioSystem>(World->MakeBackend());
    Create();
    Form->OpenWindow();
    // Two ways to fail with one message. The dead card refuses to open although data is flowing;
    // the codec opens, but with realtime delivery off nothing arrives.
    const struct
    {
        QString Device;
        bool Delivers;
    } cases[] = {{dead, true}, {kCodec, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Device.toStdString());
        World->SetRealtime(c.Delivers);
        Select("cmbQabRxIn", c.Device);
        Click("btnQabStartStop");
        // The failure is reported after the click, so events must be pumped. Five seconds leaves
        // ample room for the one second of silence that the second case needs.
        ASSERT_TRUE(Support::PumpUntil(
            [&] { return Status() == QStringLiteral("RX Audio Error: Unable to open Radio RX In audio device at 48 kHz."); },
            std::chrono::milliseconds(5000)))
            << Status().toStdString();
        EXPECT_FALSE(Bridge->IsRunning());
        EXPECT_EQ(Bridge->GetTelemetry().State, qabsStopped);
        EXPECT_EQ(Find<QLabel>("lblQabStatePill")->text(), QStringLiteral("AUDIO BRIDGE OFF"));
        EXPECT_EQ(Find<QPushButton>("btnQabStartStop")->text(), QStringLiteral("Start Audio Bridge"));
    }
    // A working device starts it again.
    World->SetRealtime(true);
    Select("cmbQabRxIn", kHeadset);
    Click("btnQabStartStop");
    EXPECT_TRUE(Bridge->IsRunning());
    // The predicate is never true, so this simply pumps events for 1300 ms and its result is
    // ignored. That outlasts the one-second silence limit, so a bridge still running afterwards
    // did receive data.
    Support::PumpUntil([] { return false; }, std::chrono::milliseconds(1300));
    EXPECT_TRUE(Bridge->IsRunning());
    EXPECT_TRUE(Status().startsWith(QStringLiteral("RX LIVE"))) << Status().toStdString();
}
