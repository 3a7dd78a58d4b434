// The rig operations as plain functions: what each shows at once (snapshot and
// holds) and what its write sends, per family, through a recording sink.
#include "Service.RigControl.Operations.h"

#include "RecordingRigSink.h"

#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Meters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Service::RigControl;
using namespace Service::RigControl::Operations;
using namespace Model::RigControl;
using RigTest::Bit;
using RigTest::TRecordingSink;
using V = std::vector<std::string>;

namespace {

// Fixed tick passed to each Apply call that takes a time, so hold deadlines can be checked as
// exact sums: a 1500 ms hold ends at 101500. Since it isn't 0, an UntilTick that is still 0 after
// a call shows that no hold was set.
constexpr std::uint64_t kOperationsNow = 100000;

// What a text-CAT definition usually writes: both frequencies and the modes.
constexpr std::uint32_t kOperationsTextRig = Bit(OmniRig::pmFreqA) | Bit(OmniRig::pmFreqB) | Bit(OmniRig::pmCW_U) |
                                   Bit(OmniRig::pmCW_L) | Bit(OmniRig::pmSSB_U) | Bit(OmniRig::pmSSB_L) |
                                   Bit(OmniRig::pmAM) | Bit(OmniRig::pmFM) | Bit(OmniRig::pmRx) | Bit(OmniRig::pmTx);

// Common starting point: VFO A on 7.074 MHz, VFO B on 7.100 MHz, both in USB. The two frequencies
// differ so that a swap or copy is visible, and both lie in 40 m, so a tune to 20 m crosses a band
// edge. The address 0x94 comes back as the third byte of the expected CI-V frames. Fields not set
// here keep the values of CreateDefault.
TRigSnapshot Connected(TCustomCatFamily AFamily, const char* AModel)
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.State = rcsConnected;
    s.CustomCatFamily = AFamily;
    s.RigModel = QString::fromLatin1(AModel);
    s.IcomCivAddr = 0x94;
    s.FreqAHz = 7074000;
    s.FreqBHz = 7100000;
    s.ModeA = s.ModeB = QStringLiteral("USB");
    return s;
}

// AWritable is a bit mask of the OmniRig parameters the sink reports as writable. With 0,
// frequency writes have to go out as CAT text. In the log, "W" is a parameter write, "T" a CAT
// text, "H" a hex frame, "V" a VFO command and "P" a pause in milliseconds.
TRecordingSink Sink(std::uint32_t AWritable, std::uint32_t AReadable = 0)
{
    TRecordingSink s;
    s.Writable = AWritable;
    s.Readable = AReadable;
    return s;
}

} // namespace

TEST(RigOperations, FrequencyWritesKeepTheFloorAndTheDialLock)
{
    TRigSnapshot s = Connected(ccfKenwoodAscii, "TS-590");
    TRigBuildState st;
    TFreqWrite w;
    // A frequency below 10 kHz is raised to 10000, not refused, so the call still returns true.
    // RxFreqHz follows because VFO A is the one being received.
    ASSERT_TRUE(ApplyVfoFreq(s, st, false, 5000, kOperationsNow, w));
    EXPECT_EQ(s.FreqAHz, 10000);
    EXPECT_EQ(s.RxFreqHz, 10000);
    EXPECT_EQ(st.Holds.FreqAHz, 10000);
    EXPECT_EQ(st.Holds.FreqAUntilTick, kOperationsNow + 1500);
    TRecordingSink sink = Sink(0);
    // The write is built from the raised value, not the asked one: Kenwood text carries 11 digits,
    // so 10000 becomes 00000010000.
    RunVfoFreq(&sink, w);
    EXPECT_EQ(sink.Log, V{"T FA00000010000;"});

    // One hertz below the floor, this time on VFO B, which has its own hold.
    ASSERT_TRUE(ApplyVfoFreq(s, st, true, 9999, kOperationsNow, w));
    EXPECT_EQ(s.FreqBHz, 10000);
    EXPECT_EQ(st.Holds.FreqBUntilTick, kOperationsNow + 1500);

    s.DialLocked = true;
    // The lock must leave both the snapshot and the holds alone. The copy keeps the old
    // frequencies for comparison, and the fresh st2 has no holds yet, so a refused call that still
    // set one would show up.
    const TRigSnapshot before = s;
    TRigBuildState st2;
    EXPECT_FALSE(ApplyVfoFreq(s, st2, false, 14074000, kOperationsNow, w));
    TSwapWrite sw;
    EXPECT_FALSE(ApplySwapVfoAB(s, st2, kOperationsNow, sw));
    TBandTuneWrite bt;
    EXPECT_FALSE(ApplyBandTune(s, st2, QStringLiteral("20m"), 14074000, {}, 0, false, false, kOperationsNow, bt));
    EXPECT_EQ(s.FreqAHz, before.FreqAHz);
    EXPECT_EQ(s.FreqBHz, before.FreqBHz);
    EXPECT_EQ(st2.Holds.FreqAUntilTick, 0u);
    // Copy, split and mode ignore the dial lock.
    ApplySplit(s, st2, true, kOperationsNow);
    EXPECT_TRUE(s.SplitEnabled);
    ApplyCopyVfoAtoB(s, st2, kOperationsNow);
    EXPECT_EQ(s.FreqBHz, s.FreqAHz);
    ApplyModeAndFilter(s, st2, QStringLiteral("CW"), 0, kOperationsNow);
    EXPECT_EQ(s.ModeA, QStringLiteral("CW"));
}

