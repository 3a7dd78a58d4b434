/*
 * Checks the list of name, value and capability rows that BuildRigParamEntries makes from a
 * TRigSnapshot. A test fills in the snapshot fields it cares about, builds the rows and reads them
 * by name through FindRow, or by position where the order itself is part of the check. The
 * readable and writable masks decide what the VFO rows offer, while the Has... flags bring in
 * meter rows and change how others are worded. Masks are built with the Mask helper, so parameters
 * appear by name and not as hexadecimal numbers.
 */
#include "Model.RigControl.Params.h"
#include "Support.QtPrinters.h"
#include "Model.RigControl.Tones.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <ostream>

using namespace Model::RigControl;

namespace {

// Builds the signed mask the snapshot fields hold. The bits are joined as unsigned values and
// converted once at the end, which keeps the sign bit out of the OR steps. Naming a parameter
// twice has no effect, and an empty list gives 0.
std::int32_t Mask(std::initializer_list<int> AOrdinals)
{
    std::uint32_t m = 0;
    for (int o : AOrdinals)
        m |= ParamBit(o);
    return std::int32_t(m);
}

// Returns the first row with exactly this name, or null. The pointer refers into ARows, so it may
// be used on a temporary list only within the same expression, as in
// FindRow(BuildRigParamEntries(s), ...)->RawValue; to keep the pointer, the caller must store the
// list first. Callers that dereference the result at once rely on the name being present.
const TRigParamEntry* FindRow(const QList<TRigParamEntry>& ARows, const char* AName)
{
    for (const TRigParamEntry& row : ARows) {
        if (row.Name == QLatin1String(AName))
            return &row;
    }
    return nullptr;
}

TEST(RigParamRows, ParamSetToText)
{
    struct TCase
    {
        // Shares its name with the helper function. The field hides it inside the struct alone, so
        // the initialisers below still call the function.
        std::int32_t Mask;
        const char* Expected;
    };
    // The order of the text is fixed and does not follow the order of the arguments: pmFM with
    // pmFreq reads "Freq, Mode". An empty mask reads "None", but a mask whose bits have no label,
    // such as pmRx alone, gives an empty string. The last row sets all 32 bits, and the bits
    // without a label must add nothing.
    const TCase cases[] = {
        {0, "None"},
        {Mask({OmniRig::pmRx}), ""},
        {Mask({OmniRig::pmCW_L, OmniRig::pmDIG_U, OmniRig::pmDIG_L, OmniRig::pmRit0, OmniRig::pmSplitOff}), ""},
        {Mask({OmniRig::pmVfoAB}), "Split"},
        {Mask({OmniRig::pmFM, OmniRig::pmFreq}), "Freq, Mode"},
        {Mask({OmniRig::pmRitOffset, OmniRig::pmVfoB}), "VFO, RIT"},
        {Mask({OmniRig::pmFreq, OmniRig::pmFreqA, OmniRig::pmFreqB, OmniRig::pmPitch, OmniRig::pmRitOffset,
               OmniRig::pmVfoA, OmniRig::pmVfoEqual, OmniRig::pmVfoSwap, OmniRig::pmSplitOn, OmniRig::pmXitOn,
               OmniRig::pmTx, OmniRig::pmCW_U}),
         "FreqA, FreqB, Freq, VFO, Swap, A=B, Split, RIT, XIT, Pitch, PTT, Mode"},
        {-1, "FreqA, FreqB, Freq, VFO, Swap, A=B, Split, RIT, XIT, Pitch, PTT, Mode"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ParamSetToText(c.Mask), QString::fromUtf8(c.Expected)) << c.Mask;
}

TEST(RigParamRows, DefaultSnapshotGivesNineteenRows)
{
    const QList<TRigParamEntry> rows = BuildRigParamEntries(TRigSnapshot::CreateDefault());
    QStringList names;
    for (const TRigParamEntry& row : rows)
        names << row.Name;
    // The names are compared as one list first, so a missing or moved row is reported by name
    // before the details are checked.
    EXPECT_EQ(names, QStringList({"Component & Slot", "Radio & Serial Port", "Link State & Events", "Readable Params",
                                  "Writable Params", "Active VFO", "VFO A Frequency (64b)", "VFO B Frequency (64b)",
                                  "Operating Mode", "IF Filter Width", "Split Operation", "RIT Clarifier", "XIT Offset",
                                  "CW Sidetone Pitch", "PTT Transmit State", "Repeater Duplex & Offset",
                                  "Tone / Squelch Mode", "Corrix TPortBits", "Extended Meters"}));
    // Must stop the test on failure, because the loop below uses the row index to read expected[],
    // and a longer list would run past its end.
    ASSERT_EQ(rows.size(), 19);

    struct TExpected
    {
        const char* Category;
        const char* Display;
        const char* Raw;
        const char* Capability;
        bool Supported;
    };
    // With both masks empty the VFO rows say "N/A" yet still count as supported. The repeater,
    // tone and serial rows are the unsupported ones in this state.
    const TExpected expected[] = {
        {"Corrix Engine", "Corrix - Rig 1 (Corrix v2.1 (Linux))", "0 Rig INIs loaded", "Read", true},
        {"Corrix Engine", "Corrix - No Radio Selected", "Corrix Slot 1 (Disconnected)", "R/W", true},
        {"Corrix Engine", "Disconnected", "0 events | 0 ms", "Read", true},
        {"Corrix Engine", "$00000000", "None", "Read", true},
        {"Corrix Engine", "$00000000", "None", "Read", true},
        {"VFO & Tuning", "VFOA", "RX: 14.074.000 Hz", "N/A", true},
        {"VFO & Tuning", "14.074.000 Hz", "14074000 Hz (20m)", "N/A", true},
        {"VFO & Tuning", "14.225.000 Hz", "14225000 Hz (20m)", "N/A", true},
        {"VFO & Tuning", "USB", "Filter: 2400 Hz", "N/A", true},
        {"VFO & Tuning", "2400 Hz", "Mode Preset", "R/W", true},
        {"VFO & Tuning", "OFF", "TX: 14.074.000 Hz", "N/A", true},
        {"VFO & Tuning", "OFF (+0 Hz)", "ClearRit: N/A", "N/A", true},
        {"VFO & Tuning", "OFF (+0 Hz)", "0 Hz", "N/A", true},
        {"VFO & Tuning", "600 Hz", "TRig.Pitch", "N/A", true},
        {"VFO & Tuning", "RECEIVING (RX)", "0", "N/A", true},
        {"FM & Repeater", "SIMPLEX", "Eff TX: 14.074.000 Hz", "Preset / Split", false},
        {"FM & Repeater", "Off", "PL 100.0 Hz | D023N (idle)", "Preset / Split", false},
        {"Serial Lines", "Port Closed", "Hardware RS-232 Pins", "N/A", false},
        {"Custom CAT", "Standard Corrix INI Commands", "TRig.SendCustomCommand", "Read", true},
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].Name.toStdString());
        EXPECT_EQ(rows[i].Category, QString::fromUtf8(expected[i].Category));
        EXPECT_EQ(rows[i].DisplayValue, QString::fromUtf8(expected[i].Display));
        EXPECT_EQ(rows[i].RawValue, QString::fromUtf8(expected[i].Raw));
        EXPECT_EQ(rows[i].Capability, QString::fromUtf8(expected[i].Capability));
        EXPECT_EQ(rows[i].Supported, expected[i].Supported);
    }
}

