// Tuning the rig tab by its controls' names, without a radio and against the
// fake transceiver: stepping with the tuning step, snapping and the floors, the
// frequency entry, band buttons with band memory, the band conventions'
// automatic mode with the manual override, the mode locks and their correction
// interval on an injected clock, the VFO buttons and the mode and filter combos.
#include "RigTabTestSupport.h"

#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Format.h"
#include "Model.RigControl.Records.h"

#include <QTest>

#include <algorithm>

using namespace RigTabTest;
using namespace Model::RigControl;
using Model::FreeDvRigLock::fdvRigLockOff;
using Model::FreeDvRigLock::fdvRigLockSsb;
using Support::TFakeCatStyle;
using Support::TFakeTrx;

namespace {

bool ReceivedCommand(const TFakeTrx& AFake, const std::string& ACmd)
{
    const auto cmds = AFake.TextCommands();
    return std::find(cmds.begin(), cmds.end(), ACmd) != cmds.end();
}

} // namespace

class RigTabTuning : public TRigTabFixture
{
public:
    // The tab with the keypad's buttons and title too, on the test's clock: Tick
    // alone, or (with a rig, whose polling needs time to pass) the steady clock
    // moved on by Tick.
    void StartTab(bool ARealTime = false)
    {
        if (ARealTime)
            Tick = 0;
        Controller.reset();
        Page = MakeRigTabPage();
        for (const char* n : {"btnRigSwapAB", "btnRigEqAB", "btnRigRitZero", "btnStepM100k", "btnStepM10k",
                              "btnStepM1k", "btnStepM100", "btnStepP100", "btnStepP1k", "btnStepP10k", "btnStepP100k",
                              "btnRigPreamp", "btnRigAtt", "btnRigAgc", "btnRigNb", "btnRigNr", "btnRigAtu"}) {
            auto* b = new QPushButton(Page.get());
            b->setObjectName(QString::fromLatin1(n));
        }
        auto* title = new QLabel(Page.get());
        title->setObjectName(QStringLiteral("lblRigKeypadTitle"));
        View::RigControl::TRigControlOptions options;
        options.Clock = [this, ARealTime] { return ARealTime ? Service::RigControl::SteadyTickMs() + Tick : Tick; };
        Controller = std::make_unique<TRigControlController>(View::RigControl::FindRigControlControls(Page.get()),
                                                             Settings.get(), Config.get(), std::move(options));
        Controller->BindControlEvents();
        ASSERT_TRUE(Support::PumpUntil([&] { return Combo("cmbRigModel")->count() > 1; }, 20s));
        Idle();
    }
    void SetConventions(bool AOn)
    {
        auto profile = Config->LoadProfile();
        profile.FollowBandConventions = AOn;
        Config->SaveProfile(profile);
    }
    // A VFO state as the rig (or the offline state) would report it.
    void Show(std::int64_t AFreqA, const QString& AModeA, std::int64_t AFreqB = 0, const QString& AModeB = {},
              const QString& AVfo = QStringLiteral("VFOA"), TRigConnectionState AState = rcsDisconnected)
    {
        TRigSnapshot s = Controller->GetCurrentSnapshot();
        s.State = AState;
        s.FreqAHz = AFreqA;
        s.ModeA = AModeA;
        s.FreqBHz = AFreqB;
        s.ModeB = AModeB;
        s.ActiveVfo = AVfo;
        s.PassbandHz = DefaultPassbandHz(AModeA, rfpNormal);
        s.DialLocked = false;
        Controller->ApplySnapshot(s);
    }
    TRigSnapshot Snap() const { return Controller->GetCurrentSnapshot(); }
    QLineEdit* Entry() const { return Find<QLineEdit>("edtRigFreqInput"); }
    QString KeypadTitle() const { return Find<QLabel>("lblRigKeypadTitle")->text(); }
    void Click(const char* AName) { QTest::mouseClick(Button(AName), Qt::LeftButton); }
    void Type(const QString& AText, Qt::Key AKey = Qt::Key_Return)
    {
        Entry()->clear();
        QTest::keyClicks(Entry(), AText);
        QTest::keyClick(Entry(), AKey);
    }
    QString Setting(const char* AKey) { return Settings->LoadSetting(QString::fromLatin1(AKey), QString()); }
    // Connects the tab to the fake (a TS-590SG on a pty) and waits for its frequency.
    void ConnectTo(TFakeTrx& AFake)
    {
        const std::string pty = AFake.StartPty();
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
        const QString shown = FormatFreqMHz(AFake.State().FreqA);
        ASSERT_TRUE(Support::PumpUntil([&] { return Entry()->text() == shown; }, 20s));
    }

    std::uint64_t Tick = 1000;
};