TEST(RigOperations, FrequencyWriteBytesPerFamily)
{
    struct TCase
    {
        TCustomCatFamily Family;
        std::uint32_t Writable;
        // Copied to the sink below; it tells whether the CI-V definition addresses the selected
        // and unselected VFO instead of A and B.
        bool CivSelected;
        bool VfoB;
        // The complete log, so an additional write fails the case as well as a missing one.
        V Expected;
    };
    // With nothing writable, the family picks the text: Yaesu pads the frequency to 9 digits
    // (014074000), Kenwood and Elecraft to 11 (00014074000). Once the parameter is writable it
    // wins over the text, as the Kenwood row with kOperationsTextRig shows. Where only the plain
    // pmFreq is writable, VFO A goes through that.
    const TCase cases[] = {
        {ccfYaesuNewCat, 0, false, false, {"T FA014074000;"}},
        {ccfYaesuNewCat, 0, false, true, {"T FB014074000;"}},
        {ccfKenwoodAscii, 0, false, true, {"T FB00014074000;"}},
        {ccfElecraftAscii, 0, false, false, {"T FA00014074000;"}},
        {ccfKenwoodAscii, kOperationsTextRig, false, false, {"W pmFreqA=14074000"}},
        // CI-V selected/unselected VFO commands: VFO B is the unselected one.
        {ccfIcomCiV, Bit(OmniRig::pmFreqA) | Bit(OmniRig::pmFreqB), true, true, {"W pmFreqB=14074000"}},
        {ccfIcomCiV, Bit(OmniRig::pmFreq), false, false, {"W pmFreq=14074000"}},
    };
    for (const TCase& c : cases) {
        TRigSnapshot s = Connected(c.Family, "RIG");
        TRigBuildState st;
        TFreqWrite w;
        ASSERT_TRUE(ApplyVfoFreq(s, st, c.VfoB, 14074000, kOperationsNow, w));
        TRecordingSink sink = Sink(c.Writable);
        sink.CivSelected = c.CivSelected;
        RunVfoFreq(&sink, w);
        EXPECT_EQ(sink.Log, c.Expected) << c.Family << " B=" << c.VfoB;
    }
}

TEST(RigOperations, OfflineVfoState)
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    // Each argument tests a different edge: 5000 is raised to the floor, the blank and the empty
    // mode both end as USB, a passband of 0 gives 2400, and the VFO name is accepted in lower
    // case.
    ApplyOfflineVfoState(s, 5000, 0, QStringLiteral(" "), {}, 0, true, QStringLiteral("vfob"));
    EXPECT_EQ(s.FreqAHz, 10000);
    EXPECT_EQ(s.FreqBHz, 14225000); // 0 leaves it
    EXPECT_EQ(s.ModeA, QStringLiteral("USB"));
    EXPECT_EQ(s.ModeB, QStringLiteral("USB"));
    EXPECT_EQ(s.PassbandHz, 2400);
    EXPECT_TRUE(s.SplitEnabled);
    EXPECT_EQ(s.ActiveVfo, QStringLiteral("VFOB"));
    ApplyOfflineVfoState(s, 7074000, 7100000, QStringLiteral("lsb"), QStringLiteral("cw"), 500, false,
                         QStringLiteral("B"));
    // "B" isn't taken as a short form of "VFOB"; it ends as VFO A.
    EXPECT_EQ(s.ActiveVfo, QStringLiteral("VFOA"));
    EXPECT_EQ(s.ModeB, QStringLiteral("CW"));
    EXPECT_EQ(s.PassbandHz, 500);
    EXPECT_EQ(s.RxFreqHz, 7074000);
    // Cleared first, so the VFOA expected below has to come from the call itself and can't be left
    // over from the one before.
    s.ActiveVfo.clear();
    ApplyOfflineVfoState(s, 0, 0, QStringLiteral("USB"), {}, 0, false, {});
    EXPECT_EQ(s.ActiveVfo, QStringLiteral("VFOA"));
}

