/*
 * Pins down the texts, defaults and derived values of the rig-control records, with plain input
 * and expected output. Loose port and key texts are normalised into slot settings, a snapshot's
 * raw fields are turned into effective frequencies, modes and badges, and a capture step copies a
 * snapshot into a memory preset with odd values repaired. The tests share no state: each builds
 * its own records, sets fields directly and calls the getters. Within one test, later expectations
 * often rely on fields left over from earlier steps, so the order of statements matters.
 * Table-driven tests build a new record for each row.
 */
#include "Model.RigControl.Records.h"
#include "Support.QtPrinters.h"

#include <QDateTime>
#include <QString>
#include <gtest/gtest.h>

#include <ostream>

using namespace Model::RigControl;

namespace {

// --- slot, line and port texts -------------------------------------------------

TEST(RigRecordsSlotTexts, KeysRigNumbersAndDisplayTexts)
{
    EXPECT_EQ(CorrixSlotToKey(crxRig1), "rig1");
    EXPECT_EQ(CorrixSlotToKey(crxRig2), "rig2");
    // Keys are matched after trimming and without regard to case, so "  RIG2 " selects the second
    // slot.
    EXPECT_EQ(CorrixSlotFromKey("  RIG2 "), crxRig2);
    EXPECT_EQ(CorrixSlotFromKey("OmniRig2"), crxRig2);
    // A space inside the key is not removed, so "rig 2" is unknown. Unknown and empty keys give
    // the first slot instead of an error.
    EXPECT_EQ(CorrixSlotFromKey("rig 2"), crxRig1);
    EXPECT_EQ(CorrixSlotFromKey(""), crxRig1);
    EXPECT_EQ(CorrixSlotToRigNumber(crxRig1), 1);
    EXPECT_EQ(CorrixSlotToRigNumber(crxRig2), 2);
    EXPECT_EQ(CorrixSlotDisplayText(crxRig2), "Corrix - Rig 2");
    EXPECT_EQ(CorrixSlotDisplayText(crxRig1), "Corrix - Rig 1");
}

TEST(RigRecordsSlotTexts, LinePresetAndEngineStatusTexts)
{
    EXPECT_EQ(LinePresetToText(rlpRtsLowDtrLow), "RTS/DTR Low");
    EXPECT_EQ(LinePresetToText(rlpRtsHighDtrHigh), "RTS/DTR High");
    EXPECT_EQ(LinePresetToText(rlpRtsHighDtrLow), "RTS Hi/DTR Lo");
    EXPECT_EQ(LinePresetToText(rlpRtsLowDtrHigh), "RTS Lo/DTR Hi");
    EXPECT_EQ(LinePresetToText(rlpRtsHandshake), "RTS Handshake");
    // 9 is not one of the presets tested above, so this checks that an out-of-range value, as a
    // bad stored setting might hold, gets the same text as low/low.
    EXPECT_EQ(LinePresetToText(TCorrixLinePreset(9)), "RTS/DTR Low");

    EXPECT_EQ(EngineStatusText(0), "Not Configured");
    EXPECT_EQ(EngineStatusText(2), "Serial Port Busy / Unavailable");
    EXPECT_EQ(EngineStatusText(4), "On-Line");
    // Codes without a name of their own keep their number in the text, negative ones included, so
    // an unexpected engine status can still be identified.
    EXPECT_EQ(EngineStatusText(5), "Status 5");
    EXPECT_EQ(EngineStatusText(-1), "Status -1");
}

TEST(RigRecordsSlotTexts, ParamMaskHexIsDollarAndEightUpperCaseDigits)
{
    EXPECT_EQ(FormatParamMaskHex(0), "$00000000");
    EXPECT_EQ(FormatParamMaskHex(0x7FFFFFFE), "$7FFFFFFE");
    EXPECT_EQ(FormatParamMaskHex(0xabc), "$00000ABC");
    // The mask is a bit pattern, so -1 is printed as its 32 set bits and not with a minus sign.
    EXPECT_EQ(FormatParamMaskHex(-1), "$FFFFFFFF");
}

TEST(RigRecordsPorts, ParseComPortNumber)
{
    struct TCase
    {
        const char* Text;
        int Expected;
    };
    const TCase cases[] = {
        {"COM3", 3},      {" com12 ", 12},       {"\\\\.\\COM12", 12}, {"7", 7},    {"COM 4", 4},
        {"", 0},          {"NONE", 0},           {"No port", 0},       {"COMX", 0}, {"/dev/ttyUSB0", 0},
        {"tcp://h:1", 0}, {"COM99999999999", 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ParseComPortNumber(QString::fromUtf8(c.Text)), c.Expected) << c.Text;
}

TEST(RigRecordsPorts, ApplyPortTextSetsNumberOrCustomName)
{
    TCorrixSlotConfig config;
    // The old name is planted so that the next call has something to clear. A port number and a
    // custom name exclude each other after each call below.
    config.CustomPortName = "old";
    ApplyPortTextToSlotConfig(config, "\\\\.\\COM12");
    EXPECT_EQ(config.PortNumber, 12);
    EXPECT_TRUE(config.CustomPortName.isEmpty());

    // The 12 from the previous step must fall back to 0 here, or the slot would hold both a COM
    // number and an address. The address is stored trimmed.
    ApplyPortTextToSlotConfig(config, "  tcp://192.168.1.20:4532 ");
    EXPECT_EQ(config.PortNumber, 0);
    EXPECT_EQ(config.CustomPortName, "tcp://192.168.1.20:4532");

    ApplyPortTextToSlotConfig(config, "/dev/ttyUSB0");
    EXPECT_EQ(config.PortNumber, 0);
    EXPECT_EQ(config.CustomPortName, "/dev/ttyUSB0");

    // Both fields are filled at this point, as the custom name is still "/dev/ttyUSB0".
    // Placeholder text such as "no ports found" must clear both and must not be stored as a port
    // name.
    config.PortNumber = 5;
    ApplyPortTextToSlotConfig(config, "no ports found");
    EXPECT_EQ(config.PortNumber, 0);
    EXPECT_TRUE(config.CustomPortName.isEmpty());

    config.CustomPortName = "x";
    ApplyPortTextToSlotConfig(config, "none");
    EXPECT_TRUE(config.CustomPortName.isEmpty());
}

TEST(RigRecordsSlotConfig, DefaultsPortTextAndFraming)
{
    const TCorrixSlotConfig d = TCorrixSlotConfig::CreateDefault();
    EXPECT_EQ(d.RigType, "NONE");
    EXPECT_EQ(d.PortNumber, 0);
    EXPECT_EQ(d.BaudRate, 38400);
    EXPECT_EQ(d.DataBits, 8);
    EXPECT_EQ(d.ParityIndex, 0);
    EXPECT_EQ(d.StopBitsIndex, 0);
    EXPECT_EQ(d.LinePreset, rlpRtsLowDtrLow);
    EXPECT_EQ(d.PollMs, 250);
    EXPECT_EQ(d.TimeoutMs, 3000);
    EXPECT_EQ(d.PortDisplayText(), "No Port");

    // Starts from the checked defaults, so the summary "38400 8N1" comes from 8 data bits, parity
    // index 0 (N) and stop bits index 0 (1).
    TCorrixSlotConfig c = d;
    c.PortNumber = 3;
    EXPECT_EQ(c.PortDisplayText(), "COM3");
    EXPECT_EQ(c.FramingSummary(), "COM3 @ 38400 8N1 (RTS/DTR Low)");

    // PortNumber is still 3, which shows that a custom name takes precedence in the text. The
    // other values test the upper limits: 9 data bits are shown as 8 and parity index 7 as S. Stop
    // bits index 1 is valid and means 1.5.
    c.CustomPortName = "/dev/ttyUSB0";
    c.BaudRate = 9600;
    c.DataBits = 9;
    c.ParityIndex = 7;
    c.StopBitsIndex = 1;
    c.LinePreset = rlpRtsHandshake;
    EXPECT_EQ(c.FramingSummary(), "/dev/ttyUSB0 @ 9600 8S1.5 (RTS Handshake)");

    // Now the lower limits: 2 data bits are shown as 5 and parity index -3 as N. Stop bits index 5
    // is too high and is shown as 2.
    c.DataBits = 2;
    c.ParityIndex = -3;
    c.StopBitsIndex = 5;
    EXPECT_EQ(c.FramingSummary(), "/dev/ttyUSB0 @ 9600 5N2 (RTS Handshake)");
}

// --- snapshot ----------------------------------------------------------------

TEST(RigRecordsSnapshot, DefaultIsTheIdleSnapshot)
{
    const TRigSnapshot s = TRigSnapshot::CreateDefault();
    EXPECT_EQ(s.Slot, crxRig1);
    EXPECT_EQ(s.State, rcsDisconnected);
    EXPECT_EQ(s.StatusText, "Corrix Ready - Select Radio Model & COM/TCP Port, then click Connect");
    EXPECT_EQ(s.RigModel, "Corrix - No Radio Selected");
    EXPECT_EQ(s.EndpointSummary, "Corrix Slot 1 (Disconnected)");
    EXPECT_EQ(s.CorrixVersionStr, "Corrix v2.1 (Linux)");
    EXPECT_EQ(s.RigStatusStr, "Disconnected");
    // An invalid time marks a snapshot that has not been stamped with an update yet.
    EXPECT_FALSE(s.UpdatedAtUTC.isValid());
    EXPECT_TRUE(s.ExtendedCatEnabled);
    EXPECT_EQ(s.IcomCivAddr, 0x94);
    EXPECT_EQ(s.ReadableFlagsHex, "$00000000");
    EXPECT_EQ(s.WritableFlagsHex, "$00000000");
    EXPECT_EQ(s.ActiveVfo, "VFOA");
    EXPECT_EQ(s.FreqAHz, 14074000);
    EXPECT_EQ(s.FreqBHz, 14225000);
    EXPECT_EQ(s.RxFreqHz, 14074000);
    EXPECT_EQ(s.TxFreqHz, 14074000);
    EXPECT_EQ(s.ModeA, "USB");
    EXPECT_EQ(s.ModeB, "USB");
    EXPECT_EQ(s.PassbandHz, 2400);
    EXPECT_EQ(s.KenwoodShIdx, -1);
    EXPECT_EQ(s.KenwoodSlIdx, -1);
    EXPECT_DOUBLE_EQ(s.SignalDbOverS9, -54.0);
    EXPECT_DOUBLE_EQ(s.SignalPeakDb, -54.0);
    EXPECT_DOUBLE_EQ(s.SignalAvg5sDb, -54.0);
    EXPECT_DOUBLE_EQ(s.MaxPowerWatts, 100.0);
    EXPECT_DOUBLE_EQ(s.SwrRatio, 1.0);
    EXPECT_DOUBLE_EQ(s.SwrPeak, 1.0);
    EXPECT_DOUBLE_EQ(s.SwrAvg5s, 1.0);
    EXPECT_EQ(s.CwPitchHz, 600);
    EXPECT_EQ(s.AntennaPort, "ANT 1");
    EXPECT_EQ(s.DuplexShift, "SIMPLEX");
    EXPECT_EQ(s.ToneMode, rtmOff);
    EXPECT_DOUBLE_EQ(s.CtcssToneHz, 100.0);
    EXPECT_DOUBLE_EQ(s.RxCtcssToneHz, 100.0);
    EXPECT_EQ(s.DcsCode, 23);
    EXPECT_EQ(s.DcsPolarity, "NN");
    EXPECT_EQ(s.AgcMode, ramFast);
    EXPECT_FALSE(s.HasPortBits);

    // The remaining checks call the getters on the untouched defaults, so they depend on the field
    // values above: 14074000 Hz gives the 20m band, and with split and shift off, receive and
    // transmit share one frequency.
    EXPECT_EQ(s.GetBandName(), "20m");
    EXPECT_EQ(s.GetSubBandName(), "20m");
    EXPECT_EQ(s.GetActiveFreqHz(), 14074000);
    EXPECT_FALSE(s.IsTxOnVfoB());
    EXPECT_EQ(s.GetEffectiveRxFreqHz(), 14074000);
    EXPECT_EQ(s.GetEffectiveTxFreqHz(), 14074000);
    EXPECT_EQ(s.GetDuplexMode(), rdmSimplex);
    EXPECT_TRUE(s.GetRepeaterBadgeText(false).isEmpty());
}

TEST(RigRecordsSnapshot, VfoSelectionByStateAndHardware)
{
    // VFO B is used for receive if ActiveVfo reads VFOB, trimmed and in either case, and the rig
    // is either not connected or known to support VFO selection. Once connected without such
    // support, the text is not believed and A is used. Split then swaps the transmit side, so in
    // each row TxOnB equals RxOnB unless Split is set, when it is the opposite.
    struct TCase
    {
        const char* ActiveVfo;
        TRigConnectionState State;
        bool SupportsSelect;
        std::int32_t WritableMask;
        bool Split;
        bool RxOnB;
        bool TxOnB;
    };
    // Support for selection can come from the mask as well as from the flag. The B and BA bits
    // count as proof that B can be selected; the A bit alone does not.
    const std::int32_t vfoBBit = std::int32_t(ParamBit(OmniRig::pmVfoB));
    const std::int32_t vfoBABit = std::int32_t(ParamBit(OmniRig::pmVfoBA));
    const std::int32_t vfoABit = std::int32_t(ParamBit(OmniRig::pmVfoA));
    const TCase cases[] = {
        {"VFOA", rcsDisconnected, false, 0, false, false, false},
        {"  vfob ", rcsDisconnected, false, 0, false, true, true},
        {"vfob", rcsConnecting, false, 0, true, true, false},
        {"VFOB", rcsConnected, false, 0, false, false, false},
        {"VFOB", rcsConnected, true, 0, false, true, true},
        {"VFOB", rcsConnected, false, vfoBBit, false, true, true},
        {"VFOB", rcsConnected, false, vfoBABit, true, true, false},
        {"VFOB", rcsConnected, false, vfoABit, false, false, false},
        {"VFOA", rcsConnected, true, 0, true, false, true},
        {"VFO B", rcsDisconnected, false, 0, false, false, false},
    };
    for (const TCase& c : cases) {
        TRigSnapshot s;
        s.ActiveVfo = c.ActiveVfo;
        s.State = c.State;
        s.RigSupportsVfoSelect = c.SupportsSelect;
        s.WritableMask = c.WritableMask;
        s.SplitEnabled = c.Split;
        // Adds the row's values to the failure message of both expectations below, which otherwise
        // would not show which row failed.
        SCOPED_TRACE(testing::Message() << c.ActiveVfo << " state " << c.State << " select " << c.SupportsSelect
                                        << " mask " << c.WritableMask << " split " << c.Split);
        EXPECT_EQ(s.IsRxOnVfoB(), c.RxOnB);
        EXPECT_EQ(s.IsTxOnVfoB(), c.TxOnB);
    }

    // The table sets the writable mask alone. This covers the readable mask, where a single bit is
    // also enough.
    TRigSnapshot readable;
    readable.ReadableMask = std::int32_t(ParamBit(OmniRig::pmVfoBB));
    EXPECT_TRUE(readable.HasHardwareVfoSelect());
}

TEST(RigRecordsSnapshot, ActiveAndInactiveFrequenciesAndModes)
{
    TRigSnapshot s;
    s.ActiveVfo = "VFOB";
    s.FreqAHz = 7074000;
    s.FreqBHz = 0;
    s.ModeA = "LSB";
    s.ModeB = "  ";
    // VFO B without a frequency falls back to A for the active frequency only.
    EXPECT_EQ(s.GetActiveFreqHz(), 7074000);
    EXPECT_EQ(s.GetInactiveFreqHz(), 7074000);
    // A mode made of blanks counts as missing, so the active mode is taken from VFO A although B
    // is active.
    EXPECT_EQ(s.GetActiveMode(), "LSB");
    EXPECT_EQ(s.GetInactiveMode(), "LSB");
    // The sub band is worked out from VFO B's own 0 Hz, without the fallback to A; otherwise it
    // would read 40m.
    EXPECT_EQ(s.GetSubBandName(), "GEN");

    s.FreqBHz = 7185000;
    s.ModeB = " cw ";
    EXPECT_EQ(s.GetActiveFreqHz(), 7185000);
    EXPECT_EQ(s.GetInactiveFreqHz(), 7074000);
    EXPECT_EQ(s.GetActiveMode(), " cw "); // returned as stored
    EXPECT_EQ(s.GetInactiveMode(), "LSB");
    EXPECT_EQ(s.GetBandName(), "40m");

    s.ActiveVfo = "VFOA";
    EXPECT_EQ(s.GetActiveMode(), "LSB");
    EXPECT_EQ(s.GetInactiveMode(), " cw ");
    EXPECT_EQ(s.GetInactiveFreqHz(), 7185000);

    // 3000 Hz is a real frequency outside the known bands and gives "Other". Zero or a negative
    // value means there is no frequency and gives "GEN".
    s.FreqAHz = 3000;
    EXPECT_EQ(s.GetVfoABandName(), "Other");
    s.FreqAHz = -5;
    EXPECT_EQ(s.GetVfoABandName(), "GEN");
}

TEST(RigRecordsSnapshot, EffectiveReceiveFrequency)
{
    struct TCase
    {
        const char* ActiveVfo;
        std::int64_t FreqA;
        std::int64_t FreqB;
        bool Rit;
        std::int32_t RitOffset;
        std::int64_t Expected;
    };
    // The RIT offset is added to the active frequency after the fallback to A has been applied:
    // VFO B at 0 Hz with A at 14074000 and +100 gives 14074100. With A active at 0 Hz the result
    // stays 0, so the offset does not create a frequency and B is not borrowed.
    const TCase cases[] = {
        {"VFOA", 14074000, 14225000, false, 500, 14074000},  {"VFOA", 14074000, 14225000, true, 500, 14074500},
        {"VFOA", 14074000, 14225000, true, -1200, 14072800}, {"VFOB", 14074000, 14225000, true, 100, 14225100},
        {"VFOB", 14074000, 0, true, 100, 14074100},          {"VFOA", 0, 14225000, true, 100, 0},
        // numbers from outside at the 64-bit limit are held there, not wrapped
        {"VFOA", INT64_MAX, 0, true, 500, INT64_MAX},        {"VFOA", INT64_MAX - 10, 0, true, -20, INT64_MAX - 30},
    };
    for (const TCase& c : cases) {
        TRigSnapshot s;
        s.ActiveVfo = c.ActiveVfo;
        s.FreqAHz = c.FreqA;
        s.FreqBHz = c.FreqB;
        s.RitEnabled = c.Rit;
        s.RitOffsetHz = c.RitOffset;
        EXPECT_EQ(s.GetEffectiveRxFreqHz(), c.Expected) << c.ActiveVfo << " " << c.FreqA << " rit " << c.Rit;
    }
}

TEST(RigRecordsSnapshot, EffectiveTransmitFrequency)
{
    // The rows follow the order of the calculation. Split picks the other VFO and leaves out the
    // repeater shift; without split, FM applies the shift, while USB ignores it. XIT is added
    // last, and only to a frequency above 0.
    struct TCase
    {
        const char* Name;
        const char* ActiveVfo;
        bool Split;
        std::int64_t FreqA;
        std::int64_t FreqB;
        const char* ModeA;
        const char* Duplex;
        std::int64_t Offset;
        bool Xit;
        std::int32_t XitOffset;
        std::int64_t Expected;
    };
    // "FM shift and XIT" shows both steps: 145500000 - 600000 - 100 = 144899900. An offset of 0 or
    // below is replaced by the standard one for the frequency, so -10 still gives 600 kHz at
    // 146.94 MHz, while 28.5 MHz has none and stays put. In "FM offset beyond zero", 300000 -
    // 600000 is held at 0 and the XIT of 100 is then skipped. Sums past the 64-bit limit stop at
    // INT64_MAX.
    const TCase cases[] = {
        {"simplex", "VFOA", false, 14074000, 14225000, "USB", "SIMPLEX", 0, false, 0, 14074000},
        {"split to B", "VFOA", true, 14074000, 14225000, "USB", "SIMPLEX", 0, false, 0, 14225000},
        {"split keeps B, no shift", "VFOA", true, 145500000, 146100000, "FM", "-", 0, false, 0, 146100000},
        {"split with XIT", "VFOA", true, 14074000, 14225000, "USB", "SIMPLEX", 0, true, 250, 14225250},
        {"split without B", "VFOA", true, 14074000, 0, "USB", "SIMPLEX", 0, false, 0, 14074000},
        {"FM minus default", "VFOA", false, 145500000, 0, "FM", "-", 0, false, 0, 144900000},
        {"FM plus given", "VFOA", false, 442000000, 0, " fmn ", "DUP+", 5000000, false, 0, 447000000},
        {"FM minus negative offset", "VFOA", false, 146940000, 0, "FM", "minus", -10, false, 0, 146340000},
        {"USB ignores shift", "VFOA", false, 145500000, 0, "USB", "-", 0, false, 0, 145500000},
        {"FM shift and XIT", "VFOA", false, 145500000, 0, "FM", "-", 0, true, -100, 144899900},
        {"FM offset beyond zero", "VFOA", false, 300000, 0, "FM", "-", 600000, true, 100, 0},
        {"FM no standard offset", "VFOA", false, 28500000, 0, "FM", "-", 0, false, 0, 28500000},
        {"XIT alone", "VFOA", false, 7074000, 0, "USB", "SIMPLEX", 0, true, 1500, 7075500},
        {"XIT skipped at 0", "VFOA", false, 0, 0, "USB", "SIMPLEX", 0, true, 1500, 0},
        {"VFO B active", "VFOB", false, 14074000, 14225000, "USB", "SIMPLEX", 0, false, 0, 14225000},
        {"VFO B split back to A", "VFOB", true, 145500000, 146520000, "FM", "-", 0, false, 0, 145500000},
        {"plus at the 64-bit limit", "VFOA", false, INT64_MAX - 5, 0, "FM", "+", 600000, false, 0, INT64_MAX},
        {"huge plus offset", "VFOA", false, 145500000, 0, "FM", "+", INT64_MAX, false, 0, INT64_MAX},
        {"XIT at the 64-bit limit", "VFOA", false, INT64_MAX, 0, "USB", "SIMPLEX", 0, true, 1500, INT64_MAX},
        {"XIT below the limit", "VFOA", true, 14074000, INT64_MAX, "USB", "SIMPLEX", 0, true, -1500, INT64_MAX - 1500},
    };
    for (const TCase& c : cases) {
        TRigSnapshot s;
        s.ActiveVfo = c.ActiveVfo;
        s.SplitEnabled = c.Split;
        s.FreqAHz = c.FreqA;
        s.FreqBHz = c.FreqB;
        s.ModeA = c.ModeA;
        s.DuplexShift = c.Duplex;
        s.RepeaterOffsetHz = c.Offset;
        s.XitEnabled = c.Xit;
        s.XitOffsetHz = c.XitOffset;
        EXPECT_EQ(s.GetEffectiveTxFreqHz(), c.Expected) << c.Name;
    }
}

TEST(RigRecordsSnapshot, EffectiveTransmitMode)
{
    TRigSnapshot s;
    s.ModeA = "USB";
    s.ModeB = "CW";
    EXPECT_EQ(s.GetEffectiveTxMode(), "USB");
    s.SplitEnabled = true;
    EXPECT_EQ(s.GetEffectiveTxMode(), "CW");
    // Split is still on, but an empty mode on VFO B must not leave the transmitter without a mode,
    // so A's is used.
    s.ModeB = "";
    EXPECT_EQ(s.GetEffectiveTxMode(), "USB");
}

// RepeaterOffsetHz is not set, so the 600k in each text is the standard offset for 146.94 MHz. The
// argument selects the compact form, which shortens TONE to T and drops the bullet.
TEST(RigRecordsSnapshot, RepeaterBadgeOnlyInFm)
{
    TRigSnapshot s;
    s.FreqAHz = 146940000;
    s.ModeA = "FM";
    s.DuplexShift = "-";
    s.ToneMode = rtmToneEnc;
    s.CtcssToneHz = 88.5;
    EXPECT_EQ(s.GetRepeaterBadgeText(false), QString::fromUtf8("DUP- 600k \u2022 TONE 88.5"));
    EXPECT_EQ(s.GetRepeaterBadgeText(true), "DUP- 600k T 88.5");

    s.ToneMode = rtmOff;
    // The flag alone turns on tone squelch even though ToneMode is off. Transmit and receive tones
    // are both shown while they differ, here 88.5 and the default 100.0.
    s.ToneSqlEnabled = true;
    EXPECT_EQ(s.GetRepeaterBadgeText(true), "DUP- 600k TSQL 88.5/100.0");
    // A difference of 0.1 Hz counts as the same tone, so one value is shown.
    s.RxCtcssToneHz = 88.6;
    EXPECT_EQ(s.GetRepeaterBadgeText(true), "DUP- 600k TSQL 88.5");

    // Shift and tones are still set; leaving FM is enough to empty the badge.
    s.ModeA = "USB";
    EXPECT_TRUE(s.GetRepeaterBadgeText(true).isEmpty());
}

// --- memory preset -----------------------------------------------------------

TEST(RigRecordsPreset, CaptureCopiesAndNormalises)
{
    // Nearly every text and several numbers here are blank, padded or out of range, so that each
    // one exercises a repair in the capture. Split, RIT, preamp, AGC and tuner hold valid values
    // that must arrive unchanged.
    TRigSnapshot s;
    s.FreqAHz = 14225000;
    s.FreqBHz = 0;
    s.ModeA = " usb ";
    s.ModeB = "";
    s.PassbandHz = 0;
    s.SplitEnabled = true;
    s.RitEnabled = true;
    s.RitOffsetHz = -50;
    s.PreampDb = 10;
    s.AgcMode = ramSlow;
    s.TunerOn = true;
    s.AntennaPort = "  ";
    s.RigModel = " IC-7300 ";
    s.DcsCode = 0;
    s.DcsPolarity = "inv";
    s.CtcssToneHz = 10;
    s.RxCtcssToneHz = 0;
    s.ToneSqlEnabled = true;
    const QDateTime now(QDate(2026, 12, 15), QTime(3, 4, 5), Qt::UTC);

    // The time is passed in so that both stamps can be compared exactly. The blank name makes the
    // capture build one from band, mode and frequency.
    const TRigMemoryPreset p = TRigMemoryPreset::CaptureFromSnapshot(s, "  ", "  note \n", now);
    EXPECT_EQ(p.Id, 0);
    EXPECT_EQ(p.FreqAHz, 14225000);
    EXPECT_EQ(p.Band, "20m");
    EXPECT_EQ(p.ModeA, "USB");
    EXPECT_EQ(p.ModeB, "USB");
    EXPECT_EQ(p.PassbandHz, 2400);
    EXPECT_EQ(p.FilterPreset, rfpNormal);
    EXPECT_TRUE(p.SplitEnabled);
    EXPECT_TRUE(p.RitEnabled);
    EXPECT_EQ(p.RitOffsetHz, -50);
    EXPECT_EQ(p.PreampDb, 10);
    EXPECT_EQ(p.AgcMode, ramSlow);
    EXPECT_TRUE(p.TunerOn);
    EXPECT_EQ(p.AntennaPort, "ANT 1");
    EXPECT_EQ(p.DuplexShift, "SIMPLEX");
    EXPECT_EQ(p.RepeaterOffsetHz, 0);
    // The snapshot's ToneMode was left alone and just the squelch flag set, yet the preset must
    // hold a matching pair: the mode is raised to tone squelch.
    EXPECT_EQ(p.ToneMode, rtmToneSql);
    EXPECT_TRUE(p.ToneSqlEnabled);
    // 10 Hz and 0 Hz are not usable tones, so both become 100.0. In the same way DCS code 0
    // becomes 23, and "inv" is stored as "RR".
    EXPECT_DOUBLE_EQ(p.CtcssToneHz, 100.0);
    EXPECT_DOUBLE_EQ(p.RxCtcssToneHz, 100.0);
    EXPECT_EQ(p.DcsCode, 23);
    EXPECT_EQ(p.DcsPolarity, "RR");
    EXPECT_DOUBLE_EQ(p.PowerWatts, 100.0);
    EXPECT_EQ(p.RigModel, "IC-7300");
    EXPECT_EQ(p.Name, "20m USB 14.22500");
    EXPECT_EQ(p.Notes, "note");
    EXPECT_EQ(p.CreatedAtUTC, now);
    EXPECT_EQ(p.UpdatedAtUTC, now);
}

TEST(RigRecordsPreset, CaptureFallbacksAndRepeaterOffset)
{
    TRigSnapshot s;
    s.FreqAHz = 0;
    s.ModeA = "";
    s.ModeB = " fm ";
    s.PassbandHz = 500;
    s.DuplexShift = "rpt+";
    s.RepeaterOffsetHz = -1;
    s.CtcssToneHz = 88.5;
    s.RxCtcssToneHz = 59.9;
    s.ToneMode = rtmCross;

    // No time is given here, so the capture has to supply a valid one itself.
    const TRigMemoryPreset p = TRigMemoryPreset::CaptureFromSnapshot(s, " My Memory ", "");
    // A missing frequency is replaced by 14074000, and the empty mode A by USB, although mode B is
    // FM.
    EXPECT_EQ(p.FreqAHz, 14074000);
    EXPECT_EQ(p.Band, "GEN"); // the band of the snapshot's own VFO A
    EXPECT_EQ(p.ModeA, "USB");
    EXPECT_EQ(p.ModeB, "FM");
    EXPECT_EQ(p.PassbandHz, 500);
    EXPECT_EQ(p.FilterPreset, rfpNarrow);
    EXPECT_EQ(p.DuplexShift, "+");
    // 14.074 MHz has no standard offset.
    EXPECT_EQ(p.RepeaterOffsetHz, 0);
    EXPECT_EQ(p.ToneMode, rtmCross);
    EXPECT_FALSE(p.ToneSqlEnabled);
    EXPECT_DOUBLE_EQ(p.CtcssToneHz, 88.5);
    // 59.9 is too low to be accepted, so the receive tone takes over the transmit tone of 88.5,
    // not the general 100.0.
    EXPECT_DOUBLE_EQ(p.RxCtcssToneHz, 88.5);
    EXPECT_EQ(p.Name, "My Memory");
    EXPECT_TRUE(p.CreatedAtUTC.isValid());

    // The counterpart to the case above: 146.94 MHz does have a standard offset, which fills in
    // for the unset one. A positive offset from the snapshot is kept as it is.
    TRigSnapshot fm;
    fm.FreqAHz = 146940000;
    fm.ModeA = "FM";
    fm.DuplexShift = "-";
    EXPECT_EQ(TRigMemoryPreset::CaptureFromSnapshot(fm, "", "").RepeaterOffsetHz, 600000);
    fm.RepeaterOffsetHz = 700000;
    EXPECT_EQ(TRigMemoryPreset::CaptureFromSnapshot(fm, "", "").RepeaterOffsetHz, 700000);
}

TEST(RigRecordsPreset, CapturePowerFirstThatApplies)
{
    struct TCase
    {
        bool HasSetpoint;
        double Set;
        bool Tx;
        double Out;
        double Avg;
        double Max;
        double Expected;
    };
    // The sources are tried in order: setpoint, measured output while transmitting, five-second
    // average, rig maximum, then 100. A setpoint counts only with its flag, so the third row skips
    // 50 and takes 40. The limits differ: 0.5 W is accepted as a setpoint, but the same 0.5 as
    // output or average is passed over.
    const TCase cases[] = {
        {true, 50, true, 40, 30, 100, 50},  {true, 0.4, true, 40, 30, 100, 40}, {false, 50, true, 40, 30, 100, 40},
        {false, 0, true, 0.5, 30, 100, 30}, {false, 0, false, 40, 30, 100, 30}, {false, 0, false, 0, 0.5, 10, 10},
        {false, 0, false, 0, 0, 0, 100},    {true, 0.5, false, 0, 0, 0, 0.5},
    };
    for (const TCase& c : cases) {
        TRigSnapshot s;
        s.HasPowerSetpoint = c.HasSetpoint;
        s.RfPowerSetWatts = c.Set;
        s.IsTransmitting = c.Tx;
        s.RfPowerWatts = c.Out;
        s.RfPowerAvg5sWatts = c.Avg;
        s.MaxPowerWatts = c.Max;
        EXPECT_DOUBLE_EQ(TRigMemoryPreset::CaptureFromSnapshot(s, "", "").PowerWatts, c.Expected)
            << c.HasSetpoint << " " << c.Set << " " << c.Tx << " " << c.Out << " " << c.Avg << " " << c.Max;
    }
}

TEST(RigRecordsPreset, DuplexModeAndTransmitFrequency)
{
    TRigMemoryPreset p;
    p.FreqAHz = 146520000;
    p.FreqBHz = 147120000;
    p.ModeA = "FM";
    p.DuplexShift = "SIMPLEX";
    EXPECT_EQ(p.GetDuplexMode(), rdmSimplex);
    EXPECT_EQ(p.GetEffectiveTxFreqHz(), 146520000);
    // VFO B held a different frequency before this too; it takes the split flag to turn it into
    // split transmit.
    p.SplitEnabled = true;
    EXPECT_EQ(p.GetDuplexMode(), rdmSplitTx);
    EXPECT_EQ(p.GetEffectiveTxFreqHz(), 147120000);
    // Split mode also needs FM, and further down a VFO B that differs from A. With either
    // condition missing, the mode is reported as simplex.
    p.ModeA = "USB";
    EXPECT_EQ(p.GetDuplexMode(), rdmSimplex);
    p.ModeA = "FM";
    p.FreqBHz = p.FreqAHz;
    EXPECT_EQ(p.GetDuplexMode(), rdmSimplex);

    // Split and VFO B are cleared so that the next results come from the shift alone: 146520000 -
    // 600000 = 145920000, then with a stored offset of 1 MHz 145520000, and with plus 147520000.
    p.SplitEnabled = false;
    p.FreqBHz = 0;
    p.SetDuplexMode(rdmMinus);
    EXPECT_EQ(p.DuplexShift, "-");
    EXPECT_EQ(p.GetEffectiveTxFreqHz(), 145920000);
    p.RepeaterOffsetHz = 1000000;
    EXPECT_EQ(p.GetEffectiveTxFreqHz(), 145520000);
    p.SetDuplexMode(rdmPlus);
    EXPECT_EQ(p.GetEffectiveTxFreqHz(), 147520000);
    // A stored preset from outside near the 64-bit limit is held there.
    const std::int64_t storedFreqA = p.FreqAHz;
    // The 1 MHz offset is still active, so the sum would pass the limit. The real frequency is put
    // back afterwards because the last check depends on it.
    p.FreqAHz = INT64_MAX - 10;
    EXPECT_EQ(p.GetEffectiveTxFreqHz(), INT64_MAX);
    p.FreqAHz = storedFreqA;
    // VFO B is still 0, so there is nothing to split to and transmit stays on A. The 1 MHz offset
    // is not applied in this mode.
    p.SetDuplexMode(rdmSplitTx);
    EXPECT_EQ(p.DuplexShift, "SPLIT");
    EXPECT_EQ(p.GetEffectiveTxFreqHz(), 146520000);
}

TEST(RigRecordsPreset, RepeaterConfigAndSummary)
{
    TRigMemoryPreset p;
    p.FreqAHz = 146940000;
    p.DuplexShift = "SIMPLEX";
    EXPECT_FALSE(p.HasActiveRepeaterConfig());
    // Tone squelch without a shift is enough to count as repeater settings, and so is a shift
    // without a tone, as the next steps show.
    p.ToneSqlEnabled = true;
    EXPECT_TRUE(p.HasActiveRepeaterConfig());
    p.ToneSqlEnabled = false;
    p.DuplexShift = "-";
    EXPECT_TRUE(p.HasActiveRepeaterConfig());
    p.ToneMode = rtmToneEnc;
    p.CtcssToneHz = 88.5;
    EXPECT_EQ(p.GetRepeaterSummaryText(false), QString::fromUtf8("DUP- 600k \u2022 TONE 88.5"));
    p.DuplexShift = "+";
    p.ToneMode = rtmDcs;
    p.DcsCode = 23;
    p.DcsPolarity = "NN";
    // There is no standard offset at 28.5 MHz, so the text has "DUP+" without a number. DCS code
    // 23 is padded to three digits and the polarity NN is shortened to N.
    p.FreqAHz = 28500000;
    EXPECT_EQ(p.GetRepeaterSummaryText(false), QString::fromUtf8("DUP+ \u2022 D023N"));
}

TEST(RigRecordsPreset, FrequencyAndNotesTexts)
{
    TRigMemoryPreset p;
    p.FreqAHz = 14074000;
    EXPECT_EQ(p.GetFreqAMHzText(), "14.07400");
    // An unset VFO B gives an empty text and not "0.00000".
    EXPECT_TRUE(p.GetFreqBMHzText().isEmpty());
    p.FreqBHz = 7185000;
    EXPECT_EQ(p.GetFreqBMHzText(), "7.18500");

    // Each line break becomes two spaces, and "\r\n" counts as one break, not two. The outer
    // blanks are trimmed.
    p.Notes = " first\r\nsecond\nthird\rfourth ";
    EXPECT_EQ(p.GetNotesSingleLine(), "first  second  third  fourth");
}

TEST(RigRecordsPreset, FilterSummary)
{
    struct TCase
    {
        const char* Mode;
        TRigFilterPreset Preset;
        std::int32_t Passband;
        const char* Expected;
    };
    // A given width decides the label, even against the stored preset: 2940 reads Wide although
    // the preset is Normal. A width up to 60 Hz off still matches, so 2460 is Normal but 2461 is
    // shown as a bare bandwidth. With width 0 the stored preset is used with its usual width for
    // the mode, 1800 for narrow USB and 1200 for wide CW.
    const TCase cases[] = {
        {"USB", rfpNormal, 2400, "Normal (2400 Hz)"}, {"USB", rfpNormal, 2460, "Normal (2460 Hz)"},
        {"USB", rfpNormal, 2461, "BW 2461 Hz"},       {"USB", rfpNormal, 2940, "Wide (2940 Hz)"},
        {"USB", rfpNarrow, 0, "Narrow (1800 Hz)"},    {"CW", rfpWide, 0, "Wide (1200 Hz)"},
        {"CW", rfpNormal, 300, "Narrow (300 Hz)"},    {"FM", rfpNormal, 10000, "BW 10000 Hz"},
    };
    for (const TCase& c : cases) {
        TRigMemoryPreset p;
        p.ModeA = c.Mode;
        p.FilterPreset = c.Preset;
        p.PassbandHz = c.Passband;
        EXPECT_EQ(p.GetFilterSummaryText(), QString::fromUtf8(c.Expected)) << c.Mode << " " << c.Passband;
    }
}

TEST(RigRecordsPreset, RadioSummaryBadgesInOrder)
{
    TRigMemoryPreset p;
    // Automatic AGC adds no badge, and a preset without badges reads "Standard".
    p.AgcMode = ramAuto;
    EXPECT_EQ(p.GetRadioSummaryText(), "Standard");

    p.ModeA = "USB";
    p.SplitEnabled = true;
    p.FreqBHz = 14230000;
    p.PreampDb = 20;
    p.AttenuatorDb = 6;
    p.AgcMode = ramSlow;
    p.NoiseBlanker = true;
    p.NoiseReduction = true;
    p.AutoNotch = true;
    p.TunerOn = true;
    // RitEnabled is not set here; a nonzero offset is enough for the RIT badge. XIT is the reverse
    // case: enabled with offset 0, it appears as +0.
    p.RitOffsetHz = -30;
    p.XitEnabled = true;
    p.AntennaPort = "ANT 2";
    // Power is rounded to whole watts, so 49.5 is shown as 50W.
    p.PowerWatts = 49.5;
    EXPECT_EQ(p.GetRadioSummaryText(),
              QString::fromUtf8("SPLIT 14.23000 USB \u2022 PRE2 \u2022 ATT \u2022 AGC SLOW \u2022 NB \u2022 NR \u2022 "
                                "ANF \u2022 ATU \u2022 RIT -30 \u2022 XIT +0 \u2022 ANT 2 \u2022 50W"));

    // VFO B has no frequency, so the split badge stands alone. 10 dB of preamp reads PRE1 where 20
    // dB read PRE2, and "ant 1" is recognised in lower case as the usual antenna, which gets no
    // badge.
    TRigMemoryPreset q;
    q.SplitEnabled = true;
    q.PreampDb = 10;
    q.AgcMode = ramAuto;
    q.AntennaPort = "ant 1";
    q.FreqAHz = 146940000;
    q.DuplexShift = "-";
    q.PowerWatts = 5;
    EXPECT_EQ(q.GetRadioSummaryText(), QString::fromUtf8("SPLIT \u2022 PRE1 \u2022 DUP- 600k \u2022 5W"));
}

} // namespace
