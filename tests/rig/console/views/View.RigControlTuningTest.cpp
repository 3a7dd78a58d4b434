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

bool Received(const TFakeTrx& AFake, const std::string& ACmd)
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
                              "btnStepM1k", "btnStepM100", "btnStepP100", "btnStepP1k", "btnStepP10k",
                              "btnStepP100k", "btnRigPreamp", "btnRigAtt", "btnRigAgc", "btnRigNb", "btnRigNr",
                              "btnRigAtu"}) {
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
        {1, 14074000, "btnStepP100", 14074100}, // 10 Hz step: +100 stays +100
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
    Controller->HandleStepFreqA(100);
    EXPECT_EQ(Snap().FreqAHz, 14074100);

    // The step badge's cycling walks the table and saves the choice.
    Combo("cmbRigTuneStep")->setCurrentIndex(9);
    Controller->CycleTuneStep(true);
    EXPECT_EQ(Controller->GetTuneSnapHz(), 0);
    Controller->CycleTuneStep(true);
    EXPECT_EQ(Controller->GetTuneStepLabel(), QStringLiteral("10 Hz"));
    EXPECT_EQ(Setting("corrix_tune_step_hz"), QStringLiteral("10"));
    Controller->CycleTuneStep(false);
    EXPECT_EQ(Controller->GetTuneSnapHz(), 0);
    EXPECT_EQ(Controller->GetWheelStepHz(QStringLiteral("FM"), Qt::ShiftModifier), 50000);
}

TEST_F(RigTabTuning, ALockedDialRefusesSteppingWithABannerThatExpires)
{
    StartTab();
    Show(14074000, QStringLiteral("USB"));
    Controller->Service().ToggleDialLock();
    ASSERT_TRUE(Support::PumpUntil([&] { return Snap().DialLocked; }, 20s));
    Click("btnStepP1k");
    EXPECT_EQ(Snap().FreqAHz, 14074000);
    EXPECT_EQ(Controller->GetVfoBannerText(), QStringLiteral("DIAL LOCKED \u2022 Click LOCK to tune"));
    Tick += 1599;
    EXPECT_FALSE(Controller->GetVfoBannerText().isEmpty());
    Tick += 1;
    EXPECT_TRUE(Controller->GetVfoBannerText().isEmpty());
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
    Controller->SetMaintainCwMode(true);
    ASSERT_EQ(Snap().ModeA, QStringLiteral("CW"));
    Controller->TuneVfoTo(true, 3573000, QString(), false, false);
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
    ASSERT_TRUE(Controller->FollowBandConventions());
    Show(14074000, QStringLiteral("PKTUSB"));
    Controller->TuneVfoTo(false, 14025000, QString(), false, true);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CW"));
    EXPECT_EQ(Controller->GetAutoModeBadgeText(false), QStringLiteral("AUTO: CW"));
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO A TUNING  |  AUTO: CW"));

    Select(Combo("cmbRigMode"), QStringLiteral("USB"));
    EXPECT_EQ(Snap().ModeA, QStringLiteral("USB"));
    EXPECT_TRUE(Controller->AutoModeManualOverride());
    EXPECT_EQ(Controller->GetAutoModeBadgeText(true), QStringLiteral("AUTO OVR"));
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO A TUNING  |  OVERRIDE (USB)"));
    Click("btnStepP1k");
    EXPECT_EQ(Snap().FreqAHz, 14026000);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("USB"));

    Type(QStringLiteral("14.074"));
    EXPECT_EQ(Snap().ModeA, QStringLiteral("PKTUSB"));
    EXPECT_EQ(Snap().PassbandHz, 2800);
    EXPECT_FALSE(Controller->AutoModeManualOverride());
    EXPECT_EQ(Controller->Service().GetLatestSnapshot().ModeA, QStringLiteral("PKTUSB"));

    // "CWR" under a CW convention is no override.
    Controller->TuneVfoTo(false, 14025000, QString(), false, false);
    Select(Combo("cmbRigMode"), QStringLiteral("CWR"));
    EXPECT_FALSE(Controller->AutoModeManualOverride());

    // The badge turns conventions off and on again, stored in the profile; on
    // again, the segment's mode applies at once.
    Select(Combo("cmbRigMode"), QStringLiteral("USB"));
    Controller->ToggleAutoMode(); // ends the override first
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CW"));
    Controller->ToggleAutoMode();
    EXPECT_FALSE(Controller->FollowBandConventions());
    EXPECT_FALSE(Config->LoadProfile().FollowBandConventions);
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO A TUNING  |  AUTO: OFF"));
    Select(Combo("cmbRigMode"), QStringLiteral("AM"));
    Controller->ToggleAutoMode();
    EXPECT_TRUE(Config->LoadProfile().FollowBandConventions);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CW"));
}