TEST(RigOperations, VfoSelection)
{
    // Disconnected: shown, nothing held.
    TRigSnapshot off = TRigSnapshot::CreateDefault();
    // Without a mode of its own, VFO B takes over A's when it is selected.
    off.ModeB.clear();
    TRigBuildState offState;
    ApplyActiveVfo(off, offState, true, false, kOperationsNow);
    EXPECT_EQ(off.ActiveVfo, QStringLiteral("VFOB"));
    EXPECT_EQ(off.ModeB, off.ModeA);
    EXPECT_EQ(off.RxFreqHz, off.FreqBHz);
    EXPECT_EQ(offState.Holds.VfoUntilTick, 0u);

    // Connected: the VFO held 1800 ms, both frequencies at least 950 ms.
    TRigSnapshot s = Connected(ccfKenwoodAscii, "TS-590");
    TRigBuildState st;
    // VFO A already has a hold that outlasts the 950 ms of a VFO change. The later deadline has to
    // win: A stays at 101500, while B, which had no hold, gets 100950.
    st.Holds.FreqAHz = 7074000;
    st.Holds.FreqAUntilTick = kOperationsNow + 1500;
    // The rig's VFO counts as known before the call, so the switch to B must also reach CatVfoIsB,
    // not just the snapshot.
    st.CatVfoKnown = true;
    ApplyActiveVfo(s, st, true, true, kOperationsNow);
    EXPECT_EQ(st.Holds.ActiveVfo, QStringLiteral("VFOB"));
    EXPECT_EQ(st.Holds.VfoUntilTick, kOperationsNow + 1800);
    EXPECT_EQ(st.Holds.FreqAUntilTick, kOperationsNow + 1500);
    EXPECT_EQ(st.Holds.FreqBHz, 7100000);
    EXPECT_EQ(st.Holds.FreqBUntilTick, kOperationsNow + 950);
    EXPECT_TRUE(st.CatVfoIsB);

    struct TCase
    {
        const char* Name;
        TCustomCatFamily Family;
        const char* Model;
        bool Split;
        bool VfoB;
        std::uint32_t Writable;
        V Expected;
    };
    // In the pair names the first letter is the receive VFO and the second the transmit VFO, so
    // receiving on B with split is pmVfoBA. Offering pairs and plain commands together shows which
    // is preferred: with split the pair, without split the plain VFO.
    const std::uint32_t all = Bit(OmniRig::pmVfoAA) | Bit(OmniRig::pmVfoAB) | Bit(OmniRig::pmVfoBA) |
                              Bit(OmniRig::pmVfoBB) | Bit(OmniRig::pmVfoA) | Bit(OmniRig::pmVfoB);
    // Only the simplex pairs. With split on neither may be used, since pmVfoAA would put receive
    // and transmit on the same VFO; the plain pmVfoA is sent instead.
    const std::uint32_t pairs = Bit(OmniRig::pmVfoAA) | Bit(OmniRig::pmVfoBB);
    // Without writable VFO parameters, the Yaesu rows depend on the model: FTDX101D and FTDX10 get
    // the VS text, FT-991 gets nothing. Split makes no difference to the VS text.
    const TCase cases[] = {
        {"split pairing", ccfKenwoodAscii, "TS-590", true, true, all, {"V pmVfoBA"}},
        {"split pairing A", ccfKenwoodAscii, "TS-590", true, false, all, {"V pmVfoAB"}},
        {"plain VFO wins over simplex pairing", ccfKenwoodAscii, "TS-590", false, true, all, {"V pmVfoB"}},
        {"simplex pairing without plain VFO", ccfKenwoodAscii, "TS-590", false, true, pairs, {"V pmVfoBB"}},
        {"split without split pairing",
         ccfKenwoodAscii,
         "TS-590",
         true,
         false,
         pairs | Bit(OmniRig::pmVfoA),
         {"V pmVfoA"}},
        {"modern Yaesu", ccfYaesuNewCat, "FTDX101D", false, true, 0, {"T VS1;"}},
        {"modern Yaesu A", ccfYaesuNewCat, "FTDX10", true, false, 0, {"T VS0;"}},
        {"older Yaesu", ccfYaesuNewCat, "FT-991", false, true, 0, {}},
    };
    for (const TCase& c : cases) {
        TRigSnapshot r = Connected(c.Family, c.Model);
        r.SplitEnabled = c.Split;
        TRigBuildState rs;
        const TVfoSelectWrite w = ApplyActiveVfo(r, rs, c.VfoB, true, kOperationsNow);
        TRecordingSink sink = Sink(c.Writable);
        // The return value tells whether a command went out, so the FT-991 row with its empty log
        // must give false.
        EXPECT_EQ(RunActiveVfo(&sink, w), !c.Expected.empty()) << c.Name;
        EXPECT_EQ(sink.Log, c.Expected) << c.Name;
    }
}

