// Snapshot building: engine state into the snapshot, optimistic holds, meter
// averages and extended-CAT replies, with time given as ticks.
#include "Service.RigControl.Snapshot.h"

#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Families.h"
#include "RecordingRigSink.h"

#include <gtest/gtest.h>

using namespace Service::RigControl;
using namespace Model::RigControl;

namespace {

using RigTest::Bit;

// An online Kenwood-like rig reading VFO A, USB.
TRigEngineReading OnlineReading()
{
    // Tests change single fields of this reading, so whatever they leave alone has to describe a
    // radio that is online and receiving.
    TRigEngineReading r;
    r.EngineActive = true;
    r.HasRig = true;
    r.Status = OmniRig::stOnLine;
    r.StatusStr = QStringLiteral("On-line");
    r.RigType = QStringLiteral("TS-590");
    r.Config.RigType = QStringLiteral("TS-590");
    r.Config.CustomPortName = QStringLiteral("/dev/pts/7");
    // Also tells which values have to arrive before the link counts as connected: taking the mode
    // bits out drops the wait for a mode.
    r.ReadableMask = Bit(OmniRig::pmFreqA) | Bit(OmniRig::pmFreqB) | Bit(OmniRig::pmVfoAA) | Bit(OmniRig::pmVfoBB) |
                     Bit(OmniRig::pmSSB_U) | Bit(OmniRig::pmDIG_U) | Bit(OmniRig::pmCW_U);
    r.WritableMask = r.ReadableMask;
    r.Vfo = OmniRig::pmVfoAA;
    // Lies 4 kHz below the 14.074 MHz that the hold tests use, far enough not to be taken for a
    // match.
    r.FreqA = 14070000;
    r.FreqB = 14225000;
    r.Mode = OmniRig::pmSSB_U;
    r.Tx = OmniRig::pmRx;
    r.LoadedRigCount = 3;
    return r;
}

// Keeps snapshot and state from one Build to the next, as a running link does, so a test can
// follow a hold over several reports. Time stands still unless a test moves Now.
struct TBuilder
{
    TRigSnapshot S = TRigSnapshot::CreateDefault();
    TRigBuildState St;
    std::uint64_t Now = 100000;

    void Build(const TRigEngineReading& AR, bool AParams = false)
    {
        // The wall clock is only passed along; holds and latency are worked out from Now, which
        // keeps the tests repeatable.
        BuildSnapshot(S, St, AR, Now, AParams, QDateTime::currentDateTimeUtc());
    }
};

} // namespace

TEST(RigSnapshotBuild, FrequencyHoldEndsWithinFifteenHertzOrAtItsDeadline)
{
    struct TCase
    {
        std::int64_t Reported;
        std::int64_t Shown;
        // The limit is part of the match: 15 Hz off on either side ends the hold and shows the
        // reported value, while 16 Hz off still shows the held 14074000.
        bool HoldEnded;
    } cases[] = {
        {14070000, 14074000, false},
        {14074015, 14074015, true},
        {14073985, 14073985, true},
        {14074016, 14074000, false},
    };
    for (const TCase& c : cases) {
        TBuilder b;
        b.St.Holds.FreqAHz = 14074000;
        b.St.Holds.FreqAUntilTick = b.Now + HoldMs::SingleFreq;
        TRigEngineReading r = OnlineReading();
        r.FreqA = c.Reported;
        b.Build(r);
        EXPECT_EQ(b.S.FreqAHz, c.Shown) << c.Reported;
        EXPECT_EQ(b.St.Holds.FreqAUntilTick == 0, c.HoldEnded) << c.Reported;
    }
    // Past the deadline the report wins.
    TBuilder b;
    b.St.Holds.FreqAHz = 14074000;
    // A deadline equal to the current tick has already passed, so no time is left for the hold.
    b.St.Holds.FreqAUntilTick = b.Now;
    b.Build(OnlineReading());
    EXPECT_EQ(b.S.FreqAHz, 14070000);
}