TEST_F(RigTabTuning, StepButtonsUseTheTuningStepAndTheFloorsOffline)
{
    SetConventions(false);
    StartTab();
    struct TCase
    {
        int StepItem; // "Step: Auto", "10 Hz", ... as in the combo
        std::int64_t From;
        const char* Button;
        std::int64_t Expected;
    };
    const TCase cases[] = {
        {5, 14074000, "btnStepP100", 14075000}, // 1 kHz step: +100 tunes one step
        {5, 14074000, "btnStepM100", 14073000},
        // 10 Hz step: +100 stays +100
        {1, 14074000, "btnStepP100", 14074100},
        {6, 14074000, "btnStepP10k", 14084000}, // larger deltas are not put on the grid
        {0, 40000, "btnStepM100k", 30000},      // the stepping floor
        {0, 14074321, "btnStepP1k", 14075321},
    };
    for (const TCase& c : cases) {
        Combo("cmbRigTuneStep")->setCurrentIndex(c.StepItem);
        Show(c.From, QStringLiteral("USB"), 14074000, QStringLiteral("USB"));
        Click(c.Button);
        EXPECT_EQ(Snap().FreqAHz, c.Expected) << c.Button << " step item " << c.StepItem;
        // Offline the result is the service's VFO state and the persisted one.
        EXPECT_EQ(Controller->Service().GetLatestSnapshot().FreqAHz, c.Expected);
        EXPECT_EQ(Setting("rig_last_freq_a").toLongLong(), c.Expected);
        EXPECT_EQ(Entry()->text(), FormatFreqMHz(c.Expected));
    }
    EXPECT_EQ(Setting("corrix_tune_step_hz"), QStringLiteral("0"));

    // No frequency known: stepping A starts from 14.074 MHz.
    Show(0, QStringLiteral("USB"));
    Controller->Tuning().HandleStepFreqA(100);
    EXPECT_EQ(Snap().FreqAHz, 14074100);

    // The step badge's cycling walks the table and saves the choice.
    Combo("cmbRigTuneStep")->setCurrentIndex(9);
    Controller->Tuning().CycleTuneStep(true);
    EXPECT_EQ(Controller->Tuning().GetTuneSnapHz(), 0);
    Controller->Tuning().CycleTuneStep(true);
    EXPECT_EQ(Controller->Tuning().GetTuneStepLabel(), QStringLiteral("10 Hz"));
    EXPECT_EQ(Setting("corrix_tune_step_hz"), QStringLiteral("10"));
    Controller->Tuning().CycleTuneStep(false);
    EXPECT_EQ(Controller->Tuning().GetTuneSnapHz(), 0);
    EXPECT_EQ(Controller->Tuning().GetWheelStepHz(QStringLiteral("FM"), Qt::ShiftModifier), 50000);
}

TEST_F(RigTabTuning, ALockedDialRefusesSteppingWithABannerThatExpires)
{
    StartTab();
    Show(14074000, QStringLiteral("USB"));
    Controller->Service().ToggleDialLock();
    ASSERT_TRUE(Support::PumpUntil([&] { return Snap().DialLocked; }, 20s));
    Click("btnStepP1k");
    EXPECT_EQ(Snap().FreqAHz, 14074000);
    EXPECT_EQ(Controller->Tuning().GetVfoBannerText(), QStringLiteral("DIAL LOCKED \u2022 Click LOCK to tune"));
    Tick += 1599;
    EXPECT_FALSE(Controller->Tuning().GetVfoBannerText().isEmpty());
    Tick += 1;
    EXPECT_TRUE(Controller->Tuning().GetVfoBannerText().isEmpty());
}

TEST_F(RigTabTuning, TheEntryFieldSnapsRaisesToTheFloorAndIgnoresWhatIsNoFrequency)
{
    SetConventions(false);
    StartTab();
    Combo("cmbRigTuneStep")->setCurrentIndex(6); // 2.5 kHz
    Type(QStringLiteral("14.074321"));
    EXPECT_EQ(Snap().FreqAHz, 14075000);
    EXPECT_EQ(Entry()->text(), QStringLiteral("14.07500"));
    Type(QStringLiteral("0.005")); // 5 kHz read as MHz
    EXPECT_EQ(Snap().FreqAHz, 10000);

    Type(QStringLiteral("not a frequency"));
    EXPECT_EQ(Snap().FreqAHz, 10000);
    EXPECT_EQ(Entry()->text(), QStringLiteral("not a frequency"));
    Type(QStringLiteral("7.1"), Qt::Key_Escape);
    EXPECT_EQ(Snap().FreqAHz, 10000);
    EXPECT_EQ(Entry()->text(), FormatFreqMHz(10000));
}