TEST(RigOperations, SwapAndCopy)
{
    TRigSnapshot s = Connected(ccfKenwoodAscii, "TS-590");
    // An empty mode on B must not wipe A's mode in the swap: ModeA is still USB afterwards.
    s.ModeB.clear();
    TRigBuildState st;
    TSwapWrite sw;
    ASSERT_TRUE(ApplySwapVfoAB(s, st, kOperationsNow, sw));
    EXPECT_EQ(s.FreqAHz, 7100000);
    EXPECT_EQ(s.FreqBHz, 7074000);
    EXPECT_EQ(s.ModeA, QStringLiteral("USB"));
    EXPECT_EQ(s.RxFreqHz, 7100000);
    EXPECT_EQ(st.Holds.ModeBUntilTick, kOperationsNow + 1800);
    EXPECT_EQ(st.Holds.FreqBHz, 7074000);
    TRecordingSink swap = Sink(Bit(OmniRig::pmVfoSwap));
    RunSwapVfoAB(&swap, sw);
    EXPECT_EQ(swap.Log, V{"V pmVfoSwap"});
    TRecordingSink noSwap = Sink(0);
    RunSwapVfoAB(&noSwap, sw);
    // Without a swap command the exchange is written as two frequencies, A first, each with its
    // new value. No mode is written on this path.
    EXPECT_EQ(noSwap.Log, (V{"T FA00007100000;", "T FB00007074000;"}));

    // VFO B empty: nothing changes, but a swap command still goes out.
    TRigSnapshot e = Connected(ccfKenwoodAscii, "TS-590");
    e.FreqBHz = 0;
    TRigBuildState es;
    ASSERT_TRUE(ApplySwapVfoAB(e, es, kOperationsNow, sw));
    EXPECT_EQ(e.FreqAHz, 7074000);
    // A zero in the write means there is no frequency to send, so without a swap command
    // RunSwapVfoAB stays silent. The true returned above is still needed for the swap command to
    // go out.
    EXPECT_EQ(sw.NewFreqA, 0);
    EXPECT_EQ(es.Holds.FreqAUntilTick, 0u);
    TRecordingSink empty = Sink(0);
    RunSwapVfoAB(&empty, sw);
    EXPECT_TRUE(empty.Log.empty());
    // This sink still holds the entry from the first swap, which is why only the last entry is
    // compared.
    RunSwapVfoAB(&swap, sw);
    EXPECT_EQ(swap.Log.back(), "V pmVfoSwap");

    // Copy A to B, and B to A while B is active.
    TRigSnapshot c = Connected(ccfKenwoodAscii, "TS-590");
    c.ModeA = QStringLiteral("CW");
    TRigBuildState cs;
    // The active VFO is the source. Here that is A, so B takes A's frequency and mode, and the
    // fallback text writes FB.
    TCopyWrite cw = ApplyCopyVfoAtoB(c, cs, kOperationsNow);
    EXPECT_EQ(c.FreqBHz, 7074000);
    EXPECT_EQ(c.ModeB, QStringLiteral("CW"));
    EXPECT_EQ(cs.Holds.FreqBUntilTick, kOperationsNow + 1500);
    EXPECT_EQ(cs.Holds.ModeB, QStringLiteral("CW"));
    TRecordingSink copy = Sink(0);
    RunCopyVfoAtoB(&copy, cw);
    EXPECT_EQ(copy.Log, V{"T FB00007074000;"});
    TRecordingSink equal = Sink(Bit(OmniRig::pmVfoEqual));
    RunCopyVfoAtoB(&equal, cw);
    EXPECT_EQ(equal.Log, V{"V pmVfoEqual"});

    TRigSnapshot b = Connected(ccfKenwoodAscii, "TS-590");
    // With B active the direction turns round in spite of the function's name: A takes 7100000 and
    // LSB, and the hold lands on A.
    b.ActiveVfo = QStringLiteral("VFOB");
    b.ModeB = QStringLiteral("LSB");
    TRigBuildState bs;
    cw = ApplyCopyVfoAtoB(b, bs, kOperationsNow);
    EXPECT_EQ(b.FreqAHz, 7100000);
    EXPECT_EQ(b.ModeA, QStringLiteral("LSB"));
    EXPECT_EQ(bs.Holds.FreqAUntilTick, kOperationsNow + 1500);
    // From B, the equal command is used only where the definition addresses the
    // selected VFO; otherwise VFO A is written.
    TRecordingSink fromB = Sink(Bit(OmniRig::pmVfoEqual));
    RunCopyVfoAtoB(&fromB, cw);
    EXPECT_EQ(fromB.Log, V{"T FA00007100000;"});
    TRecordingSink civ = Sink(Bit(OmniRig::pmVfoEqual));
    civ.CivSelected = true;
    RunCopyVfoAtoB(&civ, cw);
    EXPECT_EQ(civ.Log, V{"V pmVfoEqual"});
}

TEST(RigOperations, SplitWrites)
{
    struct TCase
    {
        const char* Name;
        bool RxOnB;
        bool Enabled;
        std::uint32_t Writable;
        V Expected;
    };
    const std::uint32_t split = Bit(OmniRig::pmSplitOn) | Bit(OmniRig::pmSplitOff);
    const std::uint32_t pairs = Bit(OmniRig::pmVfoBA) | Bit(OmniRig::pmVfoBB) | Bit(OmniRig::pmVfoB);
    // The order of preference: the split commands win wherever they are writable, then the VFO
    // pairs when receiving on B, and last the frequency calls. Those name the receive frequency
    // first, so split with receive on B gives 7100000 then 7074000, and simplex gives the receive
    // frequency alone. A writable plain pmVfoB isn't used for split.
    const TCase cases[] = {
        {"split commands", false, true, split | pairs, {"SPLIT pmSplitOn"}},
        {"split commands off", true, false, split, {"SPLIT pmSplitOff"}},
        {"rx on B, on", true, true, pairs, {"V pmVfoBA"}},
        {"rx on B, off", true, false, pairs, {"V pmVfoBB"}},
        {"rx on B, on, no pairs", true, true, Bit(OmniRig::pmVfoB), {"SPLITMODE 7100000 7074000"}},
        {"rx on B, off, no pairs", true, false, Bit(OmniRig::pmVfoB), {"SIMPLEX 7100000"}},
        {"rx on A, on", false, true, 0, {"SPLITMODE 7074000 7100000"}},
        {"rx on A, off", false, false, pairs, {"SIMPLEX 7074000"}},
    };
    for (const TCase& c : cases) {
        TRigSnapshot s = Connected(ccfNone, "RIG");
        // Receiving on B is set up with both fields. ActiveVfo alone isn't treated the same way
        // everywhere: ModeAndFilter has a case where B is active but the rig can't select it.
        if (c.RxOnB) {
            s.ActiveVfo = QStringLiteral("VFOB");
            s.RigSupportsVfoSelect = true;
        }
        TRigBuildState st;
        const TSplitWrite w = ApplySplit(s, st, c.Enabled, kOperationsNow);
        EXPECT_EQ(s.SplitEnabled, c.Enabled);
        EXPECT_EQ(st.Holds.Split, c.Enabled);
        EXPECT_EQ(st.Holds.SplitUntilTick, kOperationsNow + 1500);
        TRecordingSink sink = Sink(c.Writable);
        RunSplit(&sink, w);
        EXPECT_EQ(sink.Log, c.Expected) << c.Name;
    }
}