TEST(RigParamRows, CapabilitiesFollowTheMasks)
{
    TRigSnapshot s;
    // Capability combines the two masks: a parameter that can only be read gives "Read", one that
    // can only be written gives "Write", both give "R/W" and neither gives "N/A".
    s.ReadableMask = Mask({OmniRig::pmFreqA, OmniRig::pmFreqB, OmniRig::pmPitch, OmniRig::pmTx, OmniRig::pmRit0});
    s.WritableMask = Mask({OmniRig::pmFreq, OmniRig::pmSplitOn, OmniRig::pmPitch, OmniRig::pmRitOffset});
    const QList<TRigParamEntry> rows = BuildRigParamEntries(s);
    EXPECT_EQ(FindRow(rows, "VFO A Frequency (64b)")->Capability, "R/W"); // read A, write Freq
    // The general pmFreq write bit counts for VFO A but not for VFO B, which therefore stays
    // read-only here.
    EXPECT_EQ(FindRow(rows, "VFO B Frequency (64b)")->Capability, "Read");
    EXPECT_EQ(FindRow(rows, "Split Operation")->Capability, "Write");
    EXPECT_EQ(FindRow(rows, "CW Sidetone Pitch")->Capability, "R/W");
    EXPECT_EQ(FindRow(rows, "PTT Transmit State")->Capability, "Read");
    EXPECT_EQ(FindRow(rows, "RIT Clarifier")->Capability, "Write");
    // Clearing the RIT is a separate ability and is reported in the raw value. pmRit0 is readable
    // here, while the row's own capability comes from the writable pmRitOffset.
    EXPECT_EQ(FindRow(rows, "RIT Clarifier")->RawValue, "ClearRit: Read");
    EXPECT_EQ(FindRow(rows, "Active VFO")->Capability, "N/A");
    // pmRit0 is set in the mask too but has no label of its own, so it does not show in this text.
    EXPECT_EQ(FindRow(rows, "Readable Params")->RawValue, "FreqA, FreqB, Pitch, PTT");
}

