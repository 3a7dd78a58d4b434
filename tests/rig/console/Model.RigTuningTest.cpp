// The rig tab's tuning rules as tables: snapping with its floor, the raising of
// steps below the tuning step, the stepping floor, the wheel step by mode and the
// band names that take part in band memory.
#include "Model.RigTuning.h"

#include "Model.FrequencyBounds.h"
#include "Model.RigControl.Bands.h"

#include <QMap>

#include <functional>

#include <gtest/gtest.h>

using namespace Model::RigTuning;

TEST(RigTuningModel, SnappingRoundsToTheStepAndNeverGoesBelowTenKilohertz)
{
    struct TCase
    {
        std::int64_t Freq, Step, Expected;
    };
    // Snapping rounds to the nearest multiple, then applies the floor: 14074321 / 2500 = 5629.7
    // becomes 5630 steps, or 14075000. For 9999 with a 25 kHz step the nearest multiple is 0, and
    // the floor is what keeps the result usable.
    const TCase cases[] = {
        {14074321, 0, 14074321},  // automatic: unchanged
        {14074321, 1, 14074321},  // a 1 Hz step does not snap
        {14074321, 2500, 14075000},
        {14073749, 2500, 14072500},
        {14073750, 2500, 14075000}, // half a step goes up
        {14074321, 10, 14074320},
        {5000, 1000, 10000},        // the floor after snapping
        {5000, 0, 10000},           // and without snapping
        {9999, 25000, 10000},
        {7012345, 25000, 7000000},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SnapTuneFreqHz(c.Freq, c.Step), c.Expected) << c.Freq << " step " << c.Step;
}