TEST(RigOperations, BandTuningSwitchesBandThenModeFrequencyAndPassband)
{
    TRigSnapshot s = Connected(ccfKenwoodAscii, "TS-590");
    TRigBuildState st;
    TBandTuneWrite w;
    // The mode arrives as "usb " and has to be trimmed and put in upper case. The passband 0 asks
    // for the mode's own width, 2400 for USB.
    ASSERT_TRUE(
        ApplyBandTune(s, st, QStringLiteral("20m"), 14074000, QStringLiteral("usb "), 0, false, false, kOperationsNow, w));
    EXPECT_EQ(s.FreqAHz, 14074000);
    EXPECT_EQ(s.ModeA, QStringLiteral("USB"));
    EXPECT_EQ(s.PassbandHz, 2400);
    EXPECT_EQ(s.RxFreqHz, 14074000);
    // Band tuning holds frequency, mode and passband for 3500 ms, against 1500 ms for the plain
    // frequency write, and all three end together.
    EXPECT_EQ(st.Holds.FreqAUntilTick, kOperationsNow + 3500);
    EXPECT_EQ(st.Holds.ModeUntilTick, kOperationsNow + 3500);
    EXPECT_EQ(st.Holds.PassbandHz, 2400);
    EXPECT_EQ(st.Holds.PassbandUntilTick, kOperationsNow + 3500);
    // Decided by comparing the target band with the frequency shown before the call, 7074000,
    // which is in 40 m.
    EXPECT_TRUE(w.NeedBandSwitch);
    QString sh, sl;
    // The filter and band texts are built with the production functions, so this test fixes the
    // order and the pauses, not the texts themselves.
    ASSERT_TRUE(BuildKenwoodFilterCommands(2400, QStringLiteral("USB"), sh, sl));
    const std::string select =
        BuildBandSelectCommand(ccfKenwoodAscii, QStringLiteral("TS-590"), QStringLiteral("20m")).toStdString();
    ASSERT_FALSE(select.empty());
    TRecordingSink sink = Sink(kOperationsTextRig);
    RunBandTune(&sink, w, sink.Pauser());
    // The frequency follows the band select and the mode, so the asked 14074000 has the last word
    // over whatever they brought up. The passband comes at the very end, the low edge text (sl)
    // before the high one (sh).
    EXPECT_EQ(sink.Log, (V{"T " + select, "P 90", "W pmSSB_U=0", "P 65", "W pmFreqA=14074000", "P 25",
                           "T " + sl.toStdString(), "T " + sh.toStdString()}));
    // The link given up during the first pause: nothing after it.
    TRecordingSink stopped = Sink(kOperationsTextRig);
    // Pauser(false) makes the pause report that the link is gone, and RunBandTune has to stop
    // there.
    RunBandTune(&stopped, w, stopped.Pauser(false));
    EXPECT_EQ(stopped.Log, (V{"T " + select, "P 90"}));

    // Already on 20 m: no band select.
    TRigBuildState st2;
    // Relies on the call above having left s on 14074000; the checks in this block build on each
    // other and can't be reordered freely.
    ASSERT_TRUE(
        ApplyBandTune(s, st2, QStringLiteral("20m"), 14200000, QStringLiteral("USB"), 0, false, false, kOperationsNow, w));
    EXPECT_FALSE(w.NeedBandSwitch);
    // "GEN" never selects a band unless forced; an empty band is the frequency's.
    ASSERT_TRUE(ApplyBandTune(s, st2, QStringLiteral("gen"), 7074000, {}, 0, false, false, kOperationsNow, w));
    // VFO A moved from 14.2 to 7.074 MHz, so a named band would have needed a switch here. The
    // lower-case "gen" is recognised as well.
    EXPECT_FALSE(w.NeedBandSwitch);
    // The first flag forces the band select, the second picks VFO B. The frequency is already
    // 7074000 from the previous call, so only the force can explain the switch.
    ASSERT_TRUE(ApplyBandTune(s, st2, QStringLiteral("GEN"), 7074000, {}, 0, true, false, kOperationsNow, w));
    EXPECT_TRUE(w.NeedBandSwitch);
    ASSERT_TRUE(ApplyBandTune(s, st2, {}, 21074000, {}, 0, false, false, kOperationsNow, w));
    EXPECT_EQ(w.Band, QStringLiteral("15m"));
    EXPECT_TRUE(w.NeedBandSwitch);

    // A family without a band-select text writes the frequency first.
    TRigSnapshot i = Connected(ccfIcomCiV, "IC-7300");
    TRigBuildState is;
    ASSERT_TRUE(ApplyBandTune(i, is, QStringLiteral("20m"), 14074000, QStringLiteral("USB"), 0, false, false, kOperationsNow, w));
    TRecordingSink civ = Sink(Bit(OmniRig::pmFreqA) | Bit(OmniRig::pmSSB_U));
    RunBandTune(&civ, w, civ.Pauser());
    // The frequency is sent twice: first to bring the rig to the new band, with 80 ms to settle,
    // then again after the mode. The passband frame is the seventh entry.
    ASSERT_EQ(civ.Log.size(), 7u);
    EXPECT_EQ((V{civ.Log[0], civ.Log[1], civ.Log[2], civ.Log[3], civ.Log[4], civ.Log[5]}),
              (V{"W pmFreqA=14074000", "P 80", "W pmSSB_U=0", "P 65", "W pmFreqA=14074000", "P 25"}));
    // Only the start of the passband frame is compared: preamble, rig address 94, controller
    // address E0 and command 1A 03. What follows is left open.
    EXPECT_EQ(civ.Log[6].substr(0, 20), "H FE FE 94 E0 1A 03 ");

    // VFO B while the receiver is on A: mode and frequency of B only, the
    // passband stays; Elecraft pauses between them.
    TRigSnapshot k = Connected(ccfElecraftAscii, "K3");
    // Differs from the 500 asked for below, so an unwanted change of the passband would be seen.
    k.PassbandHz = 2800;
    TRigBuildState ks;
    ASSERT_TRUE(ApplyBandTune(k, ks, QStringLiteral("20m"), 14074000, QStringLiteral("CW"), 500, false, true, kOperationsNow, w));
    EXPECT_EQ(k.FreqBHz, 14074000);
    EXPECT_EQ(k.ModeB, QStringLiteral("CW"));
    EXPECT_EQ(k.PassbandHz, 2800);
    EXPECT_EQ(ks.Holds.PassbandUntilTick, 0u);
    TRecordingSink ek = Sink(0);
    RunBandTune(&ek, w, ek.Pauser());
    // MD$ is the Elecraft mode command for VFO B, and 3 is CW. No band select goes out, although B
    // moves from 40 m to 20 m.
    EXPECT_EQ(ek.Log, (V{"T MD$3;", "P 50", "T FB00014074000;"}));

    // A zero frequency is refused outright, not raised to the floor as a small one is in
    // ApplyVfoFreq.
    EXPECT_FALSE(ApplyBandTune(k, ks, QStringLiteral("20m"), 0, {}, 0, false, false, kOperationsNow, w));
}