TEST(RigParamRows, VfoAndFilterRows)
{
    TRigSnapshot s;
    // VFO B is active on 2 m while VFO A is on 40 m, so the two band texts below show which
    // frequency each row takes its band from.
    s.ActiveVfo = "VFOB";
    s.FreqAHz = 7074000;
    s.FreqBHz = 146520000;
    s.RxFreqHz = 146520000;
    s.TxFreqHz = 137500;
    s.PassbandHz = 500;
    s.NarrowFilterOn = true;
    s.HasPassbandCat = true;
    s.RoofingFilterHz = 3000;
    s.RitEnabled = true;
    s.RitOffsetHz = -120;
    s.XitOffsetHz = 75;
    s.CwSpeedWpm = 25;
    s.IsTransmitting = true;
    s.ExtendedCatEnabled = true;
    s.CustomCatFamily = ccfKenwoodAscii;
    s.StatusCode = 4;
    // With the status text left empty, "On-Line" has to come from the status code 4.
    s.RigStatusStr = "";
    s.EventNotificationCount = 12;
    s.PollLatencyMs = 999;
    s.LoadedRigCount = 161;
    s.Slot = crxRig2;
    const QList<TRigParamEntry> rows = BuildRigParamEntries(s);

    EXPECT_EQ(FindRow(rows, "Component & Slot")->DisplayValue, "Corrix - Rig 2 (Corrix v2.1 (Linux))");
    EXPECT_EQ(FindRow(rows, "Component & Slot")->RawValue, "161 Rig INIs loaded");
    EXPECT_EQ(FindRow(rows, "Link State & Events")->DisplayValue, "On-Line");
    EXPECT_EQ(FindRow(rows, "Link State & Events")->RawValue, "12 events | 999 ms");
    EXPECT_EQ(FindRow(rows, "Active VFO")->RawValue, "RX: 146.520.000 Hz");
    // The VFO A row names the band of the active VFO.
    EXPECT_EQ(FindRow(rows, "VFO A Frequency (64b)")->RawValue, "7074000 Hz (2m)");
    EXPECT_EQ(FindRow(rows, "VFO B Frequency (64b)")->RawValue, "146520000 Hz (2m)");
    EXPECT_EQ(FindRow(rows, "IF Filter Width")->DisplayValue, "500 Hz (NAR)");
    EXPECT_EQ(FindRow(rows, "IF Filter Width")->RawValue, "Live CAT | Roof 3000 Hz");
    // "Custom CAT" needs the extended CAT switch. Further down the same filter with the switch off
    // reports "R/W".
    EXPECT_EQ(FindRow(rows, "IF Filter Width")->Capability, "Custom CAT");
    EXPECT_EQ(FindRow(rows, "Split Operation")->RawValue, "TX: 0.137.500 Hz");
    EXPECT_EQ(FindRow(rows, "RIT Clarifier")->DisplayValue, "ON (-120 Hz)");
    // The offset stays visible while the XIT is off, so a stored value is not hidden from the
    // operator.
    EXPECT_EQ(FindRow(rows, "XIT Offset")->DisplayValue, "OFF (+75 Hz)");
    EXPECT_EQ(FindRow(rows, "XIT Offset")->RawValue, "75 Hz");
    EXPECT_EQ(FindRow(rows, "CW Sidetone Pitch")->RawValue, "Keyer 25 WPM");
    EXPECT_EQ(FindRow(rows, "PTT Transmit State")->DisplayValue, "TRANSMITTING (TX)");
    EXPECT_EQ(FindRow(rows, "PTT Transmit State")->RawValue, "1");
    EXPECT_EQ(FindRow(rows, "Extended Meters")->DisplayValue, "Kenwood / SDR ASCII CAT");
    EXPECT_EQ(FindRow(rows, "Extended Meters")->Capability, "R/W");

    // Reuses the filled snapshot and changes just two fields, so the different texts below can be
    // traced to the roofing filter and the extended CAT switch.
    s.RoofingFilterHz = 0;
    s.ExtendedCatEnabled = false;
    const QList<TRigParamEntry> plain = BuildRigParamEntries(s);
    EXPECT_EQ(FindRow(plain, "IF Filter Width")->RawValue, "Live Radio CAT");
    EXPECT_EQ(FindRow(plain, "IF Filter Width")->Capability, "R/W");
    EXPECT_EQ(FindRow(plain, "Extended Meters")->DisplayValue, "Disabled (INI Only)");
    EXPECT_EQ(FindRow(plain, "Extended Meters")->Capability, "Read");
}