TEST_F(RigTabTuning, BandButtonsRecallTheRememberedStateAndQsyRecallsTheBandsMode)
{
    SetConventions(false);
    StartTab();
    Combo("cmbRigTuneStep")->setCurrentIndex(0);
    Show(14074000, QStringLiteral("USB"), 14074000, QStringLiteral("USB"));

    // 20 m to 40 m with no remembered 40 m state: the band's default mode.
    Type(QStringLiteral("7.074"));
    EXPECT_EQ(Snap().FreqAHz, 7074000);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("LSB"));
    EXPECT_EQ(Snap().PassbandHz, DefaultPassbandHz(QStringLiteral("LSB"), rfpNormal));
    EXPECT_EQ(Combo("cmbRigMode")->currentText(), QStringLiteral("LSB"));
    std::int64_t f = 0;
    QString mode;
    std::int32_t passband = 0;
    ASSERT_TRUE(Settings->TryLoadBandLastState(QStringLiteral("20m"), f, mode, passband));
    EXPECT_EQ(f, 14074000);
    EXPECT_EQ(mode, QStringLiteral("USB"));

    Click("btnBand20m");
    EXPECT_EQ(Snap().FreqAHz, 14074000);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("USB"));
    Click("btnBand40m");
    EXPECT_EQ(Snap().FreqAHz, 7074000);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("LSB"));

    // A memory holding another band's frequency (a moved band plan) is not used.
    Settings->SaveBandLastState(QStringLiteral("17m"), 14100000, QStringLiteral("CW"), 500);
    Click("btnBand17m");
    QString defaultMode;
    EXPECT_EQ(Snap().FreqAHz, BandDefaultFreqAndMode(QStringLiteral("17m"), defaultMode));
    EXPECT_EQ(Snap().ModeA, defaultMode);
    EXPECT_EQ(Controller->Service().GetLatestSnapshot().FreqAHz, Snap().FreqAHz);

    // Tuning the other VFO remembers no band state and takes no lock.
    Click("btnBand20m");
    Controller->ModeLocks().SetMaintainCwMode(true);
    ASSERT_EQ(Snap().ModeA, QStringLiteral("CW"));
    Controller->Tuning().TuneVfoTo(true, 3573000, QString(), false, false);
    EXPECT_EQ(Snap().FreqBHz, 3573000);
    EXPECT_EQ(Snap().ModeB, QStringLiteral("USB"));
    EXPECT_FALSE(Settings->TryLoadBandLastState(QStringLiteral("80m"), f, mode, passband));
    // Under the CW lock a spot's mode still tunes in CW.
    Controller->QsyToSpot(14074.0, QStringLiteral("FT8"));
    EXPECT_EQ(Snap().FreqAHz, 14074000);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CW"));
}

TEST_F(RigTabTuning, ConventionsFollowTheSegmentUntilTheOperatorOverridesWithinIt)
{
    StartTab();
    ASSERT_TRUE(Controller->ModeLocks().FollowBandConventions());
    Show(14074000, QStringLiteral("PKTUSB"));
    Controller->Tuning().TuneVfoTo(false, 14025000, QString(), false, true);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CW"));
    EXPECT_EQ(Controller->ModeLocks().GetAutoModeBadgeText(false), QStringLiteral("AUTO: CW"));
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO A TUNING  |  AUTO: CW"));

    Select(Combo("cmbRigMode"), QStringLiteral("USB"));
    EXPECT_EQ(Snap().ModeA, QStringLiteral("USB"));
    EXPECT_TRUE(Controller->ModeLocks().AutoModeManualOverride());
    EXPECT_EQ(Controller->ModeLocks().GetAutoModeBadgeText(true), QStringLiteral("AUTO OVR"));
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO A TUNING  |  OVERRIDE (USB)"));
    Click("btnStepP1k");
    EXPECT_EQ(Snap().FreqAHz, 14026000);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("USB"));

    Type(QStringLiteral("14.074"));
    EXPECT_EQ(Snap().ModeA, QStringLiteral("PKTUSB"));
    EXPECT_EQ(Snap().PassbandHz, 2800);
    EXPECT_FALSE(Controller->ModeLocks().AutoModeManualOverride());
    EXPECT_EQ(Controller->Service().GetLatestSnapshot().ModeA, QStringLiteral("PKTUSB"));

    // "CWR" under a CW convention is no override.
    Controller->Tuning().TuneVfoTo(false, 14025000, QString(), false, false);
    Select(Combo("cmbRigMode"), QStringLiteral("CWR"));
    EXPECT_FALSE(Controller->ModeLocks().AutoModeManualOverride());

    // The badge turns conventions off and on again, stored in the profile; on
    // again, the segment's mode applies at once.
    Select(Combo("cmbRigMode"), QStringLiteral("USB"));
    Controller->ModeLocks().ToggleAutoMode(); // ends the override first
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CW"));
    Controller->ModeLocks().ToggleAutoMode();
    EXPECT_FALSE(Controller->ModeLocks().FollowBandConventions());
    EXPECT_FALSE(Config->LoadProfile().FollowBandConventions);
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO A TUNING  |  AUTO: OFF"));
    Select(Combo("cmbRigMode"), QStringLiteral("AM"));
    Controller->ModeLocks().ToggleAutoMode();
    EXPECT_TRUE(Config->LoadProfile().FollowBandConventions);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CW"));
}