TEST(RigOperations, ModeAndFilter)
{
    // A new mode: mode, then the frequency again after 60 ms, then the passband.
    TRigSnapshot s = Connected(ccfKenwoodAscii, "TS-590");
    TRigBuildState st;
    // The mode is trimmed and put in upper case before it is compared, shown and written.
    TModeFilterWrite w = ApplyModeAndFilter(s, st, QStringLiteral(" cw"), 500, kOperationsNow);
    EXPECT_EQ(s.ModeA, QStringLiteral("CW"));
    EXPECT_EQ(s.PassbandHz, 500);
    EXPECT_EQ(st.Holds.ModeA, QStringLiteral("CW"));
    EXPECT_EQ(st.Holds.ModeUntilTick, kOperationsNow + 3200);
    EXPECT_EQ(st.Holds.FreqAHz, 7074000);
    // The frequency gets the same 3200 ms hold as the mode because it is written again after it.
    EXPECT_EQ(st.Holds.FreqAUntilTick, kOperationsNow + 3200);
    TRecordingSink sink = Sink(kOperationsTextRig);
    RunModeAndFilter(&sink, w, sink.Pauser());
    // The width in CW is one FW text with four digits, unlike the two edge texts used for USB in
    // the band tuning test.
    EXPECT_EQ(sink.Log, (V{"W pmCW_U=0", "P 60", "W pmFreqA=7074000", "P 20", "T FW0500;"}));
    TRecordingSink stopped = Sink(kOperationsTextRig);
    RunModeAndFilter(&stopped, w, stopped.Pauser(false));
    // Stopping at the first pause drops both the frequency and the passband.
    EXPECT_EQ(stopped.Log, (V{"W pmCW_U=0", "P 60"}));

    // The same mode again: no frequency rewrite, no frequency hold, the passband still.
    TRigBuildState st2;
    w = ApplyModeAndFilter(s, st2, QStringLiteral("CW"), 0, kOperationsNow);
    // A passband of 0 means the mode's default width, not "leave as it is": the 500 set by the
    // first call is replaced.
    EXPECT_EQ(s.PassbandHz, DefaultPassbandHz(QStringLiteral("CW"), rfpNormal));
    EXPECT_EQ(st2.Holds.FreqAUntilTick, 0u);
    TRecordingSink same = Sink(kOperationsTextRig);
    RunModeAndFilter(&same, w, same.Pauser());
    // Mode, pause and passband. With the frequency and its 60 ms pause gone, the 20 ms pause moves
    // up to second place.
    EXPECT_EQ(same.Log.size(), 3u);
    EXPECT_EQ(same.Log[1], "P 20");

    // Extended CAT off: no passband.
    st2.ExtendedCatEnabled = false;
    // From CW to USB, a real mode change, so the frequency is written again and only the passband
    // is missing from the log.
    w = ApplyModeAndFilter(s, st2, QStringLiteral("USB"), 0, kOperationsNow);
    TRecordingSink noExt = Sink(kOperationsTextRig);
    RunModeAndFilter(&noExt, w, noExt.Pauser());
    EXPECT_EQ(noExt.Log, (V{"W pmSSB_U=0", "P 60", "W pmFreqA=7074000"}));

    // VFO B active but not selectable by the rig: B's mode and hold, no passband write.
    TRigSnapshot b = Connected(ccfElecraftAscii, "K3");
    b.ActiveVfo = QStringLiteral("VFOB");
    TRigBuildState bs;
    w = ApplyModeAndFilter(b, bs, QStringLiteral("LSB"), 0, kOperationsNow);
    EXPECT_EQ(b.ModeB, QStringLiteral("LSB"));
    EXPECT_EQ(b.ModeA, QStringLiteral("USB"));
    EXPECT_EQ(bs.Holds.ModeBUntilTick, kOperationsNow + 3200);
    // The frequency hold follows the VFO whose mode was set, so B's 7100000 is held and not A's.
    EXPECT_EQ(bs.Holds.FreqBHz, 7100000);
    EXPECT_EQ(bs.Holds.PassbandUntilTick, 0u);
    TRecordingSink eb = Sink(0);
    RunModeAndFilter(&eb, w, eb.Pauser());
    // Same order as for VFO A, but with the texts for B: MD$1 is LSB, then FB repeats B's
    // frequency after 60 ms.
    EXPECT_EQ(eb.Log, (V{"T MD$1;", "P 60", "T FB00007100000;"}));
}