// Covers how the effective transmit frequency, the tone text and the capability are chosen. All
// rows receive on 146.5 MHz, which makes the shift easy to read off.
TEST(RigParamRows, RepeaterRows)
{
    struct TCase
    {
        const char* Name;
        const char* Mode;
        const char* Duplex;
        // 0 asks for the default shift: on 146.5 MHz with "-" that is 600 kHz, so the radio
        // transmits on 145.9 MHz.
        std::int64_t Offset;
        TRigToneMode Tone;
        TCustomCatFamily Family;
        // Takes precedence over the family. The "dcs" row is an Icom with this flag and says
        // "Custom CAT", while the "plus given" Icom without it says "FM CAT".
        bool ToneCat;
        const char* Display;
        const char* EffTx;
        const char* ToneText;
        const char* Capability;
        const char* ToneCapability;
        // False just for the "idle" row, which has no FM mode, no shift and no tone. The "plus
        // given" row is in USB and still counts, because a shift and a tone are set.
        bool Supported;
    };
    // The "plus given" row is in USB, so the 1.6 MHz shift is displayed but not added to the
    // transmit frequency, which stays at 146.5 MHz. In the "split" row VFO B is 0, and the
    // effective frequency again stays at the receive frequency.
    const TCase cases[] = {
        {"FM minus default", "FM", "-", 0, rtmToneEnc, ccfNone, false, "- (DUP- 600k)", "Eff TX: 145.900.000 Hz",
         "TX PL 88.5 Hz", "Preset / Split", "Preset / Split", true},
        {"plus given", "USB", "+", 1600000, rtmToneSql, ccfIcomCiV, false, "+ (DUP+ 1.6M)", "Eff TX: 146.500.000 Hz",
         "TX/RX TSQL 88.5 Hz", "FM CAT", "FM CAT", true},
        {"split", "FM", "SPLIT", 0, rtmCross, ccfYaesuLegacy5Byte, false, "SPLIT ()", "Eff TX: 146.500.000 Hz",
         "TX 88.5 Hz / RX 100.0 Hz", "Write CAT", "Write CAT", true},
        {"dcs", "FM", "SIMPLEX", 0, rtmDcs, ccfIcomCiV, true, "SIMPLEX", "Eff TX: 146.500.000 Hz", "DTCS D023I (RR)",
         "Custom CAT", "Custom CAT", true},
        {"idle", "AM", "SIMPLEX", 0, rtmOff, ccfNone, false, "SIMPLEX", "Eff TX: 146.500.000 Hz",
         "PL 88.5 Hz | D023I (idle)", "Preset / Split", "Preset / Split", false},
    };
    for (const TCase& c : cases) {
        // A new snapshot for each row keeps the tone, shift and flags of one case from leaking
        // into the next.
        TRigSnapshot s;
        s.FreqAHz = 146500000;
        s.FreqBHz = 0;
        s.ModeA = c.Mode;
        s.DuplexShift = c.Duplex;
        s.RepeaterOffsetHz = c.Offset;
        s.ToneMode = c.Tone;
        s.CustomCatFamily = c.Family;
        s.HasToneCat = c.ToneCat;
        s.CtcssToneHz = 88.5;
        // The code is printed with three digits, so 23 becomes D023. The polarity "RR" appears as
        // the suffix I, with the original letters in brackets while DCS is in use.
        s.DcsCode = 23;
        s.DcsPolarity = "RR";
        const QList<TRigParamEntry> rows = BuildRigParamEntries(s);
        SCOPED_TRACE(c.Name);
        const TRigParamEntry* duplex = FindRow(rows, "Repeater Duplex & Offset");
        const TRigParamEntry* tone = FindRow(rows, "Tone / Squelch Mode");
        // The pointers are used right after this, so a missing row has to end the test here.
        ASSERT_NE(duplex, nullptr);
        ASSERT_NE(tone, nullptr);
        EXPECT_EQ(duplex->DisplayValue, QString::fromUtf8(c.Display));
        EXPECT_EQ(duplex->RawValue, QString::fromUtf8(c.EffTx));
        EXPECT_EQ(duplex->Capability, QString::fromUtf8(c.Capability));
        EXPECT_EQ(duplex->Supported, c.Supported);
        EXPECT_EQ(tone->RawValue, QString::fromUtf8(c.ToneText));
        EXPECT_EQ(tone->Capability, QString::fromUtf8(c.ToneCapability));
        EXPECT_EQ(tone->Supported, c.Supported);
        // Compares against ToneModeToText and not a literal, so this line checks that the row uses
        // that function; the wording itself is not pinned here.
        EXPECT_EQ(tone->DisplayValue, ToneModeToText(c.Tone));
    }

    // Unset tones print the 100 Hz default.
    TRigSnapshot s;
    s.ToneMode = rtmCross;
    s.CtcssToneHz = 0;
    s.RxCtcssToneHz = 0;
    EXPECT_EQ(FindRow(BuildRigParamEntries(s), "Tone / Squelch Mode")->RawValue, "TX 100.0 Hz / RX 100.0 Hz");
}