TEST_F(RigTabTuning, LocksAreExclusiveAndRefuseOtherModesFromTheCombo)
{
    StartTab();
    Show(14074000, QStringLiteral("PKTUSB"));
    Controller->ModeLocks().SetMaintainCwMode(true);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CW"));
    EXPECT_EQ(Controller->Service().GetLatestSnapshot().ModeA, QStringLiteral("CW"));
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO A TUNING  |  CW LOCK (DECODER)"));
    Select(Combo("cmbRigMode"), QStringLiteral("CWR"));
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CWR"));
    Select(Combo("cmbRigMode"), QStringLiteral("LSB"));
    EXPECT_EQ(Combo("cmbRigMode")->currentText(), QStringLiteral("CWR"));
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CWR"));

    // The digital-voice lock ends the CW lock; at 7.177 MHz SSB means LSB.
    Controller->Tuning().TuneVfoTo(false, 7177000, QStringLiteral("USB"), false, false);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CWR"));
    Controller->ModeLocks().SetMaintainFreeDvMode(true, fdvRigLockSsb);
    EXPECT_FALSE(Controller->ModeLocks().MaintainCwMode());
    EXPECT_EQ(Snap().ModeA, QStringLiteral("LSB"));
    EXPECT_EQ(Controller->ModeLocks().GetAutoModeBadgeText(false), QStringLiteral("FDV: LOCK"));
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO A TUNING  |  FDV LOCK (LSB)"));
    // An ARQ lock asking for nothing does not count; the digital-voice one still holds.
    Controller->ModeLocks().SetMaintainArqMode(false, fdvRigLockOff);
    EXPECT_TRUE(Controller->ModeLocks().IsModeLockActive());
    Controller->ModeLocks().SetMaintainFreeDvMode(false, fdvRigLockSsb);
    EXPECT_FALSE(Controller->ModeLocks().IsModeLockActive());
    EXPECT_FALSE(KeypadTitle().contains(QStringLiteral("LOCK"))) << KeypadTitle().toStdString();
}

TEST_F(RigTabTuning, ARigThatKeepsLeavingTheLockIsCorrectedAtMostEveryInterval)
{
    StartTab();
    Show(14025000, QStringLiteral("CW"));
    Controller->ModeLocks().SetMaintainCwMode(true); // already CW: nothing to correct yet
    int corrections = 0;
    // The rig reports USB every 100 ms for two seconds.
    for (int i = 0; i < 20; ++i) {
        Tick += 100;
        Show(14025000, QStringLiteral("USB"), 0, {}, QStringLiteral("VFOA"), rcsConnected);
        if (Snap().ModeA == QStringLiteral("CW"))
            ++corrections;
    }
    EXPECT_EQ(corrections, 3); // at 1100, 2000 and 2900 ms
}

TEST_F(RigTabTuning, VfoButtonsOfflineSelectSwapEqualiseSplitAndClearRit)
{
    SetConventions(false);
    StartTab();
    // A / B with VFO B never set: B at A's frequency and mode.
    Show(14074000, QStringLiteral("USB"), 0, {});
    Click("btnRigSelectVfo");
    EXPECT_TRUE(Snap().IsVfoBActive());
    EXPECT_EQ(Snap().FreqBHz, 14074000);
    EXPECT_EQ(Snap().ModeB, QStringLiteral("USB"));
    EXPECT_EQ(Controller->Service().GetLatestSnapshot().ActiveVfo, QStringLiteral("VFOB"));
    EXPECT_EQ(Setting("rig_last_active_vfo"), QStringLiteral("VFOB"));
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO B TUNING  |  AUTO: OFF"));

    // A<>B with B unset: A keeps its frequency and B gets it too.
    Show(7074000, QStringLiteral("LSB"), 0, {});
    Click("btnRigSwapAB");
    EXPECT_EQ(Snap().FreqAHz, 7074000);
    EXPECT_EQ(Snap().FreqBHz, 7074000);
    Show(7074000, QStringLiteral("LSB"), 14074000, QStringLiteral("USB"));
    Click("btnRigSwapAB");
    EXPECT_EQ(Snap().FreqAHz, 14074000);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("USB"));
    EXPECT_EQ(Snap().FreqBHz, 7074000);
    EXPECT_EQ(Snap().ModeB, QStringLiteral("LSB"));

    // A = B copies the active VFO into the other, also when B is active.
    Show(7074000, QStringLiteral("LSB"), 14074000, QStringLiteral("USB"), QStringLiteral("VFOB"));
    Click("btnRigEqAB");
    EXPECT_EQ(Snap().FreqAHz, 14074000);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("USB"));
    Show(7074000, QStringLiteral("LSB"), 14074000, QStringLiteral("USB"));
    Click("btnRigEqAB");
    EXPECT_EQ(Snap().FreqBHz, 7074000);
    EXPECT_EQ(Snap().ModeB, QStringLiteral("LSB"));

    Click("btnRigSplit");
    EXPECT_TRUE(Snap().SplitEnabled);
    EXPECT_TRUE(Controller->Service().GetLatestSnapshot().SplitEnabled);
    EXPECT_EQ(Setting("rig_last_split"), QStringLiteral("1"));

    TRigSnapshot rit = Snap();
    rit.RitEnabled = true;
    rit.RitOffsetHz = 250;
    Controller->ApplySnapshot(rit);
    Click("btnRigRitZero");
    EXPECT_FALSE(Snap().RitEnabled);
    EXPECT_EQ(Snap().RitOffsetHz, 0);
    // PTT does nothing without a rig; the receiver buttons reach the service anyway.
    Click("btnRigPtt");
    EXPECT_FALSE(Controller->Service().GetLatestSnapshot().IsTransmitting);
    const TRigSnapshot before = Controller->Service().GetLatestSnapshot();
    for (const char* b : {"btnRigNb", "btnRigNr", "btnRigAtu"})
        Click(b);
    const TRigSnapshot after = Controller->Service().GetLatestSnapshot();
    EXPECT_NE(after.NoiseBlanker, before.NoiseBlanker);
    EXPECT_NE(after.NoiseReduction, before.NoiseReduction);
    EXPECT_NE(after.TunerOn, before.TunerOn);

    // The VFO state comes back after a restart of the tab.
    const TRigSnapshot last = Snap();
    StartTab();
    EXPECT_EQ(Snap().FreqAHz, last.FreqAHz);
    EXPECT_EQ(Snap().FreqBHz, last.FreqBHz);
    EXPECT_EQ(Snap().ModeB, last.ModeB);
    EXPECT_TRUE(Snap().SplitEnabled);
    EXPECT_EQ(Snap().ActiveVfo, last.ActiveVfo);
}