TEST_F(RigTabTuning, LocksAreExclusiveAndRefuseOtherModesFromTheCombo)
{
    StartTab();
    Show(14074000, QStringLiteral("PKTUSB"));
    Controller->SetMaintainCwMode(true);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CW"));
    EXPECT_EQ(Controller->Service().GetLatestSnapshot().ModeA, QStringLiteral("CW"));
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO A TUNING  |  CW LOCK (DECODER)"));
    Select(Combo("cmbRigMode"), QStringLiteral("CWR"));
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CWR"));
    Select(Combo("cmbRigMode"), QStringLiteral("LSB"));
    EXPECT_EQ(Combo("cmbRigMode")->currentText(), QStringLiteral("CWR"));
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CWR"));

    // The digital-voice lock ends the CW lock; at 7.177 MHz SSB means LSB.
    Controller->TuneVfoTo(false, 7177000, QStringLiteral("USB"), false, false);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("CWR"));
    Controller->SetMaintainFreeDvMode(true, fdvRigLockSsb);
    EXPECT_FALSE(Controller->MaintainCwMode());
    EXPECT_EQ(Snap().ModeA, QStringLiteral("LSB"));
    EXPECT_EQ(Controller->GetAutoModeBadgeText(false), QStringLiteral("FDV: LOCK"));
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO A TUNING  |  FDV LOCK (LSB)"));
    // An ARQ lock asking for nothing does not count; the digital-voice one still holds.
    Controller->SetMaintainArqMode(false, fdvRigLockOff);
    EXPECT_TRUE(Controller->IsModeLockActive());
    Controller->SetMaintainFreeDvMode(false, fdvRigLockSsb);
    EXPECT_FALSE(Controller->IsModeLockActive());
    EXPECT_FALSE(KeypadTitle().contains(QStringLiteral("LOCK"))) << KeypadTitle().toStdString();
}

TEST_F(RigTabTuning, ARigThatKeepsLeavingTheLockIsCorrectedAtMostEveryInterval)
{
    StartTab();
    Show(14025000, QStringLiteral("CW"));
    Controller->SetMaintainCwMode(true); // already CW: nothing to correct yet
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
    ASSERT_TRUE(Support::PumpUntil([&] { return Received(fake, "BD04;"); }, 20s));
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().FreqA == 14200000; }, 20s));
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().Mode == 2; }, 20s)); // USB

    Select(Combo("cmbRigMode"), QStringLiteral("CW"));
    ASSERT_TRUE(Support::PumpUntil([&] { return Received(fake, "MD3;"); }, 20s));

    Click("btnRigSplit");
    ASSERT_TRUE(Support::PumpUntil([&] { return Received(fake, "FT1;"); }, 20s));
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
    ASSERT_TRUE(Support::PumpUntil([&] { return Received(fake, "MD3;"); }, 20s));
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().Mode == 3 && Snap().ModeA == "CW"; }, 20s));
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO A TUNING  |  AUTO: CW"));

    // After the quiet window the operator picks USB on the rig in place: an
    // override, and the tab writes nothing back.
    Tick += 1400;
    fake.Update([](Support::TFakeTrxState& S) { S.Mode = 2; });
    ASSERT_TRUE(Support::PumpUntil([&] { return Controller->AutoModeManualOverride(); }, 20s));
    EXPECT_EQ(Snap().ModeA, QStringLiteral("USB"));
    EXPECT_EQ(KeypadTitle(), QStringLiteral("VFO A TUNING  |  OVERRIDE (USB)"));
    Idle();
    EXPECT_FALSE(Received(fake, "MD2;"));
    EXPECT_EQ(fake.State().Mode, 2);
}

TEST_F(RigTabTuning, AMemoryRecallKeepsToTheLockAndTheRecalledBandIsRemembered)
{
    SetConventions(false);
    StartTab();
    Show(7074000, QStringLiteral("LSB"));
    Controller->SetMaintainCwMode(true);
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