TEST(RigSnapshotBuild, RunningModeHoldKeepsTheFrequencyHeldEvenOnAMatch)
{
    TBuilder b;
    b.St.Holds.FreqAHz = 14074000;
    b.St.Holds.FreqAUntilTick = b.Now + 1500;
    b.St.Holds.ModeA = QStringLiteral("CW");
    b.St.Holds.ModeUntilTick = b.Now + 3200;
    TRigEngineReading r = OnlineReading();
    r.FreqA = 14074000;
    // The frequency matches but the mode is still USB against the held CW. Ending the frequency
    // hold now would let a later report from the middle of the change show through.
    b.Build(r);
    EXPECT_NE(b.St.Holds.FreqAUntilTick, 0u);
    EXPECT_EQ(b.S.ModeA, QStringLiteral("CW")); // held over the rig's USB
    EXPECT_NE(b.St.Holds.ModeUntilTick, 0u);

    r.Mode = OmniRig::pmCW_U;
    b.Build(r);
    EXPECT_EQ(b.St.Holds.ModeUntilTick, 0u);
    // The same reading once more: no mode hold is running now, so the matching frequency can end
    // its own hold. Now has not moved, so neither hold ran out by time.
    b.Build(r);
    EXPECT_EQ(b.St.Holds.FreqAUntilTick, 0u);
}

TEST(RigSnapshotBuild, FinerModeNameSurvivesUntilTheRigChangesMode)
{
    TBuilder b;
    // Without this flag the name would count as offline state and give way to the mode the radio
    // reports.
    b.St.ModeAFromLink = true; // the name was reported or written on this link
    b.S.ModeA = QStringLiteral("FT8");
    b.S.PassbandHz = 3000;
    b.S.HasPassbandCat = true;
    b.S.KenwoodShIdx = 5;
    TRigEngineReading r = OnlineReading();
    // The engine can tell only the data mode, which does not contradict FT8, so the finer name and
    // its passband stay.
    r.Mode = OmniRig::pmDIG_U;
    b.Build(r);
    EXPECT_EQ(b.S.ModeA, QStringLiteral("FT8"));
    EXPECT_EQ(b.S.PassbandHz, 3000);

    // USB does contradict FT8. The passband and filter indexes belonged to the old mode, so they
    // are dropped and the new mode's default width takes over.
    r.Mode = OmniRig::pmSSB_U;
    b.Build(r);
    EXPECT_EQ(b.S.ModeA, QStringLiteral("USB"));
    EXPECT_FALSE(b.S.HasPassbandCat);
    EXPECT_EQ(b.S.KenwoodShIdx, -1);
    EXPECT_EQ(b.S.KenwoodSlIdx, -1);
    EXPECT_EQ(b.S.PassbandHz, DefaultPassbandHz(QStringLiteral("USB"), rfpNormal));
}

// The offline VFO state is the tab's, not the radio's: a connection's first report
// shows the radio's mode, whatever finer name the offline state had.
TEST(RigSnapshotBuild, AModeNameLeftFromTheOfflineStateGivesWayToTheRadiosMode)
{
    const struct
    {
        std::int64_t Freq;
        const char* Offline;
        OmniRig::TRigParam Reported;
        const char* Shown;
    } cases[] = {
        {7040000, "RTTY", OmniRig::pmDIG_U, "PKTUSB"},
        {3573000, "PKTUSB", OmniRig::pmDIG_U, "PKTUSB"},
        {14070000, "FT8", OmniRig::pmDIG_U, "PKTUSB"},
        {14250000, "USB", OmniRig::pmCW_U, "CW"},
    };
    for (const auto& c : cases) {
        TBuilder b;
        b.S.FreqAHz = c.Freq;
        b.S.ModeA = QString::fromLatin1(c.Offline);
        b.S.ModeB = QString::fromLatin1(c.Offline);
        // Begins a new link on which no mode name has been reported or written yet, so the offline
        // name set above has no claim to stay.
        BeginConnection(b.St);
        TRigEngineReading r = OnlineReading();
        r.FreqA = c.Freq;
        r.Mode = c.Reported;
        b.Build(r);
        EXPECT_EQ(b.S.ModeA, QString::fromLatin1(c.Shown)) << c.Offline;
        // From then on the name is the link's own and the usual rule holds.
        b.S.ModeA = QStringLiteral("RTTY");
        // RTTY is set by hand as if written on this link. The engine's data mode fits it, so the
        // name stays, where the same name from the offline state gave way in the first row.
        r.Mode = OmniRig::pmDIG_U;
        b.Build(r);
        EXPECT_EQ(b.S.ModeA, QStringLiteral("RTTY")) << c.Offline;
    }
}