TEST_F(RigTabTuning, TheFilterComboShowsAnOddPassbandAsAFourthItemUntilAnotherModeIsChosen)
{
    SetConventions(false);
    StartTab();
    auto* filter = Combo("cmbRigFilter");
    Controller->SyncModeFilterCombos(QStringLiteral("USB"), 2460);
    EXPECT_EQ(filter->count(), 3);
    EXPECT_EQ(filter->currentText(), QStringLiteral("Normal Filter"));
    Controller->SyncModeFilterCombos(QStringLiteral("USB"), 2500);
    ASSERT_EQ(filter->count(), 4);
    EXPECT_EQ(filter->currentText(), QStringLiteral("BW 2500 Hz"));

    TRigSnapshot s = Snap();
    s.ModeA = QStringLiteral("USB");
    s.PassbandHz = 2700;
    Controller->ApplySnapshot(s);
    ASSERT_EQ(filter->currentText(), QStringLiteral("BW 2700 Hz"));
    Select(Combo("cmbRigMode"), QStringLiteral("LSB"));
    Select(Combo("cmbRigMode"), QStringLiteral("USB"));
    // Choosing another mode dropped the odd passband for the new mode's normal one.
    EXPECT_EQ(filter->count(), 3);
    EXPECT_EQ(Snap().PassbandHz, DefaultPassbandHz(QStringLiteral("USB"), rfpNormal));

    Controller->ApplySnapshot(s);
    ASSERT_EQ(filter->currentIndex(), 3);
    Controller->HandleModeOrFilterChanged(); // the same mode again keeps it
    EXPECT_EQ(Snap().PassbandHz, 2700);
    filter->setCurrentIndex(2);
    EXPECT_EQ(filter->count(), 3);
    EXPECT_EQ(Snap().PassbandHz, DefaultPassbandHz(QStringLiteral("USB"), rfpNarrow));

    // The warning policy goes to the profile and out as an event.
    int raised = -1;
    Controller->OnModeWarningPolicyChanged = [&](Model::Config::TModeWarningPolicy P) { raised = int(P); };
    Combo("cmbRigModeWarn")->setCurrentIndex(2);
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(Config->LoadProfile().ModeWarningPolicy, Model::Config::TModeWarningPolicy::mwpDisabled);
}

TEST_F(RigTabTuning, BandModeAndSplitControlsReachTheTransceiver)
{
    TFakeTrx fake(TFakeCatStyle::fcsKenwood);
    fake.Update([](Support::TFakeTrxState& S) {
        S.FreqA = 7074000;
        S.Mode = 1; // LSB
    });
    SetConventions(false);
    Settings->SaveBandLastState(QStringLiteral("20m"), 14200000, QStringLiteral("USB"), 2400);
    StartTab(true);
    ConnectTo(fake);

    Click("btnBand20m");
    EXPECT_EQ(Snap().FreqAHz, 14200000);
    ASSERT_TRUE(Support::PumpUntil([&] { return ReceivedCommand(fake, "BD04;"); }, 20s));
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().FreqA == 14200000; }, 20s));
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().Mode == 2; }, 20s)); // USB

    Select(Combo("cmbRigMode"), QStringLiteral("CW"));
    ASSERT_TRUE(Support::PumpUntil([&] { return ReceivedCommand(fake, "MD3;"); }, 20s));

    Click("btnRigSplit");
    ASSERT_TRUE(Support::PumpUntil([&] { return ReceivedCommand(fake, "FT1;"); }, 20s));
    EXPECT_TRUE(Snap().SplitEnabled);

    Click("btnRigPtt");
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().Ptt && Snap().IsTransmitting; }, 20s));
    Click("btnRigPtt");
    ASSERT_TRUE(Support::PumpUntil([&] { return !fake.State().Ptt; }, 20s));

    Click("btnRigConnect");
    ASSERT_TRUE(Support::PumpUntil([&] { return Snap().State == rcsDisconnected; }, 20s));
}