TEST(RigTuningModel, AStepBelowTheTuningStepBecomesOneStepAndSteppingStopsAtThirtyKilohertz)
{
    struct TCase
    {
        std::int64_t Delta, Step, Expected;
    };
    // The size of the delta is compared with the step and its sign is kept, so -100 becomes -1000.
    // A delta of zero must stay zero, or a request for no movement would tune the rig by one step.
    const TCase cases[] = {
        {100, 1000, 1000}, {-100, 1000, -1000}, {100, 10, 100},        {100, 2500, 2500},
        {10000, 2500, 10000}, // larger deltas are not put on the step grid
        {1500, 1000, 1500},   {100, 0, 100},     {-100000, 25000, -100000}, {0, 1000, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PromoteStepDelta(c.Delta, c.Step), c.Expected) << c.Delta << " step " << c.Step;

    // The sum would be -60000. Stepping stops at 30 kHz, a higher floor than the 10 kHz of
    // snapping.
    EXPECT_EQ(SteppedFreqHz(40000, -100000), 30000);
    EXPECT_EQ(SteppedFreqHz(30500, -1000), 30000);
    EXPECT_EQ(SteppedFreqHz(14074000, 100), 14074100);
    // Never past the bound of frequencies, nor wrapped at the 64-bit limit.
    EXPECT_EQ(SteppedFreqHz(Model::Numbers::kMaxFrequencyHz, 1000), Model::Numbers::kMaxFrequencyHz);
    // The plain sum would overflow a signed 64-bit value, which is undefined behaviour in C++, so
    // the limits have to be applied without forming it first.
    EXPECT_EQ(SteppedFreqHz(INT64_MAX, INT64_MAX), Model::Numbers::kMaxFrequencyHz);
    EXPECT_EQ(SteppedFreqHz(14074000, INT64_MIN), 30000);
    // INT64_MIN has no positive counterpart, so its size cannot be taken by negating it. It is far
    // larger than the step and comes back unchanged.
    EXPECT_EQ(PromoteStepDelta(INT64_MIN, 1000), INT64_MIN);
    // The step is held to the highest frequency before Shift multiplies it by ten; multiplying
    // INT64_MAX first would overflow.
    EXPECT_EQ(WheelStepHz(QStringLiteral("USB"), INT64_MAX, true), Model::Numbers::kMaxFrequencyHz * 10);
}

TEST(RigTuningModel, TheWheelStepFollowsTheModeInAutomaticAndTheTuningStepOtherwise)
{
    struct TCase
    {
        const char* Mode;
        std::int64_t Step;
        bool Shift;
        std::int64_t Expected;
    };
    // A step of 0 lets the mode choose: 100 Hz for the CW and data texts listed, 1000 for AM, 5000
    // for FM and 500 otherwise. A set step replaces that whatever the mode is. Shift multiplies
    // either by ten, so LSB gives 5000 and a 10 Hz step gives 100.
    const TCase cases[] = {
        {"CW", 0, false, 100},     {" cwr ", 0, false, 100}, {"PKTUSB", 0, false, 100}, {"RTTY", 0, false, 100},
        {"FM", 0, false, 5000},    {"am", 0, false, 1000},   {"USB", 0, false, 500},    {"LSB", 0, true, 5000},
        {"CW-R", 0, false, 500}, // only the listed CW texts take the fine step
        {"FM", 2500, false, 2500}, {"CW", 10, true, 100},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(WheelStepHz(c.Mode, c.Step, c.Shift), c.Expected) << c.Mode;
}

TEST(RigTuningModel, GeneralCoverageHasNoBandMemoryAndIsNoBandChange)
{
    EXPECT_EQ(BandOfFreqHz(14074000), QStringLiteral("20m"));
    EXPECT_EQ(BandOfFreqHz(10000000), QStringLiteral("Other"));
    for (const char* band : {"", " ", "GEN", "gen", "Other", "OTHER"})
        EXPECT_TRUE(IsNoBand(band)) << band;
    EXPECT_FALSE(IsNoBand("40m"));
    EXPECT_TRUE(BandChanges("20m", "40m"));
    EXPECT_FALSE(BandChanges("20m", "20M"));
    // The rule is one-sided: going from a band to general coverage is no band change, but coming
    // back from it into a band is.
    EXPECT_FALSE(BandChanges("20m", "Other"));
    EXPECT_TRUE(BandChanges("Other", "20m"));
    EXPECT_EQ(TuneStepHzForItem(6), 2500);
    // An item index outside the list is held to its ends: -3 gives the automatic step 0 and 42 the
    // largest step, 25000.
    EXPECT_EQ(TuneStepHzForItem(-3), 0);
    EXPECT_EQ(TuneStepHzForItem(42), 25000);
}

// ---- the tuning decision

namespace {

using Model::RigControl::DefaultPassbandHz;
using Model::RigControl::rfpNarrow;
using Model::RigControl::rfpNormal;
using Model::RigControl::TRigMemoryPreset;
using Model::RigControl::TRigSnapshot;

// Band memory as the settings store holds it: band name -> state.
using TMemory = QMap<QString, TBandState>;

// One row of the decision table: a setup applied to the idle input, then the decision expected
// from it.
struct TDecisionCase
{
    const char* Name;
    // Changes the idle input and the band memory in place, so a row states just what differs from
    // the idle tab.
    std::function<void(TTuneInput&, TMemory&)> Setup;
    // When false, the loop checks nothing further, so the remaining values of such a row are
    // placeholders.
    bool Act;
    bool TargetVfoB;
    std::int64_t FreqHz;
    const char* Mode;
    std::int32_t PassbandHz; // -1: not checked
    TRigWrite Write;
    // Expected length of the quiet window that goes with the write. It is 0 in the rows that write
    // nothing.
    std::uint64_t QuietMs;
    const char* RememberedBand; // the band left and remembered, "" for none
    // The override flag in the state after the decision, not the one the row sets up.
    bool Override;
};

// Idle tab: VFO A 14.074 MHz USB 2400 Hz active, B 14.225 MHz USB, offline,
// automatic step, conventions on with no segment seen yet, no lock, no memory.
TTuneInput IdleInput()
{
    TTuneInput in;
    in.Snap = TRigSnapshot::CreateDefault();
    // Snap is what the tab shows and RigSnap the rig's newest state. They start equal, so a row
    // has to make them differ on purpose.
    in.RigSnap = in.Snap;
    return in;
}

TTuneRequest Request(TTuneRequestKind AKind)
{
    TTuneRequest r;
    r.Kind = AKind;
    return r;
}

// Copies Snap over RigSnap, so a row that wants the two to differ must call this first and change
// one of them afterwards.
void Online(TTuneInput& AIn)
{
    AIn.Online = true;
    AIn.Snap.State = Model::RigControl::rcsConnected;
    AIn.RigSnap = AIn.Snap;
}

} // namespace

TEST(RigTuningDecision, EachRequestKindWithLocksBandMemoryConventionsFloorsAndQuietTimes)
{
    // These passbands are looked up because they are the defaults of a mode. Rows in which a
    // segment convention sets the passband carry a literal instead, such as 2800 for data and 500
    // for CW.
    const std::int32_t cwPb = DefaultPassbandHz("CW", rfpNormal);
    const std::int32_t lsbPb = DefaultPassbandHz("LSB", rfpNormal);
    const std::int32_t usbPb = DefaultPassbandHz("USB", rfpNormal);
    const TDecisionCase cases[] = {
        // Typed frequency: snapped, entry replaced; into another band the band left is remembered.
        {"typed 7.074 takes the 40 m data segment's mode", [](TTuneInput& in, TMemory&) {
             in.Request = Request(trkQsyEntry);
             in.Request.Text = "7.074";
         }, true, false, 7074000, "PKTUSB", 2800, rwNone, 0, "20m", false},
        {"typed 7.074 online writes band, mode and frequency quietly", [](TTuneInput& in, TMemory&) {
             // The decision matches the offline row above; being online adds the write and its
             // quiet window. Offline rows expect rwNone and 0 throughout.
             Online(in);
             in.Request = Request(trkQsyEntry);
             in.Request.Text = "7.074";
         }, true, false, 7074000, "PKTUSB", 2800, rwTuneBand, KQuietTuneMs, "20m", false},
        {"conventions off, no 40 m memory: the band's default mode", [](TTuneInput& in, TMemory&) {
             in.AutoMode.FollowConventions = false;
             in.Request = Request(trkQsyEntry);
             in.Request.Text = "7.074";
         }, true, false, 7074000, "LSB", lsbPb, rwNone, 0, "20m", false},
        {"conventions off: the remembered 40 m mode, not its frequency", [](TTuneInput& in, TMemory& mem) {
             in.AutoMode.FollowConventions = false;
             // The stored passband of 0 means none was kept, so the default for CW is used, and
             // the stored "cw" comes out in upper case. The typed 7.074 MHz stands; the remembered
             // 7.030 is ignored.
             mem["40m"] = {7030000, "cw", 0};
             in.Request = Request(trkQsyEntry);
             in.Request.Text = "7.074";
         }, true, false, 7074000, "CW", cwPb, rwNone, 0, "20m", false},
        {"snapped to the 2.5 kHz step within the band", [](TTuneInput& in, TMemory&) {
             Online(in);
             in.AutoMode.FollowConventions = false;
             // 14.074321 MHz rounds up to 14075000. Band and mode stay the same, so a frequency
             // write is enough and no band is remembered.
             in.TuneStepHz = 2500;
             in.Request = Request(trkQsyEntry);
             in.Request.Text = "14.074321";
         }, true, false, 14075000, "USB", 2400, rwSetFreq, KQuietTuneMs, "", false},
        {"typed 0.005 MHz lands on the 10 kHz floor", [](TTuneInput& in, TMemory&) {
             in.AutoMode.FollowConventions = false;
             // 5 kHz is a whole number of steps and would stay at 5000, so the floor raises it to
             // 10000. That lies outside the bands, which is no band change, so 20 m is not
             // remembered.
             in.TuneStepHz = 1000;
             in.Request = Request(trkQsyEntry);
             in.Request.Text = "0.005";
         }, true, false, 10000, "USB", 2400, rwNone, 0, "", false},
        {"a text that is no frequency tunes nothing", [](TTuneInput& in, TMemory&) {
             in.Request = Request(trkQsyEntry);
             in.Request.Text = "abc";
         }, false, false, 0, "", -1, rwNone, 0, "", false},
        // Spots: the operating mode becomes a rig mode, unless a lock refuses it.
        {"CW lock turns an FT8 spot into CW", [](TTuneInput& in, TMemory&) {
             // 14.074 MHz is in a data segment, so the CW forced by the lock differs from the
             // convention and the override flag is set as well.
             in.Locks.MaintainCw = true;
             in.Request = Request(trkSpot);
             in.Request.FreqKHz = 14074.0;
             in.Request.Mode = "FT8";
         }, true, false, 14074000, "CW", cwPb, rwNone, 0, "", true},
        {"an SSB spot in a CW segment marks an override", [](TTuneInput& in, TMemory&) {
             in.Snap.FreqAHz = 14010000;
             in.Request = Request(trkSpot);
             in.Request.FreqKHz = 14020.0;
             // The spot's SSB becomes USB by the sideband rule for 14.020 MHz. A mode named by the
             // spot outranks the segment's CW and is recorded as an override.
             in.Request.Mode = "SSB";
         }, true, false, 14020000, "USB", -1, rwNone, 0, "", true},
        {"within the same segment an override keeps its mode", [](TTuneInput& in, TMemory&) {
             in.Snap.FreqAHz = 14010000;
             in.AutoMode.ManualOverride = true;
             // The key must match the segment of the target. If it were left empty, 14.020 MHz
             // would count as a new segment and the override would end, as in the next row. The
             // spot names no mode, so USB is kept.
             in.AutoMode.LastSegmentKey = "20m:CW1";
             in.Request = Request(trkSpot);
             in.Request.FreqKHz = 14020.0;
         }, true, false, 14020000, "USB", 2400, rwNone, 0, "", true},
        {"entering another segment ends the override", [](TTuneInput& in, TMemory&) {
             // The tune stays on 20 m, but the mode changes along with the frequency. The write is
             // therefore rwTuneBand and not rwSetFreq, while no band is remembered.
             Online(in);
             in.Snap.FreqAHz = 14010000;
             in.AutoMode.ManualOverride = true;
             in.AutoMode.LastSegmentKey = "20m:CW1";
             in.Request = Request(trkSpot);
             in.Request.FreqKHz = 14074.0;
         }, true, false, 14074000, "PKTUSB", 2800, rwTuneBand, KQuietTuneMs, "", false},
        // Steps: raised to the tuning step, from the rig's newest frequency online.
        {"+100 with a 1 kHz step tunes 1 kHz", [](TTuneInput& in, TMemory&) {
             in.AutoMode.FollowConventions = false;
             in.TuneStepHz = 1000;
             in.Request = Request(trkStep);
             in.Request.DeltaHz = 100;
         }, true, false, 14075000, "USB", 2400, rwNone, 0, "", false},
        {"stepping down from 40 kHz stops at 30 kHz", [](TTuneInput& in, TMemory&) {
             in.Snap.FreqAHz = 40000;
             in.Request = Request(trkStep);
             in.Request.DeltaHz = -100000;
         }, true, false, 30000, "USB", 2400, rwNone, 0, "", false},
        {"no frequency known: stepping starts at 14.074 MHz", [](TTuneInput& in, TMemory&) {
             in.AutoMode.FollowConventions = false;
             // A frequency of 0 means unknown. Without a starting value the step would begin at 0
             // and end on the floor; instead it gives 14074000 + 100.
             in.Snap.FreqAHz = 0;
             in.Request = Request(trkStep);
             in.Request.DeltaHz = 100;
         }, true, false, 14074100, "USB", 2400, rwNone, 0, "", false},
        {"online the step starts from the rig's newest frequency", [](TTuneInput& in, TMemory&) {
             Online(in);
             in.AutoMode.FollowConventions = false;
             // Set after Online, which would overwrite it. The tab still shows 14.074 MHz, so the
             // result 14080100 proves that the step starts from the rig's value; starting from the
             // shown one would pull the dial back.
             in.RigSnap.FreqAHz = 14080000;
             in.Request = Request(trkStep);
             in.Request.DeltaHz = 100;
         }, true, false, 14080100, "USB", 2400, rwSetFreq, KQuietTuneMs, "", false},
        {"a locked dial tunes nothing", [](TTuneInput& in, TMemory&) {
             in.Snap.DialLocked = true;
             in.Request = Request(trkStep);
             in.Request.DeltaHz = 100;
         }, false, false, 0, "", -1, rwNone, 0, "", false},
        {"the inactive VFO takes the convention but no lock", [](TTuneInput& in, TMemory&) {
             in.Locks.MaintainCw = true;
             // 14069000 + 2000 crosses into the data segment at 14071000, so B takes PKTUSB
             // although a CW lock is held: locks apply to the active VFO.
             in.Snap.FreqBHz = 14069000;
             in.Request = Request(trkStep);
             in.Request.TargetVfoB = true;
             in.Request.DeltaHz = 2000;
         }, true, true, 14071000, "PKTUSB", -1, rwNone, 0, "", false},
        {"the wheel steps B by its mode's step, ten times with Shift", [](TTuneInput& in, TMemory&) {
             in.AutoMode.FollowConventions = false;
             in.Snap.ModeB = "CW";
             in.Request = Request(trkWheel);
             in.Request.TargetVfoB = true;
             // B is in CW, so a notch is 100 Hz and 1000 with Shift: 14225000 - 3 * 1000 =
             // 14222000. The step comes from B's own mode; A's USB would have given 500.
             in.Request.Notches = -3;
             in.Request.Shift = true;
         }, true, true, 14222000, "CW", -1, rwNone, 0, "", false},
        // Clients: no tuning step, a 30 kHz floor.
        {"a client's frequency is not snapped", [](TTuneInput& in, TMemory&) {
             in.AutoMode.FollowConventions = false;
             // The step is set to show that it is not used here: snapping would have turned
             // 14074321 into 14075000.
             in.TuneStepHz = 2500;
             in.Request = Request(trkExternalFreq);
             in.Request.FreqHz = 14074321;
         }, true, false, 14074321, "USB", 2400, rwNone, 0, "", false},
        {"a client's 5 kHz ends at 30 kHz", [](TTuneInput& in, TMemory&) {
             in.Request = Request(trkExternalFreq);
             in.Request.FreqHz = 5000;
         }, true, false, 30000, "USB", 2400, rwNone, 0, "", false},
        // Band recall: memory first, else the band's default through the conventions; locks win.
        {"40 m without memory: its default and convention", [](TTuneInput& in, TMemory&) {
             Online(in);
             in.Request = Request(trkBandRecall);
             in.Request.Text = "40m";
         }, true, false, 7185000, "LSB", lsbPb, rwTuneBand, KQuietBandRecallMs, "20m", false},
        {"40 m from memory: its frequency, mode and passband", [](TTuneInput& in, TMemory& mem) {
             // The remembered 600 Hz is kept although the CW segment has a passband of its own,
             // because the remembered mode already agrees with the convention.
             mem["40m"] = {7030000, "CW", 600};
             in.Request = Request(trkBandRecall);
             in.Request.Text = "40m";
         }, true, false, 7030000, "CW", 600, rwNone, 0, "20m", false},
        {"a remembered mode off the segment's marks an override", [](TTuneInput& in, TMemory& mem) {
             // USB stays although 7.074 MHz is in a data segment: the operator's remembered choice
             // wins and is marked as an override. The passband of 0 is filled with the default for
             // USB.
             mem["40m"] = {7074000, "usb", 0};
             in.Request = Request(trkBandRecall);
             in.Request.Text = "40m";
         }, true, false, 7074000, "USB", usbPb, rwNone, 0, "20m", true},
        {"memory holding another band's frequency is not used", [](TTuneInput& in, TMemory& mem) {
             // The frequency stored under 40m belongs to 20 m. Using it would tune to the wrong
             // band, so the whole entry is dropped, mode and passband included, and the band's
             // default is taken.
             mem["40m"] = {14074000, "USB", 2400};
             in.Request = Request(trkBandRecall);
             in.Request.Text = "40m";
         }, true, false, 7185000, "LSB", lsbPb, rwNone, 0, "20m", false},
        {"snapping does not carry the memory out of its band", [](TTuneInput& in, TMemory& mem) {
             // The nearest 25 kHz multiple of 24989000 is 25000000, which is outside 12 m, so the
             // remembered frequency is used unsnapped.
             in.TuneStepHz = 25000;
             mem["12m"] = {24989000, "USB", 2400};
             in.Request = Request(trkBandRecall);
             in.Request.Text = "12m";
         }, true, false, 24989000, "USB", 2400, rwNone, 0, "20m", false},
        {"the band in use recalls the state just left", [](TTuneInput& in, TMemory& mem) {
             // The stored 14.200 MHz must lose: the state being left is taken before the memory is
             // read, so recalling the band in use returns the present 14.074 MHz. USB in the data
             // segment there marks an override.
             mem["20m"] = {14200000, "USB", 2400};
             in.Request = Request(trkBandRecall);
             in.Request.Text = "20m";
         }, true, false, 14074000, "USB", 2400, rwNone, 0, "20m", true},
        {"an SSB voice lock wins over the remembered CW", [](TTuneInput& in, TMemory& mem) {
             in.Locks.MaintainFreeDv = true;
             in.Locks.FreeDvPolicy = Model::FreeDvRigLock::fdvRigLockSsb;
             // The frequency comes from memory, but the lock replaces the mode. The remembered 500
             // Hz belonged to CW and would be too narrow for voice, so the default for LSB is used
             // instead.
             mem["40m"] = {7030000, "CW", 500};
             in.Request = Request(trkBandRecall);
             in.Request.Text = "40m";
         }, true, false, 7030000, "LSB", lsbPb, rwNone, 0, "20m", false},
        // Memory recall: the preset goes to the service as the locks allow.
        {"CW lock: a USB preset is recalled in CW", [](TTuneInput& in, TMemory&) {
             Online(in);
             in.Locks.MaintainCw = true;
             in.Request = Request(trkMemoryRecall);
             in.Request.Preset.FreqAHz = 7074000;
             in.Request.Preset.ModeA = "USB";
             // The lock replaces the preset's mode but not its filter choice: the passband is the
             // narrow one of CW, not of USB.
             in.Request.Preset.FilterPreset = rfpNarrow;
         }, true, false, 7074000, "CW", DefaultPassbandHz("CW", rfpNarrow), rwApplyPreset, KQuietMemoryRecallMs, "20m",
         false},
        {"a preset without a mode opens no quiet window", [](TTuneInput& in, TMemory&) {
             Online(in);
             in.Request = Request(trkMemoryRecall);
             // With no mode in the preset the decision carries an empty mode and no quiet time,
             // yet the preset is still applied and the band left is still remembered.
             in.Request.Preset.FreqAHz = 7074000;
         }, true, false, 7074000, "", -1, rwApplyPreset, 0, "20m", false},
        {"a preset without a frequency is ignored", [](TTuneInput& in, TMemory&) {
             in.Request = Request(trkMemoryRecall);
             in.Request.Preset.ModeA = "USB";
         }, false, false, 0, "", -1, rwNone, 0, "", false},
        // Mode requests for the active VFO.
        {"CW lock: the mode combo's USB goes back to the CW variant in use", [](TTuneInput& in, TMemory&) {
             in.Locks.MaintainCw = true;
             // The requested USB is refused and the variant in use, CWR, is kept rather than plain
             // CW. It differs from the data convention at 14.074 MHz, hence the override.
             in.Snap.ModeA = "CWR";
             in.Snap.PassbandHz = 500;
             in.Request = Request(trkModeSelect);
             in.Request.Mode = "USB";
             in.Request.Filter = 1;
         }, true, false, 14074000, "CWR", -1, rwNone, 0, "", true},
        {"the BW item keeps the passband for the same mode", [](TTuneInput& in, TMemory&) {
             Online(in);
             // Changed after Online, so just the shown state holds 1234. Filter item 3 stands for
             // a passband that matches no preset, and choosing the same mode again must not
             // replace it.
             in.Snap.PassbandHz = 1234;
             in.Request = Request(trkModeSelect);
             in.Request.Mode = "USB";
             in.Request.Filter = 3;
         }, true, false, 14074000, "USB", 1234, rwSetMode, KQuietTuneMs, "", true},
        {"the BW item gives way to the normal filter for another mode", [](TTuneInput& in, TMemory&) {
             // The 1234 Hz belonged to USB and is not carried over to PKTUSB. That mode is also
             // the segment's own, so no override is marked.
             in.Snap.PassbandHz = 1234;
             in.Request = Request(trkModeSelect);
             in.Request.Mode = "PKTUSB";
             in.Request.Filter = 3;
         }, true, false, 14074000, "PKTUSB", DefaultPassbandHz("PKTUSB", rfpNormal), rwNone, 0, "", false},
        {"a client's USB under a data lock becomes the lock's mode", [](TTuneInput& in, TMemory&) {
             Online(in);
             in.Locks.MaintainFreeDv = true;
             in.Locks.FreeDvPolicy = Model::FreeDvRigLock::fdvRigLockData;
             in.Request = Request(trkExternalMode);
             in.Request.Mode = "usb";
         }, true, false, 14074000, "PKTUSB", DefaultPassbandHz("PKTUSB", rfpNormal), rwSetMode, KQuietTuneMs, "",
         false},
        {"a client's passband stays when a lock replaced the mode", [](TTuneInput& in, TMemory&) {
             in.Locks.MaintainFreeDv = true;
             in.Locks.FreeDvPolicy = Model::FreeDvRigLock::fdvRigLockData;
             in.Request = Request(trkExternalMode);
             in.Request.Mode = "USB";
             // A passband named by the client is kept even though the lock changed the mode; in
             // the row above none was given and the default for PKTUSB was used.
             in.Request.PassbandHz = 1800;
         }, true, false, 14074000, "PKTUSB", 1800, rwNone, 0, "", false},
        // The rig's own dial: the convention's mode, with the automatic mode's quiet window.
        {"the rig's dial into the CW segment gets CW written", [](TTuneInput& in, TMemory&) {
             Online(in);
             // The key of the previous segment makes 14.020 MHz count as entering a new one. The
             // rig has already moved, so just the mode is written, with the segment's 500 Hz and
             // the automatic mode's own quiet time.
             in.AutoMode.LastSegmentKey = "20m:DATA";
             in.Request = Request(trkRigDialMoved);
             in.Request.FreqHz = 14020000;
             in.Request.Mode = "USB";
             in.Request.PassbandHz = 2400;
         }, true, false, 14020000, "CW", 500, rwSetMode, KQuietAutoModeMs, "", false},
        {"a move within the segment writes nothing", [](TTuneInput& in, TMemory&) {
             Online(in);
             // With the key already on this segment the dial move is no segment change, so the
             // override and USB survive and the rig is not written to while the operator turns the
             // dial.
             in.AutoMode.LastSegmentKey = "20m:CW1";
             in.AutoMode.ManualOverride = true;
             in.Request = Request(trkRigDialMoved);
             in.Request.FreqHz = 14020000;
             in.Request.Mode = "USB";
             in.Request.PassbandHz = 2400;
         }, true, false, 14020000, "USB", 2400, rwNone, 0, "", true},
        {"the segment's mode already set writes nothing", [](TTuneInput& in, TMemory&) {
             Online(in);
             // A new segment, but the rig already has its mode: writing it again would be needless
             // traffic and would open a quiet window for nothing.
             in.AutoMode.LastSegmentKey = "20m:DATA";
             in.Request = Request(trkRigDialMoved);
             in.Request.FreqHz = 14020000;
             in.Request.Mode = "CW";
             in.Request.PassbandHz = 500;
         }, true, false, 14020000, "CW", 500, rwNone, 0, "", false},
    };
    for (const TDecisionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTuneInput in = IdleInput();
        TMemory memory;
        // The setup runs before the memory callback is attached. The callback refers to the local
        // map, so it must not be used after this round of the loop.
        c.Setup(in, memory);
        in.BandMemory = [&memory](const QString& ABand, TBandState& AState) {
            // A band without an entry returns false and leaves the output as it was; the decision
            // then falls back on the band's default.
            if (!memory.contains(ABand))
                return false;
            AState = memory.value(ABand);
            return true;
        };
        const TTuneDecision d = DecideTuning(in);
        EXPECT_EQ(d.Act, c.Act);
        if (!c.Act)
            continue;
        EXPECT_EQ(d.TargetVfoB, c.TargetVfoB);
        EXPECT_EQ(d.FreqHz, c.FreqHz);
        EXPECT_EQ(d.Mode, QString::fromLatin1(c.Mode));
        // A passband of -1 marks a row that does not check it.
        if (c.PassbandHz >= 0) {
            EXPECT_EQ(d.PassbandHz, c.PassbandHz);
        }
        EXPECT_EQ(d.RigWrite, c.Write);
        EXPECT_EQ(d.QuietMs, c.QuietMs);
        // The band is derived from the remembered frequency, so this also checks that the state
        // saved is the one left and not the new one. Nothing remembered compares as an empty text.
        EXPECT_EQ(d.RememberLeft ? BandOfFreqHz(d.RememberLeft->FreqHz) : QString(), QString::fromLatin1(c.RememberedBand));
        EXPECT_EQ(d.AutoMode.ManualOverride, c.Override);
    }
}

TEST(RigTuningDecision, TheDialLockBannerTheEntryAndTheCombosFollowTheRequest)
{
    TTuneInput in = IdleInput();
    in.Snap.DialLocked = true;
    in.Request = Request(trkWheel);
    in.Request.Notches = 1;
    TTuneDecision d = DecideTuning(in);
    // A locked dial answers with a banner and its display time instead of a tune.
    EXPECT_EQ(d.Banner, KDialLockBanner);
    EXPECT_EQ(d.BannerMs, KDialLockBannerMs);

    // Typed entries are replaced by the tuned frequency; other tunes of the active
    // VFO only follow it; the inactive VFO leaves the entry, keypad and combos alone.
    in = IdleInput();
    in.Request = Request(trkQsyEntry);
    in.Request.Text = "14.2";
    d = DecideTuning(in);
    EXPECT_EQ(d.Entry, euReplace);
    EXPECT_TRUE(d.UpdateKeypadTitle);
    in.Request = Request(trkStep);
    in.Request.DeltaHz = 1000;
    EXPECT_EQ(DecideTuning(in).Entry, euFollow);
    // The request is the same step as before with just the target changed, so the differences that
    // follow come from the VFO alone.
    in.Request.TargetVfoB = true;
    d = DecideTuning(in);
    EXPECT_EQ(d.Entry, euNone);
    EXPECT_FALSE(d.UpdateKeypadTitle);
    EXPECT_FALSE(d.SyncCombos);
    EXPECT_FALSE(d.RememberLeft.has_value());

    // A forced band select remembers the band even without a band change.
    in = IdleInput();
    Online(in);
    in.AutoMode.FollowConventions = false;
    in.Request = Request(trkTune);
    in.Request.FreqHz = 14100000;
    // 14.100 MHz is in the same band and the mode stays, so without this flag the row would be a
    // plain frequency write with nothing remembered.
    in.Request.ForceBandSelect = true;
    d = DecideTuning(in);
    EXPECT_TRUE(d.ForceBandSelect);
    EXPECT_EQ(d.RigWrite, rwTuneBand);
    // Must be an assertion that stops the test, because the next line reads the optional and may
    // not do so when it is empty.
    ASSERT_TRUE(d.RememberLeft.has_value());
    EXPECT_EQ(d.RememberLeft->FreqHz, 14074000);

    // Without band memory the conventions-off band change takes the band's default mode.
    in = IdleInput();
    in.AutoMode.FollowConventions = false;
    in.Request = Request(trkQsyEntry);
    // 3.7 MHz lies in another band, and the idle input has no band memory callback set, so the
    // decision must manage without one.
    in.Request.Text = "3.7";
    d = DecideTuning(in);
    EXPECT_EQ(d.Mode, QStringLiteral("LSB"));
    EXPECT_TRUE(d.SyncCombos);
}

TEST(RigTuningDecision, TheFilterItemOfAPassbandIsThePresetWithinSixtyHertz)
{
    EXPECT_EQ(FilterItemForPassband("USB", DefaultPassbandHz("USB", Model::RigControl::rfpWide)), 0);
    // The tolerance includes its end, so 60 Hz off the preset still selects it, and it works in
    // both directions, as the narrow CW case 40 Hz below shows. Items 0, 1 and 2 are wide, normal
    // and narrow; a passband near none of them gives item 3.
    EXPECT_EQ(FilterItemForPassband("USB", DefaultPassbandHz("USB", rfpNormal) + 60), 1);
    EXPECT_EQ(FilterItemForPassband("CW", DefaultPassbandHz("CW", rfpNarrow) - 40), 2);
    EXPECT_EQ(FilterItemForPassband("USB", 1234), 3);
}