// An answer to an initialisation command brings the link up before the radio has
// told its frequency and mode; until it has, the snapshot still holds the offline
// VFO state, so the link reads connecting.
TEST(RigSnapshotBuild, TheLinkIsConnectedOnceTheFrequencyAndModeTheDefinitionReadsHaveCome)
{
    const struct
    {
        bool Freq;
        bool Mode;
        bool ModeReadable;
        TRigConnectionState State;
    } cases[] = {
        {false, false, true, rcsConnecting}, {true, false, true, rcsConnecting}, {false, true, true, rcsConnecting},
        {true, true, true, rcsConnected},    {true, false, false, rcsConnected}, // a definition that cannot read the
                                                                                 // mode
    };
    for (const auto& c : cases) {
        TBuilder b;
        // Differs from the reported 14.25 MHz, so the connected rows can show that the offline
        // frequency was replaced.
        b.S.FreqAHz = 21074000;
        BeginConnection(b.St);
        TRigEngineReading r = OnlineReading();
        // A frequency of 0 and pmNone below stand for values the radio has not told yet, while the
        // status already reads online.
        r.FreqA = c.Freq ? 14250000 : 0;
        r.FreqB = c.Freq ? 14225000 : 0;
        r.Mode = c.Mode ? OmniRig::pmCW_U : OmniRig::pmNone;
        // With the mode bits gone the definition cannot read a mode. Waiting for one would leave
        // such a radio connecting for good.
        if (!c.ModeReadable)
            r.ReadableMask &= ~(Bit(OmniRig::pmSSB_U) | Bit(OmniRig::pmDIG_U) | Bit(OmniRig::pmCW_U));
        b.Build(r);
        EXPECT_EQ(b.S.State, c.State) << c.Freq << c.Mode << c.ModeReadable;
        if (c.State == rcsConnecting)
            EXPECT_EQ(b.S.StatusText,
                      QStringLiteral("Polling TS-590 on /dev/pts/7 (38400 baud) - Waiting for transceiver reply..."));
        else
            EXPECT_EQ(b.S.FreqAHz, 14250000);
    }
}

TEST(RigSnapshotBuild, CivSelectedVfoDefinitionShowsEngineFreqAAsVfoBWhenReceivingOnB)
{
    TBuilder b;
    TRigEngineReading r = OnlineReading();
    // With this flag the engine's frequency A is that of the selected VFO. On B the two have to be
    // swapped for the snapshot: 7100000 goes to B and 14074000 to A.
    r.CivSelectedVfo = true;
    r.Vfo = OmniRig::pmVfoBB;
    r.FreqA = 7100000; // selected VFO = B
    r.FreqB = 14074000;
    b.Build(r);
    EXPECT_EQ(b.S.ActiveVfo, QStringLiteral("VFOB"));
    EXPECT_EQ(b.S.FreqBHz, 7100000);
    EXPECT_EQ(b.S.FreqAHz, 14074000);
    // The receive frequency follows the active VFO after the swap, not the engine's name for the
    // value.
    EXPECT_EQ(b.S.RxFreqHz, 7100000);
}