TEST(RigOperations, RitWrites)
{
    struct TCase
    {
        const char* Name;
        TCustomCatFamily Family;
        bool UseExt;
        std::int32_t Offset;
        bool Enabled;
        std::uint32_t Writable;
        // The offset in the snapshot after the limit of 9999 Hz either way; the rig is sent this
        // value, not the asked one.
        std::int32_t Shown;
        V Expected;
    };
    const std::uint32_t rit =
        Bit(OmniRig::pmRitOn) | Bit(OmniRig::pmRitOff) | Bit(OmniRig::pmRit0) | Bit(OmniRig::pmRitOffset);
    // Text rigs get RC to clear the offset, then RU or RD with four digits; for zero, RC alone is
    // enough. CI-V sends four decimal digits with the low pair first and then the sign: -1250
    // becomes 50 12 01, and -5 becomes 05 00 01. An offset is still written when RIT is switched
    // off. Without extended CAT or a family, only the writable RIT parameters are used.
    const TCase cases[] = {
        {"clamped up", ccfKenwoodAscii, true, 12345, true, 0, 9999, {"T RC;", "T RU9999;"}},
        {"negative", ccfYaesuNewCat, true, -1250, true, 0, -1250, {"T RC;", "T RD1250;"}},
        {"zero with RIT on", ccfElecraftAscii, true, 0, true, rit, 0, {"RIT pmRitOn", "T RC;"}},
        {"off", ccfKenwoodAscii, true, 40, false, rit, 40, {"RIT pmRitOff", "T RC;", "T RU0040;"}},
        {"CI-V", ccfIcomCiV, true, -1250, true, 0, -1250, {"H FE FE 94 E0 21 00 50 12 01 FD end=FD"}},
        {"CI-V small", ccfIcomCiV, true, -5, true, 0, -5, {"H FE FE 94 E0 21 00 05 00 01 FD end=FD"}},
        {"CI-V clamped", ccfIcomCiV, true, -20000, true, 0, -9999, {"H FE FE 94 E0 21 00 99 99 01 FD end=FD"}},
        {"no extended CAT, zero", ccfKenwoodAscii, false, 0, true, rit, 0, {"RIT pmRitOn", "CLEARRIT"}},
        {"no extended CAT", ccfKenwoodAscii, false, 300, true, rit, 300, {"RIT pmRitOn", "RITOFS 300"}},
        {"no family", ccfNone, true, 300, false, Bit(OmniRig::pmRitOffset), 300, {"RITOFS 300"}},
        {"nothing writable", ccfNone, true, 300, true, 0, 300, {}},
    };
    for (const TCase& c : cases) {
        TRigSnapshot s = Connected(c.Family, "RIG");
        TRigBuildState st;
        st.ExtendedCatEnabled = c.UseExt;
        const TRitWrite w = ApplyRit(s, st, c.Offset, c.Enabled);
        EXPECT_EQ(s.RitOffsetHz, c.Shown) << c.Name;
        EXPECT_EQ(s.RitEnabled, c.Enabled) << c.Name;
        TRecordingSink sink = Sink(c.Writable);
        RunRit(&sink, w);
        EXPECT_EQ(sink.Log, c.Expected) << c.Name;
    }
}