TEST_F(RigTabTuning, TheRigsOwnDialMovesGetTheSegmentsModeAfterTheQuietWindow)
{
    TFakeTrx fake(TFakeCatStyle::fcsKenwood);
    fake.Update([](Support::TFakeTrxState& S) {
        S.FreqA = 7074000;
        S.Mode = 1; // LSB
    });
    StartTab(true);
    ConnectTo(fake);
    fake.ClearRecords();
    // The operator turns the rig's dial into the CW segment: the tab writes CW.
    fake.Update([](Support::TFakeTrxState& S) { S.FreqA = 7030000; });
    ASSERT_TRUE(Support::PumpUntil([&] { return ReceivedCommand(fake, "MD3;"); }, 20s));
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().Mode == 3 && Snap().ModeA == "CW"; }, 20s));
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO A TUNING  |  AUTO: CW"));

    // After the quiet window the operator picks USB on the rig in place: an
    // override, and the tab writes nothing back.
    Tick += 1400;
    fake.Update([](Support::TFakeTrxState& S) { S.Mode = 2; });
    ASSERT_TRUE(Support::PumpUntil([&] { return Controller->ModeLocks().AutoModeManualOverride(); }, 20s));
    EXPECT_EQ(Snap().ModeA, QStringLiteral("USB"));
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO A TUNING  |  OVERRIDE (USB)"));
    Idle();
    EXPECT_FALSE(ReceivedCommand(fake, "MD2;"));
    EXPECT_EQ(fake.State().Mode, 2);
}

TEST_F(RigTabTuning, AMemoryRecallKeepsToTheLockAndTheRecalledBandIsRemembered)
{
    SetConventions(false);
    StartTab();
    Show(7074000, QStringLiteral("LSB"));
    Controller->ModeLocks().SetMaintainCwMode(true);
    TRigMemoryPreset preset;
    preset.FreqAHz = 14200000;
    preset.ModeA = QStringLiteral("USB");
    preset.FilterPreset = rfpNormal;
    Controller->RecallMemoryPreset(preset);
    EXPECT_EQ(Snap().FreqAHz, 14200000);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CW"));
    EXPECT_EQ(Entry()->text(), QStringLiteral("14.20000"));
    std::int64_t f = 0;
    QString mode;
    std::int32_t passband = 0;
    ASSERT_TRUE(Settings->TryLoadBandLastState(QStringLiteral("40m"), f, mode, passband));
    EXPECT_EQ(mode, QStringLiteral("CW"));
    EXPECT_EQ(Setting("rig_last_freq_a"), QStringLiteral("14200000"));

    // A preset without a frequency is ignored.
    Controller->RecallMemoryPreset(TRigMemoryPreset());
    EXPECT_EQ(Snap().FreqAHz, 14200000);
}

TEST_F(RigTabTuning, BandMemoryAndConventionsDecideTheModeOfARecallOrABandChange)
{
    // (conventions, remembered state of the target band, how the band is reached)
    // -> frequency, mode, passband and the override.
    struct TCase
    {
        bool Conventions;
        std::int64_t StoredFreq; // 0: no memory of 20 m
        const char* StoredMode;
        std::int32_t StoredPassband;
        bool ByButton; // band button, else a QSY typed into the entry
        std::int64_t ExpectedFreq;
        const char* ExpectedMode;
        std::int32_t ExpectedPassband; // 0: the mode's normal passband
        bool ExpectedOverride;
        const char* ExpectedTitle;
    };
    const TCase cases[] = {
        // The remembered mode wins over the convention and marks an override.
        {true, 14200000, "CW", 500, true, 14200000, "CW", 500, true, "VFO A TUNING  |  OVERRIDE (CW)"},
        // No memory: the band's default, then the convention at it.
        {true, 0, "", 0, true, 0, nullptr, 0, false, nullptr},
        // A QSY with conventions off recalls the band's remembered mode and passband
        // (its frequency is the one typed).
        {false, 14200000, "CW", 600, false, 14250000, "CW", 600, false, "VFO A TUNING  |  AUTO: OFF"},
        // A remembered passband of 0 takes the mode's normal one.
        {false, 14200000, "usb", 0, false, 14250000, "USB", 0, false, "VFO A TUNING  |  AUTO: OFF"},
        // With conventions on a QSY takes the segment's mode instead.
        {true, 14200000, "CW", 600, false, 14250000, "USB", 0, false, nullptr},
    };
    for (const TCase& c : cases) {
        SetConventions(c.Conventions);
        StartTab();
        Combo("cmbRigTuneStep")->setCurrentIndex(0);
        Show(7074000, QStringLiteral("LSB"), 7074000, QStringLiteral("LSB"));
        if (c.StoredFreq > 0)
            Settings->SaveBandLastState(QStringLiteral("20m"), c.StoredFreq, QString::fromLatin1(c.StoredMode),
                                        c.StoredPassband);
        else
            Settings->SaveBandLastState(QStringLiteral("20m"), 7000000, QStringLiteral("CW"), 500); // another band's
        if (c.ByButton)
            Click("btnBand20m");
        else
            Type(QStringLiteral("14.25"));

        QString defaultMode;
        const std::int64_t defaultFreq = BandDefaultFreqAndMode(QStringLiteral("20m"), defaultMode);
        const std::int64_t f = c.ExpectedFreq > 0 ? c.ExpectedFreq : defaultFreq;
        const TBandModeConvention conv = GetBandModeConvention(f);
        const QString mode =
            c.ExpectedMode ? QString::fromLatin1(c.ExpectedMode) : (conv.Matched ? conv.RigMode : defaultMode);
        const std::int32_t passband = c.ExpectedPassband > 0 ? c.ExpectedPassband
                                      : c.ExpectedMode       ? DefaultPassbandHz(mode, rfpNormal)
                                      : conv.Matched         ? conv.PassbandHz
                                                             : DefaultPassbandHz(mode, rfpNormal);
        const std::string where = std::string(c.ByButton ? "button" : "QSY") + " conventions " +
                                  (c.Conventions ? "on" : "off") + " memory " + std::to_string(c.StoredFreq);
        EXPECT_EQ(Snap().FreqAHz, f) << where;
        EXPECT_EQ(Snap().ModeA, mode) << where;
        EXPECT_EQ(Snap().PassbandHz, passband) << where;
        EXPECT_EQ(Controller->ModeLocks().AutoModeManualOverride(), c.ExpectedOverride) << where;
        EXPECT_EQ(Combo("cmbRigMode")->currentText(), mode) << where;
        const QString title = c.ExpectedTitle ? QString::fromLatin1(c.ExpectedTitle)
                                              : QStringLiteral("VFO A TUNING  |  AUTO: ") + conv.ShortTag;
        EXPECT_EQ(KeypadTitle(), title) << where;
        // Offline the result is the service's VFO state; the band left is remembered.
        EXPECT_EQ(Controller->Service().GetLatestSnapshot().ModeA, mode) << where;
        std::int64_t f40 = 0;
        QString m40;
        std::int32_t p40 = 0;
        ASSERT_TRUE(Settings->TryLoadBandLastState(QStringLiteral("40m"), f40, m40, p40)) << where;
        EXPECT_EQ(f40, 7074000) << where;
        EXPECT_EQ(m40, QStringLiteral("LSB")) << where;
    }
}