TEST(RigSnapshotBuild, StatusGivesStateAndText)
{
    struct TCase
    {
        int Status;
        QString PortError;
        TRigConnectionState State;
        QString Text;
        bool Connecting = false;
    } cases[] = {
        {0, {}, rcsError, QStringLiteral("Select a Radio Model and CAT Port before connecting.")},
        {2, QStringLiteral("No such file"), rcsError, QStringLiteral("Cannot open /dev/pts/7 - No such file")},
        {2, {}, rcsError, QStringLiteral("Cannot open /dev/pts/7 - Port is busy or unavailable")},
        // A TCP connect still running is no port error yet.
        {2,
         {},
         rcsConnecting,
         QStringLiteral("Polling TS-590 on /dev/pts/7 (38400 baud) - Waiting for transceiver reply..."),
         true},
        {3,
         {},
         rcsConnecting,
         QStringLiteral("Polling TS-590 on /dev/pts/7 (38400 baud) - Waiting for transceiver reply...")},
        {4, {}, rcsConnected, QStringLiteral("Corrix Online: TS-590 on /dev/pts/7")},
        {1, {}, rcsDisconnected, QStringLiteral("Rig is disabled")},
    };
    for (const TCase& c : cases) {
        TBuilder b;
        TRigEngineReading r = OnlineReading();
        // The rows give the status as a number, which the snapshot passes on as StatusCode.
        r.Status = OmniRig::TRigCtlStatus(c.Status);
        // The engine's own text is shown only for status 1. The x in the other rows would appear
        // in StatusText if it were used there as well.
        r.StatusStr = c.Status == 1 ? QStringLiteral("Rig is disabled") : QStringLiteral("x");
        r.PortErrorText = c.PortError;
        r.PortConnecting = c.Connecting;
        // Set in each row, so the check below shows that a transmit report counts only while the
        // radio is online.
        r.Tx = OmniRig::pmTx;
        b.Build(r);
        EXPECT_EQ(b.S.State, c.State) << c.Status;
        EXPECT_EQ(b.S.StatusText, c.Text);
        EXPECT_EQ(b.S.StatusCode, c.Status);
        EXPECT_EQ(b.S.IsTransmitting, c.Status == 4);
    }
}

// Placeholders in the port text are text, not markers for the numbers that follow.
TEST(RigSnapshotBuild, StatusTextsKeepAPortTextHoldingPlaceholders)
{
    // With chained QString::arg calls a %1 or %3 brought in by the port would be filled by the
    // next argument, and the baud rate could land inside the address.
    const QString port = QStringLiteral("tcp://%1:%3");
    const struct
    {
        int Status;
        bool Connecting;
        QString Text;
    } cases[] = {
        {3, false, QStringLiteral("Polling TS-590 on tcp://%1:%3 (38400 baud) - Waiting for transceiver reply...")},
        {2, true, QStringLiteral("Polling TS-590 on tcp://%1:%3 (38400 baud) - Waiting for transceiver reply...")},
        {2, false, QStringLiteral("Cannot open tcp://%1:%3 - Port is busy or unavailable")},
        {4, false, QStringLiteral("Corrix Online: TS-590 on tcp://%1:%3")},
    };
    for (const auto& c : cases) {
        TBuilder b;
        TRigEngineReading r = OnlineReading();
        r.Config.CustomPortName = port;
        r.Status = OmniRig::TRigCtlStatus(c.Status);
        r.PortConnecting = c.Connecting;
        b.Build(r);
        EXPECT_EQ(b.S.StatusText, c.Text) << c.Status;
    }
}

TEST(RigSnapshotBuild, InactiveEngineGivesTheStandbySnapshot)
{
    TBuilder b;
    TRigEngineReading r;
    r.Config.RigType = QStringLiteral("IC-7300");
    r.LoadedRigCount = 12;
    // Left over from a link that was up. The standby snapshot has to clear it, or the display
    // would show a transmitter on without a radio.
    b.S.IsTransmitting = true;
    b.Build(r);
    EXPECT_EQ(b.S.State, rcsDisconnected);
    EXPECT_EQ(b.S.RigModel, QStringLiteral("IC-7300 (Standby)"));
    EXPECT_EQ(b.S.StatusText, QStringLiteral("Corrix Disconnected"));
    EXPECT_FALSE(b.S.IsTransmitting);
    // Without a chosen model the text gives the number of loaded definitions instead of a model
    // name.
    r.Config.RigType = QStringLiteral("NONE");
    b.Build(r);
    EXPECT_EQ(b.S.RigModel, QStringLiteral("Corrix Ready (12 Radio Models)"));
}