TEST(RigOperations, RfPowerRoundsAndKeepsTheRigsRange)
{
    struct TCase
    {
        const char* Model;
        // The configured maximum doesn't raise a smaller rig's limit: the IC-705 rows set 100 here
        // and are still treated as a 10 W rig.
        double Configured;
        double Asked;
        double Shown;
        // Percent of the model's rating, taken from the rounded power: 2.4 W on a 10 W rig is
        // shown as 2 W, which is 20 percent.
        double Drive;
    };
    const TCase cases[] = {
        {"TS-590", 100, 2.4, 5, 5},     // lower bound on a 100 W rig
        {"IC-705", 100, 2.4, 2, 20},    // rounded on a 10 W rig
        {"IC-705", 100, 0.6, 1, 10},    // at least 1 W
        {"TS-590", 100, 150, 100, 100}, // at most the rating
        {"TS-590", 100, 50.5, 50, 50},  // halves to the even neighbour
        {"TS-590", 100, 51.5, 52, 52},
    };
    for (const TCase& c : cases) {
        TRigSnapshot s = Connected(ccfKenwoodAscii, c.Model);
        s.MaxPowerWatts = c.Configured;
        TRigBuildState st;
        TPowerWrite w;
        ASSERT_TRUE(ApplyRfPower(s, st, c.Asked, kOperationsNow, w)) << c.Model;
        EXPECT_DOUBLE_EQ(s.RfPowerSetWatts, c.Shown) << c.Model << " " << c.Asked;
        EXPECT_DOUBLE_EQ(s.RfPowerDrivePct, c.Drive) << c.Model << " " << c.Asked;
        EXPECT_TRUE(s.HasPowerSetpoint);
        EXPECT_TRUE(s.HasPowerMeter);
        EXPECT_DOUBLE_EQ(st.Holds.PowerWatts, c.Shown);
        EXPECT_EQ(st.Holds.PowerUntilTick, kOperationsNow + 2500);
    }
    TRigSnapshot s = Connected(ccfKenwoodAscii, "TS-590");
    TRigBuildState st;
    TPowerWrite w;
    // Zero and negative powers are refused instead of being raised to the lower bound, and no
    // setpoint is marked as present.
    EXPECT_FALSE(ApplyRfPower(s, st, 0, kOperationsNow, w));
    EXPECT_FALSE(ApplyRfPower(s, st, -3, kOperationsNow, w));
    EXPECT_FALSE(s.HasPowerSetpoint);

    struct TWriteCase
    {
        TCustomCatFamily Family;
        double Watts;
        double Rated;
        V Expected;
    };
    // The text families send whole watts in three digits. CI-V sends a share of 255 as decimal
    // digits: 50 of 100 W is 127.5, rounded to 128 and sent as 01 28. In the 2 W row the rating
    // counts as 5 W, so 1 W gives 255 / 5 = 51, sent as 00 51. The 5-byte Yaesu family gets
    // nothing.
    const TWriteCase writes[] = {
        {ccfKenwoodAscii, 50, 100, {"T PC050;"}},
        {ccfYaesuNewCat, 5, 100, {"T PC005;"}},
        {ccfElecraftAscii, 100, 100, {"T PC100;"}},
        {ccfIcomCiV, 50, 100, {"H FE FE 94 E0 14 0A 01 28 FD end=FD"}},
        {ccfIcomCiV, 100, 100, {"H FE FE 94 E0 14 0A 02 55 FD end=FD"}},
        {ccfIcomCiV, 1, 2, {"H FE FE 94 E0 14 0A 00 51 FD end=FD"}}, // scaled to at least 5 W
        {ccfYaesuLegacy5Byte, 50, 100, {}},
    };
    for (const TWriteCase& c : writes) {
        TRecordingSink sink = Sink(0);
        RunRfPower(&sink, {c.Watts, c.Rated, c.Family, 0x94});
        EXPECT_EQ(sink.Log, c.Expected) << c.Family << " " << c.Watts;
    }
}

TEST(RigOperations, TransmitState)
{
    TRigSnapshot s = Connected(ccfKenwoodAscii, "TS-590");
    TRigBuildState st;
    ApplyPtt(s, st, true);
    EXPECT_TRUE(s.IsTransmitting);
    EXPECT_TRUE(st.CatTxKnown);
    EXPECT_TRUE(st.CatTxState);
    // Meter values as they might stand during a transmission; ending it has to clear them, or the
    // display would keep showing old readings while receiving.
    s.RfPowerWatts = 80;
    s.SwrRatio = 1.7;
    s.AlcPct = 30;
    s.CompDb = 6;
    s.IdAmps = 12;
    ApplyPtt(s, st, false);
    EXPECT_FALSE(s.IsTransmitting);
    EXPECT_FALSE(st.CatTxState);
    EXPECT_EQ(s.RfPowerWatts, 0);
    // The resting value of a standing wave ratio is 1.0, not 0, since a ratio below 1 doesn't
    // exist.
    EXPECT_EQ(s.SwrRatio, 1.0);
    EXPECT_EQ(s.AlcPct, 0);
    EXPECT_EQ(s.CompDb, 0);
    EXPECT_EQ(s.IdAmps, 0);

    TRecordingSink sink = Sink(0);
    RunPtt(&sink, true);
    RunPtt(&sink, false);
    RunKenwoodDataAudioPtt(&sink, true);
    RunKenwoodDataAudioPtt(&sink, false);
    // RunPtt uses OmniRig's transmit parameters even though the sink reports nothing as writable.
    // The data audio variant sends CAT text instead: TX1 to key, and plain RX to return to
    // receive.
    EXPECT_EQ(sink.Log, (V{"TX pmTx", "TX pmRx", "T TX1;", "T RX;"}));
}