TEST_F(RigTabTuning, TheOtherVfoFollowsTheConventionButNotTheLocks)
{
    StartTab();
    ASSERT_TRUE(Controller->ModeLocks().FollowBandConventions());
    Show(14250000, QStringLiteral("USB"), 14250000, QStringLiteral("USB"));
    Controller->ModeLocks().SetMaintainFreeDvMode(true, fdvRigLockSsb);
    // Stepping B down into the CW segment: B takes CW, A keeps its lock's mode.
    Controller->Tuning().TuneVfoTo(true, 14025000, QString(), false, false);
    EXPECT_EQ(Snap().ModeB, QStringLiteral("CW"));
    EXPECT_EQ(Snap().ModeA, QStringLiteral("USB"));
    EXPECT_EQ(Snap().PassbandHz, DefaultPassbandHz(QStringLiteral("USB"), rfpNormal));
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO A TUNING  |  FDV LOCK (USB)"));
    // A mode asked for the other VFO is taken as it is, lock or not.
    Controller->Tuning().TuneVfoTo(true, 14030000, QStringLiteral("AM"), false, false);
    EXPECT_EQ(Snap().ModeB, QStringLiteral("AM"));
    EXPECT_EQ(Controller->Service().GetLatestSnapshot().ModeB, QStringLiteral("AM"));
}

TEST_F(RigTabTuning, ALockSwitchedOffByAnotherCorrectsAtOnceWhenItComesBack)
{
    StartTab();
    Show(14025000, QStringLiteral("USB"), 0, {}, QStringLiteral("VFOA"), rcsConnected);
    Controller->ModeLocks().SetMaintainCwMode(true);
    ASSERT_EQ(Snap().ModeA, QStringLiteral("CW"));
    // An ARQ tab switches the CW lock off (asking for no lock of its own), and the
    // CW modem starts again straight away while the rig is still in CW.
    Tick += 100;
    Controller->ModeLocks().SetMaintainArqMode(true, fdvRigLockOff);
    EXPECT_FALSE(Controller->ModeLocks().MaintainCwMode());
    Tick += 100;
    Controller->ModeLocks().SetMaintainCwMode(true);
    Show(14025000, QStringLiteral("CW"), 0, {}, QStringLiteral("VFOA"), rcsConnected);
    // The rig leaves CW within the interval of the first lock's correction: the
    // new lock corrects it at once.
    Tick += 100;
    Show(14025000, QStringLiteral("USB"), 0, {}, QStringLiteral("VFOA"), rcsConnected);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CW"));
}