TEST(RigSnapshotBuild, PollLatencyIsClampedToOneTo999)
{
    TBuilder b;
    // 50000 ms since the last poll is cut to 999. The next build comes at the same tick, and its 0
    // ms is raised to 1.
    b.St.LastPollTick = b.Now - 50000;
    b.Build(OnlineReading(), true);
    EXPECT_EQ(b.S.PollLatencyMs, 999);
    b.Build(OnlineReading(), true); // same tick
    EXPECT_EQ(b.S.PollLatencyMs, 1);
    b.Now += 120;
    b.Build(OnlineReading(), false);
    EXPECT_EQ(b.S.PollLatencyMs, 1); // only parameter changes measure
    // Gives 140 and not 260, so the build before it moved the last poll tick although it measured
    // nothing.
    b.Now += 140;
    b.Build(OnlineReading(), true);
    EXPECT_EQ(b.S.PollLatencyMs, 140);
}

TEST(RigSnapshotBuild, PowerHoldEndsOnlyWhenASetPointWasAlreadyKnown)
{
    TBuilder b;
    b.St.Holds.PowerWatts = 50;
    b.St.Holds.PowerUntilTick = b.Now + HoldMs::PowerSet;
    // With no set point known, the 51.2 W is not yet a report from the radio. It lies close to the
    // held 50 W but must not end the hold.
    b.S.HasPowerSetpoint = false;
    b.S.RfPowerSetWatts = 51.2;
    b.Build(OnlineReading());
    EXPECT_NE(b.St.Holds.PowerUntilTick, 0u);
    // Showing the held power makes it a known set point, which is what lets the next build compare
    // a report with it.
    EXPECT_TRUE(b.S.HasPowerSetpoint);
    EXPECT_DOUBLE_EQ(b.S.RfPowerSetWatts, 50);
    EXPECT_DOUBLE_EQ(b.S.RfPowerDrivePct, 50);

    // Now it counts as a report. 1.2 W off is near enough to end the hold, and the radio's own
    // figure stays on display.
    b.S.RfPowerSetWatts = 51.2; // the rig reports 1.2 W off
    b.Build(OnlineReading());
    EXPECT_EQ(b.St.Holds.PowerUntilTick, 0u);
    EXPECT_DOUBLE_EQ(b.S.RfPowerSetWatts, 51.2);
}

TEST(RigSnapshotBuild, SplitAndVfoHolds)
{
    TBuilder b;
    b.St.Holds.ActiveVfo = QStringLiteral("VFOB");
    b.St.Holds.VfoUntilTick = b.Now + HoldMs::VfoSelect;
    b.St.Holds.Split = true;
    b.St.Holds.SplitUntilTick = b.Now + HoldMs::VfoCopyOrSplit;
    TRigEngineReading r = OnlineReading();
    b.Build(r);
    EXPECT_EQ(b.S.ActiveVfo, QStringLiteral("VFOB"));
    EXPECT_TRUE(b.S.SplitEnabled);
    // This one value says receive on B and transmit on A, so it confirms both the held VFO and the
    // held split, and both holds end in the same build.
    r.Vfo = OmniRig::pmVfoBA;
    b.Build(r);
    EXPECT_EQ(b.St.Holds.VfoUntilTick, 0u);
    EXPECT_EQ(b.St.Holds.SplitUntilTick, 0u);
}

TEST(RigSnapshotMerge, PassbandHoldEndsWithinEightyHertz)
{
    struct TCase
    {
        const char* Reply;
        std::int32_t Shown;
        // The limit of 80 Hz is part of the match on both sides: 2480 and 2320 end the hold and
        // are shown, while 2481 is 81 Hz off and leaves the held 2400 in place.
        bool Ended;
    } cases[] = {{"FW2480;", 2480, true}, {"FW2481;", 2400, false}, {"FW2320;", 2320, true}};
    for (const TCase& c : cases) {
        TRigSnapshot s;
        s.State = rcsConnected;
        s.RigModel = QStringLiteral("TS-590");
        s.CustomCatFamily = ccfKenwoodAscii;
        TRigBuildState st;
        const std::uint64_t now = 5000;
        st.Holds.PassbandHz = 2400;
        st.Holds.PassbandUntilTick = now + HoldMs::ModeFilter;
        // The hold is checked while the reply is merged; no BuildSnapshot call is needed for it.
        MergeCustomReply(s, st, QByteArray(c.Reply), now, QDateTime::currentDateTimeUtc());
        EXPECT_EQ(s.PassbandHz, c.Shown) << c.Reply;
        EXPECT_EQ(st.Holds.PassbandUntilTick == 0, c.Ended) << c.Reply;
    }
}