TEST(RigParamRows, SerialAndCustomCatRows)
{
    TRigSnapshot s;
    // Without this flag the row reads "Port Closed", so it must be set before the line states mean
    // anything. Lines left at false are listed as OFF.
    s.HasPortBits = true;
    s.RtsLine = true;
    s.DsrLine = true;
    s.CustomCatFamily = ccfIcomCiV;
    s.IcomCivAddr = 0x94;
    QList<TRigParamEntry> rows = BuildRigParamEntries(s);
    const TRigParamEntry* lines = FindRow(rows, "Corrix TPortBits");
    EXPECT_EQ(lines->DisplayValue, "RTS:ON DTR:OFF CTS:OFF DSR:ON DCD:OFF");
    EXPECT_EQ(lines->Capability, "R/W");
    EXPECT_TRUE(lines->Supported);
    EXPECT_EQ(FindRow(rows, "Extended Meters")->RawValue, "CI-V $94");
    EXPECT_EQ(FindRow(rows, "Extended Meters")->DisplayValue, "Icom CI-V Binary Protocol");

    s.IcomCivAddr = 0xA4;
    EXPECT_EQ(FindRow(BuildRigParamEntries(s), "Extended Meters")->RawValue, "CI-V $A4");
    // A one-digit address must keep its leading zero, so 0x0A reads $0A.
    s.IcomCivAddr = 0x0A;
    EXPECT_EQ(FindRow(BuildRigParamEntries(s), "Extended Meters")->RawValue, "CI-V $0A");
    // Once a reply has been received it replaces the address in the raw column.
    s.LastCustomReply = "FE FE E0 94 15 02 01 20 FD";
    EXPECT_EQ(FindRow(BuildRigParamEntries(s), "Extended Meters")->RawValue, "FE FE E0 94 15 02 01 20 FD");
}