TEST_F(RigTabTuning, TuningAndTheVfoButtonsReachTheTransceiverAsTheirOwnWrites)
{
    TFakeTrx fake(TFakeCatStyle::fcsKenwood);
    fake.Update([](Support::TFakeTrxState& S) {
        S.FreqA = 14200000;
        S.FreqB = 14200000;
        S.Mode = 2; // USB
    });
    SetConventions(false);
    StartTab(true);
    ConnectTo(fake);
    Combo("cmbRigTuneStep")->setCurrentIndex(5); // 1 kHz
    const auto anyBandSelect = [&] {
        const auto cmds = fake.TextCommands();
        return std::any_of(cmds.begin(), cmds.end(), [](const std::string& C) { return C.rfind("BD", 0) == 0; });
    };

    // A step within the band is a frequency write only; "+100" tunes one 1 kHz step.
    fake.ClearRecords();
    Click("btnStepP100");
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().FreqA == 14201000; }, 20s));
    EXPECT_FALSE(anyBandSelect());
    EXPECT_EQ(fake.State().Mode, 2);

    // A QSY into 40 m selects the band and brings the band's default mode (LSB).
    fake.ClearRecords();
    Type(QStringLiteral("7.074"));
    ASSERT_TRUE(Support::PumpUntil([&] { return ReceivedCommand(fake, "BD02;"); }, 20s));
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().FreqA == 7074000 && fake.State().Mode == 1; }, 20s));

    // A = B puts the active VFO A into B.
    Click("btnRigEqAB");
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().FreqB == 7074000; }, 20s));
    EXPECT_EQ(Snap().FreqBHz, 7074000);

    // B tuned on its own, then A<>B: the rig's VFOs trade frequencies.
    Controller->Tuning().TuneVfoTo(true, 7030000, QString(), false, false);
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().FreqB == 7030000; }, 20s));
    Click("btnRigSwapAB");
    ASSERT_TRUE(
        Support::PumpUntil([&] { return fake.State().FreqA == 7030000 && fake.State().FreqB == 7074000; }, 20s));

    // A / B: the rig receives on B, and the tab shows it.
    Click("btnRigSelectVfo");
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().Vfo == 1; }, 20s));
    // A reading the rig sent before it switched may still be on its way.
    EXPECT_TRUE(Support::PumpUntil([&] { return Snap().IsVfoBActive(); }, 20s));
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO B TUNING  |  AUTO: OFF"));

    Click("btnRigConnect");
    ASSERT_TRUE(Support::PumpUntil([&] { return Snap().State == rcsDisconnected; }, 20s));
}

TEST_F(RigTabTuning, AMemoryRecallTunesTheConnectedRigAndIsNotTakenForARigSideChange)
{
    TFakeTrx fake(TFakeCatStyle::fcsKenwood);
    fake.Update([](Support::TFakeTrxState& S) {
        S.FreqA = 7074000;
        S.Mode = 1; // LSB
    });
    StartTab(true);
    ConnectTo(fake);
    // The band left is remembered as shown, so wait for the rig's mode to be shown too.
    ASSERT_TRUE(Support::PumpUntil([&] { return Snap().ModeA == QStringLiteral("LSB"); }, 20s));
    TRigMemoryPreset preset;
    preset.FreqAHz = 14250000;
    preset.ModeA = QStringLiteral("USB");
    preset.FilterPreset = rfpNormal;
    Controller->RecallMemoryPreset(preset);
    EXPECT_EQ(Snap().FreqAHz, 14250000);
    EXPECT_EQ(Entry()->text(), QStringLiteral("14.25000"));
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().FreqA == 14250000 && fake.State().Mode == 2; }, 20s));
    // The rig's confirmation of the recalled state changes nothing more.
    Idle();
    EXPECT_EQ(fake.State().FreqA, 14250000);
    EXPECT_EQ(fake.State().Mode, 2);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("USB"));
    std::int64_t f = 0;
    QString mode;
    std::int32_t passband = 0;
    ASSERT_TRUE(Settings->TryLoadBandLastState(QStringLiteral("40m"), f, mode, passband));
    EXPECT_EQ(f, 7074000);
    EXPECT_EQ(mode, QStringLiteral("LSB"));

    Click("btnRigConnect");
    ASSERT_TRUE(Support::PumpUntil([&] { return Snap().State == rcsDisconnected; }, 20s));
}

TEST_F(RigTabTuning, ConnectingTakesTheRigsStateAndWritesNoModeOfItsOwn)
{
    TFakeTrx fake(TFakeCatStyle::fcsKenwood);
    fake.Update([](Support::TFakeTrxState& S) {
        S.FreqA = 14250000;
        S.Mode = 3; // CW
    });
    SetConventions(true);
    StartTab(true);
    // Offline, the tab's VFO is on 15 m in USB.
    Type(QStringLiteral("21.074"));
    Select(Combo("cmbRigMode"), QStringLiteral("USB"));
    Idle();
    ASSERT_EQ(Controller->Service().GetLatestSnapshot().FreqAHz, 21074000);
    ConnectTo(fake);
    // A few polls later the radio is as the operator left it.
    Tick += 3000;
    const std::size_t polls = fake.CommandCount();
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.CommandCount() > polls + 10; }, 20s));
    Idle();
    const auto cmds = fake.TextCommands();
    for (const std::string& c : cmds)
        EXPECT_FALSE(c.rfind("MD", 0) == 0 && c != "MD;") << c;
    EXPECT_EQ(fake.State().Mode, 3);
    EXPECT_EQ(fake.State().FreqA, 14250000);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CW"));
    EXPECT_EQ(Snap().FreqAHz, 14250000);
}