TEST(RigSnapshotMerge, TransmitReportOverridesEngineAndClearsMetersOnReceive)
{
    TRigSnapshot s;
    s.State = rcsConnected;
    s.RigModel = QStringLiteral("TS-590");
    s.CustomCatFamily = ccfKenwoodAscii;
    s.IsTransmitting = true;
    // Readings left from transmitting. On the change to receive the power goes to 0 and the SWR to
    // 1.0, its lowest possible value.
    s.RfPowerWatts = 80;
    s.SwrRatio = 1.8;
    TRigBuildState st;
    const TCustomReplyMerge m = MergeCustomReply(s, st, QByteArray("TQ0;"), 1000, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(m.TxSeen);
    EXPECT_TRUE(m.TxChanged);
    EXPECT_FALSE(s.IsTransmitting);
    // Once this is set the CAT reply is the source for the transmit state, which the later build
    // relies on.
    EXPECT_TRUE(st.CatTxKnown);
    EXPECT_DOUBLE_EQ(s.RfPowerWatts, 0);
    EXPECT_DOUBLE_EQ(s.SwrRatio, 1.0);

    // The engine's own transmit report no longer counts.
    TRigEngineReading r = OnlineReading();
    r.Tx = OmniRig::pmTx;
    // The engine says transmitting, but the state known from TQ0; stands. Without that rule the
    // display would flip between the two sources.
    BuildSnapshot(s, st, r, 1100, false, QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(s.IsTransmitting);
}

TEST(RigSnapshotMerge, RepeaterHoldOverwritesWhatTheRigReports)
{
    TRigSnapshot s;
    s.State = rcsConnected;
    s.RigModel = QStringLiteral("IC-9700");
    s.CustomCatFamily = ccfIcomCiV;
    s.ModeA = QStringLiteral("FM");
    s.FreqAHz = 146940000;
    TRigBuildState st;
    // The deadline lies after the merge at tick 1000, so the hold is running and its values are
    // written over those from the reply.
    st.Holds.RepeaterUntilTick = 4000;
    st.Holds.DuplexShift = QStringLiteral("-");
    st.Holds.RepeaterOffsetHz = 600000;
    st.Holds.ToneMode = rtmToneSql;
    st.Holds.CtcssToneHz = 103.5;
    MergeCustomReply(s, st, QByteArray::fromHex("FEFEE0A20F10FD"), 1000, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(s.DuplexShift, QStringLiteral("-"));
    EXPECT_TRUE(s.ToneSqlEnabled);
    EXPECT_DOUBLE_EQ(s.CtcssToneHz, 103.5);
    // Worked out from the held shift: 146940000 - 600000 = 146340000.
    EXPECT_EQ(s.TxFreqHz, 146340000);
    EXPECT_NE(st.Holds.RepeaterUntilTick, 0u); // never ends early
}

TEST(RigSnapshotMeters, SignalAverageIgnoresTransmitPeriods)
{
    TRigBuildState st;
    TRigSnapshot s;
    // Starts the averages empty, so only the three updates below count.
    ResetMeterWindows(st, s);
    s.SignalDbOverS9 = -12;
    UpdateRollingMeters(st, s, 1000);
    s.IsTransmitting = true;
    // A level seen while transmitting is not a received signal. Were it averaged in, the result
    // would rise above -12.
    s.SignalDbOverS9 = 30;
    s.RfPowerWatts = 100;
    UpdateRollingMeters(st, s, 2000);
    UpdateRollingMeters(st, s, 3000);
    EXPECT_DOUBLE_EQ(s.SignalAvg5sDb, -12);
    // Each value counts for the time until the next update. A plain mean of the three samples 0,
    // 100 and 100 would give about 67 W.
    EXPECT_NEAR(s.RfPowerAvg5sWatts, 50, 0.01); // 1 s of 0 W and 1 s of 100 W
}