TEST(RigParamRows, MeterRowsWhenLive)
{
    TRigSnapshot s;
    // A non-empty port list inserts the "Available Serial Ports" row at index 5, directly after
    // the two mask rows, and moves the later rows down by one.
    s.DetectedComPorts = "/dev/ttyUSB0, /dev/ttyACM0";
    s.HasSMeter = true;
    s.SignalDbOverS9 = 20;
    // The average and peak use the S-unit text of SignalDbToSUnitsText: -30 is S4, and 1.4 rounds
    // to plain S9. The main value of 20 also becomes -73 + 20 = -53 dBm.
    s.SignalAvg5sDb = -30;
    s.SignalPeakDb = 1.4;
    s.HasPowerSetpoint = true;
    s.RfPowerSetWatts = 50;
    s.RfPowerDrivePct = 50;
    s.HasPowerMeter = true;
    s.RfPowerWatts = 100;
    s.RfPowerAvg5sWatts = 47.04;
    s.RfPowerPeakWatts = 52;
    s.HasSwrMeter = true;
    // With 100 W of output this gives 25 W reflected and a return loss of 6.0 dB, the same figures
    // the format tests pin for SWR 3.
    s.SwrRatio = 3.0;
    s.SwrAvg5s = 2.5;
    s.HasAlcMeter = true;
    s.AlcPct = 42.4;
    s.HasCompMeter = true;
    s.CompDb = 7.26;
    s.HasVdMeter = true;
    // Multiplied by the 20 A below to give the 276 W DC input in the raw column.
    s.VdVolts = 13.8;
    s.IdAmps = 20;
    s.HasGainLevels = true;
    s.AfGainPct = 50;
    s.RfGainPct = 100;
    s.SquelchPct = 0;
    s.MicGainPct = 35;
    s.LastEngineLog = "{!} Rig 1: reply timed out";

    const QList<TRigParamEntry> rows = BuildRigParamEntries(s);
    // 19 fixed rows, the port row and nine live rows. The test has to stop if the count differs,
    // since the rows are read by index from here on.
    ASSERT_EQ(rows.size(), 29);
    EXPECT_EQ(rows[5].Name, "Available Serial Ports");
    EXPECT_EQ(rows[5].DisplayValue, "/dev/ttyUSB0, /dev/ttyACM0");
    EXPECT_EQ(rows[5].RawValue, "/dev/serial/by-id, /sys/class/tty");

    struct TExpected
    {
        const char* Category;
        const char* Name;
        const char* Display;
        const char* Raw;
        const char* Capability;
    };
    const TExpected expected[] = {
        {"RF Meters", "S-Meter Strength", "S9 +20 dB (-53 dBm)", "5s Avg: S4 | Peak: S9", "Custom CAT"},
        {"RF Meters", "RF Power Setpoint", "50 W (50%)", "Rated Max 100 W", "R/W"},
        {"RF Meters", "RF Output Power", "100.0 W (5s Avg 47.0 W)", "Set 50 W | Peak 52.0 W", "Custom CAT"},
        {"RF Meters", "Standing Wave Ratio", "3.00 : 1 (5s Avg 2.50 : 1)", "RL 6.0 dB | Refl 25.0W", "Custom CAT"},
        {"RF Meters", "ALC Level", "42 %", "OnCustomReply", "Custom CAT"},
        {"RF Meters", "Speech Compression", "7.3 dB", "OnCustomReply", "Custom CAT"},
        {"PA Telemetry", "PA Drain Vd / Id", "13.80 V  |  20.00 A", "276 W DC Input", "Custom CAT"},
        {"Levels & DSP", "AF / RF / SQL / MIC", "AF 50%  |  RF 100%", "SQL 0%  |  MIC 35%", "Custom CAT"},
        {"Corrix Log", "Last Engine Trace", "{!} Rig 1: reply timed out", "TOmniRig.OnLog", "Read"},
    };
    for (int i = 0; i < 9; ++i) {
        // The live rows follow the 19 fixed rows and the inserted port row, so they start at index
        // 20.
        const TRigParamEntry& row = rows[20 + i];
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(row.Category, QString::fromUtf8(expected[i].Category));
        EXPECT_EQ(row.Name, QString::fromUtf8(expected[i].Name));
        EXPECT_EQ(row.DisplayValue, QString::fromUtf8(expected[i].Display));
        EXPECT_EQ(row.RawValue, QString::fromUtf8(expected[i].Raw));
        EXPECT_EQ(row.Capability, QString::fromUtf8(expected[i].Capability));
        EXPECT_TRUE(row.Supported);
    }

    // Without a setpoint the raw text of the output row drops "Set 50 W" and shows the rated
    // maximum in its place.
    s.HasPowerSetpoint = false;
    s.MaxPowerWatts = 10;
    EXPECT_EQ(FindRow(BuildRigParamEntries(s), "RF Output Power")->RawValue, "Peak 52.0 W | Max 10W");

    // Drain current alone still shows the PA row.
    TRigSnapshot id;
    // Uses a new snapshot so that no voltage is left over; the voltage must then print as 0.00 V.
    id.HasIdMeter = true;
    id.IdAmps = 1.5;
    EXPECT_EQ(FindRow(BuildRigParamEntries(id), "PA Drain Vd / Id")->DisplayValue, "0.00 V  |  1.50 A");
}

} // namespace
