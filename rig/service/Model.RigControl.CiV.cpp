/*
 * Decodes CI-V replies from a radio into the shared rig snapshot and supports that with meter
 * peaks, a rolling meter average and the choice of repeater split. ParseCivReply cuts the byte
 * stream into frames, looks up a rule by command and sub-command, and lets its handler write to
 * the snapshot. Handlers also read what earlier frames left there, such as the transmit state, the
 * tone flags and the noise reduction switch, so the order of frames affects the result. The meter
 * window keeps its own samples, and the split function works only from its arguments.
 */
#include "Model.RigControl.CiV.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Agc.h"
#include "Model.RigControl.ExtCat.h"
#include "Model.RigControl.Families.h"
#include "Model.RigControl.Meters.h"
#include "Model.RigControl.Tones.h"

#include <algorithm>

namespace Model::RigControl {

namespace {

using Model::Numbers::ClampLo;
using Model::Numbers::RoundHalfEvenInt;

constexpr std::uint8_t kPreamble = 0xFE;
constexpr std::uint8_t kEnd = 0xFD;
constexpr std::uint8_t kController = 0xE0;
constexpr std::uint8_t kBroadcast = 0x00;
constexpr std::uint8_t kOk = 0xFB;
constexpr std::uint8_t kNg = 0xFA;
// Lies outside the byte range, so it cannot collide with a real sub-command.
constexpr int kAnySub = -1;

// Reads two decimal digits from one byte: 0x25 gives 25. Digits above 9 are not refused, so 0xFF
// gives 165 and callers that need a limit must clamp.
int Bcd(std::uint8_t AByte)
{
    return (AByte >> 4) * 10 + (AByte & 0x0F);
}

// One frame: F[0] is the first preamble byte, F[4] the command, F[5] the
// sub-command, data from F[6] up to the end byte.
struct TCivCtx
{
    TRigSnapshot& S;
    // Points into the reply buffer and is valid only while the handler runs.
    const std::uint8_t* F;
    // Bytes between the sub-command and the end byte. It is 0 for a frame that ends right after
    // F[5].
    int DataCount;
    bool& TxChanged;
    double Rated;

    // Reads F[6] and F[7], so a rule whose handler uses it must have Needs of at least 8.
    int Level() const { return CivBcdLevel(F[6], F[7]); }
    double LevelPct() const { return Level() / 255.0 * 100.0; }
    bool On() const { return F[6] != 0; }
};

// Maps a command to its handler. Handlers index the frame without checks of their own and rely on
// Needs for that.
struct TCivRule
{
    std::uint8_t Cmd;
    int Sub;   // kAnySub: the sub-command position carries data
    // One more than the highest index the handler reads unconditionally: reading F[8] takes 9. Too
    // small a number would let the handler take the end byte, or bytes behind it, as data.
    int Needs; // least position of the end byte, from the frame start
    void (*Apply)(TCivCtx&);
};

// Several flags can be set at once, so they are ranked: DCS before tone squelch before tone
// encode.
TRigToneMode ToneModeFromFlags(const TRigSnapshot& ASnap)
{
    if (ASnap.IcomDtcsFlag)
        return rtmDcs;
    if (ASnap.IcomToneSqlFlag)
        return rtmToneSql;
    return ASnap.IcomToneEncFlag ? rtmToneEnc : rtmOff;
}

// The three flags arrive in separate frames, so the mode is worked out anew from all of them. If
// encode is on and tone squelch goes on and off again, the mode returns to encode.
void ApplyToneSwitch(TRigSnapshot& ASnap)
{
    ASnap.ToneMode = ToneModeFromFlags(ASnap);
    ASnap.ToneSqlEnabled = ASnap.ToneMode == rtmToneSql;
}

// Sets shift and offset before the transmit frequency is worked out again. Simplex clears the
// offset, and a later plus or minus then finds it below 1 and fills in the default for the active
// frequency; an offset already known is kept.
void ApplyShift(TRigSnapshot& ASnap, const char16_t* AShift)
{
    ASnap.HasRepeaterShiftCat = true;
    ASnap.DuplexShift = QString::fromUtf16(AShift);
    if (ASnap.DuplexShift == u"SIMPLEX")
        ASnap.RepeaterOffsetHz = 0;
    else if (ASnap.RepeaterOffsetHz < 1)
        ASnap.RepeaterOffsetHz = DefaultRepeaterOffsetHz(ASnap.GetActiveFreqHz());
    ASnap.TxFreqHz = ASnap.GetEffectiveTxFreqHz();
}

const TCivRule kCivRules[] = {
    {0x11, kAnySub, 6,
     [](TCivCtx& c) {
         const std::uint8_t s = c.F[5];
         // The value is BCD in decibels, so 0x20 gives 20. A non-zero value below 6 is raised to
         // 6.
         c.S.AttenuatorDb = s == 0 ? 0 : std::max(6, Bcd(s));
     }},
    {0x12, kAnySub, 6, [](TCivCtx& c) { c.S.AntennaPort = QStringLiteral("ANT %1").arg(ClampLo(c.F[5] + 1, 1, 4)); }},
    {0x1C, 0x00, 7,
     [](TCivCtx& c) {
         // The meter handlers below test this state, so a transmit frame earlier in the same reply
         // already governs the readings after it.
         c.S.IsTransmitting = c.On();
         // Reports that a transmit-state frame arrived, even if the state is the same as before.
         c.TxChanged = true;
     }},
    {0x1C, 0x01, 7, [](TCivCtx& c) { c.S.TunerOn = c.On(); }},
    {0x15, 0x02, 8,
     [](TCivCtx& c) {
         // The S meter is meaningful in receive only; during transmit the last reading stays in
         // place.
         if (c.S.IsTransmitting)
             return;
         c.S.HasSMeter = true;
         c.S.SignalDbOverS9 = IcomSMeterToDb(c.Level());
     }},
    {0x15, 0x11, 8,
     [](TCivCtx& c) {
         // In receive only a zero level is dropped. A level of 1 or more still counts, even before
         // a frame has announced transmit.
         if (!c.S.IsTransmitting && c.Level() < 1)
             return;
         c.S.HasPowerMeter = true;
         c.S.RfPowerWatts = IcomPowerWattsFromMeter(c.Level(), c.Rated);
     }},
    {0x15, 0x12, 8,
     [](TCivCtx& c) {
         if (!c.S.IsTransmitting)
             return;
         c.S.HasSwrMeter = true;
         c.S.SwrRatio = IcomSwrFromMeter(c.Level());
     }},
    {0x15, 0x13, 8,
     [](TCivCtx& c) {
         if (!c.S.IsTransmitting)
             return;
         c.S.HasAlcMeter = true;
         c.S.AlcPct = IcomAlcPctFromMeter(c.Level());
     }},
    {0x15, 0x14, 8,
     [](TCivCtx& c) {
         if (!c.S.IsTransmitting)
             return;
         c.S.HasCompMeter = true;
         c.S.CompDb = IcomCompDbFromMeter(c.Level());
     }},
    {0x15, 0x15, 8,
     [](TCivCtx& c) {
         c.S.HasVdMeter = true;
         c.S.VdVolts = IcomVdVoltsFromMeter(c.Level());
     }},
    {0x15, 0x16, 8,
     [](TCivCtx& c) {
         if (!c.S.IsTransmitting)
             return;
         c.S.HasIdMeter = true;
         c.S.IdAmps = IcomIdAmpsFromMeter(c.Level());
     }},
    {0x14, 0x01, 8,
     [](TCivCtx& c) {
         c.S.HasGainLevels = true;
         c.S.AfGainPct = c.LevelPct();
     }},
    {0x14, 0x02, 8,
     [](TCivCtx& c) {
         c.S.HasGainLevels = true;
         c.S.RfGainPct = c.LevelPct();
     }},
    {0x14, 0x03, 8, [](TCivCtx& c) { c.S.SquelchPct = c.LevelPct(); }},
    {0x14, 0x06, 8, [](TCivCtx& c) { c.S.NrLevelPct = c.S.NoiseReduction ? c.LevelPct() : 0; }},
    {0x14, 0x09, 8,
     [](TCivCtx& c) {
         c.S.HasCwParams = true;
         // Maps 0 to 255 onto 300 to 900 Hz. Level 128 gives 301 after rounding, plus 300, so 601
         // Hz.
         c.S.CwPitchHz = RoundHalfEvenInt(c.Level() / 255.0 * 600.0) + 300;
     }},
    {0x14, 0x0A, 8,
     [](TCivCtx& c) {
         // Level 128 is a share of about 0.502. A 100 W radio then shows 50 W and a 10 W radio 5.0
         // W. At level 0 the small radio shows the floor of 0.5 W, the large one 0.
         const double share = c.Level() / 255.0;
         c.S.HasPowerSetpoint = true;
         c.S.HasPowerMeter = true;
         c.S.RfPowerDrivePct = share * 100.0;
         // Small radios are set in tenths of a watt, the rest in whole watts.
         if (c.Rated >= 25)
             c.S.RfPowerSetWatts = RoundHalfEvenInt(share * c.Rated);
         else
             c.S.RfPowerSetWatts = std::max(0.5, RoundHalfEvenInt(share * c.Rated * 10.0) / 10.0);
     }},
    {0x14, 0x0B, 8, [](TCivCtx& c) { c.S.MicGainPct = c.LevelPct(); }},
    {0x14, 0x0C, 8,
     [](TCivCtx& c) {
         c.S.HasCwParams = true;
         // Maps 0 to 255 onto 6 to 48 words per minute; level 128 gives 21 + 6 = 27.
         c.S.CwSpeedWpm = RoundHalfEvenInt(c.Level() / 255.0 * 42.0) + 6;
     }},
    {0x16, 0x02, 7, [](TCivCtx& c) { c.S.PreampDb = c.F[6] == 1 ? 10 : (c.F[6] == 2 ? 20 : 0); }},
    {0x16, 0x12, 7, [](TCivCtx& c) { c.S.AgcMode = AgcModeOfCode(agcIcom, c.F[6]); }},
    {0x16, 0x22, 7, [](TCivCtx& c) { c.S.NoiseBlanker = c.On(); }},
    {0x16, 0x40, 7,
     [](TCivCtx& c) {
         c.S.NoiseReduction = c.On();
         // The level handler (14h 06h) also stores 0 while noise reduction is off, so the switch
         // frame has to come before the level frame for a level to show.
         if (!c.S.NoiseReduction)
             c.S.NrLevelPct = 0;
     }},
    {0x16, 0x41, 7, [](TCivCtx& c) { c.S.AutoNotch = c.On(); }},
    {0x16, 0x42, 7,
     [](TCivCtx& c) {
         c.S.HasToneCat = true;
         c.S.IcomToneEncFlag = c.On();
         ApplyToneSwitch(c.S);
     }},
    {0x16, 0x43, 7,
     [](TCivCtx& c) {
         c.S.HasToneCat = true;
         c.S.IcomToneSqlFlag = c.On();
         ApplyToneSwitch(c.S);
     }},
    {0x16, 0x44, 7, [](TCivCtx& c) { c.S.CompressorOn = c.On(); }},
    {0x16, 0x46, 7, [](TCivCtx& c) { c.S.VoxOn = c.On(); }},
    {0x16, 0x47, 7, [](TCivCtx& c) { c.S.BreakInOn = c.On(); }},
    {0x16, 0x4B, 7,
     [](TCivCtx& c) {
         c.S.HasDcsCat = true;
         c.S.IcomDtcsFlag = c.On();
         ApplyToneSwitch(c.S);
     }},
    {0x16, 0x50, 7, [](TCivCtx& c) { c.S.DialLocked = c.On(); }},
    {0x0F, 0x10, 6, [](TCivCtx& c) { ApplyShift(c.S, u"SIMPLEX"); }},
    {0x0F, 0x11, 6, [](TCivCtx& c) { ApplyShift(c.S, u"-"); }},
    {0x0F, 0x12, 6, [](TCivCtx& c) { ApplyShift(c.S, u"+"); }},
    {0x0C, kAnySub, 8,
     [](TCivCtx& c) {
         c.S.HasRepeaterOffsetCat = true;
         c.S.RepeaterOffsetHz = DecodeCivOffsetBcd(c.F[5], c.F[6], c.F[7]);
         c.S.TxFreqHz = c.S.GetEffectiveTxFreqHz();
     }},
    {0x1B, 0x00, 9,
     [](TCivCtx& c) {
         // While tone squelch is on the radio sends its squelch tone, which
         // the 01h frame reports; the repeater tone must not overwrite it.
         c.S.HasToneCat = true;
         // The received tone has to be at least 60 Hz to count as known. Until then this frame is
         // accepted even with tone squelch on.
         if (c.S.IcomToneSqlFlag && c.S.RxCtcssToneHz >= 60)
             return;
         const double tone = DecodeCivToneBcd(c.F[6], c.F[7], c.F[8]);
         c.S.CtcssToneHz = tone;
         c.S.RxCtcssToneHz = tone;
     }},
    {0x1B, 0x01, 9,
     [](TCivCtx& c) {
         c.S.HasToneCat = true;
         c.S.RxCtcssToneHz = DecodeCivToneBcd(c.F[6], c.F[7], c.F[8]);
         // The squelch tone also becomes the repeater tone while no usable one is known, or while
         // tone squelch is on.
         if (c.S.CtcssToneHz < 60 || c.S.IcomToneSqlFlag)
             c.S.CtcssToneHz = c.S.RxCtcssToneHz;
     }},
    {0x1B, 0x02, 9,
     [](TCivCtx& c) {
         c.S.HasDcsCat = true;
         DecodeCivDcsBcd(c.F[6], c.F[7], c.F[8], c.S.DcsCode, c.S.DcsPolarity);
     }},
    {0x21, 0x00, 9,
     [](TCivCtx& c) {
         // The low byte comes first and the sign last: data 50 12 01 gives 12 * 100 + 50 = 1250,
         // then -1250.
         int value = Bcd(c.F[7]) * 100 + Bcd(c.F[6]);
         if (c.F[8] != 0)
             value = -value;
         // Valid digits stay within 9999; the clamp catches bytes that are not proper BCD.
         value = ClampLo(value, -9999, 9999);
         c.S.RitOffsetHz = value;
         // One offset value serves both RIT and XIT, but the XIT field follows it only while XIT
         // is on.
         if (c.S.XitEnabled)
             c.S.XitOffsetHz = value;
     }},
    {0x1A, 0x03, 7,
     [](TCivCtx& c) {
         // Needs is 7, so one data byte is certain. F[7] is read only when DataCount shows that
         // there is more.
         const int index = c.DataCount == 1 ? Bcd(c.F[6]) : CivBcdLevel(c.F[6], c.F[7]);
         c.S.HasPassbandCat = true;
         // The width depends on the mode held in the snapshot as well as on the index, so the mode
         // should be current when this frame is parsed.
         c.S.PassbandHz = IcomFilterWidthHz(index, FilterReferenceMode(c.S));
     }},
};

const TCivRule* FindRule(std::uint8_t ACmd, std::uint8_t ASub)
{
    for (const TCivRule& rule : kCivRules)
        if (rule.Cmd == ACmd && (rule.Sub == kAnySub || rule.Sub == ASub))
            return &rule;
    return nullptr;
}

} // namespace

// Four BCD digits over two bytes: 0x01 0x28 gives 128. Larger results are cut to 255, so 0x03 0x00
// gives 255 and not 300.
int CivBcdLevel(std::uint8_t AHigh, std::uint8_t ALow)
{
    const int value = (AHigh >> 4) * 1000 + (AHigh & 0x0F) * 100 + (ALow >> 4) * 10 + (ALow & 0x0F);
    return ClampLo(value, 0, 255);
}

// Shows at most the first 16 bytes; a longer frame is cut without a mark.
QString CivFrameToHex(const QByteArray& AFrame)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const int n = int(std::min<qsizetype>(AFrame.size(), 16));
    QString text;
    text.reserve(n * 3);
    for (int k = 0; k < n; ++k) {
        // Plain char may be signed; without the cast a byte such as 0xFE could shift to a negative
        // index into kDigits.
        const auto b = std::uint8_t(AFrame[k]);
        if (k > 0)
            text += u' ';
        text += QChar::fromLatin1(kDigits[b >> 4]);
        text += QChar::fromLatin1(kDigits[b & 0x0F]);
    }
    return text;
}

// Handles any number of frames in one buffer and skips bytes that belong to none. In FE FE E0 94
// 15 02 01 20 FD the end byte is at position 8, which meets the rule's Needs of 8, and the S-meter
// handler gets level 120.
void ParseCivReply(TRigSnapshot& ASnap, const QByteArray& AReply, bool& ATxChanged)
{
    ATxChanged = false;
    // Has to precede the loop, because the power handlers scale their readings by this rating.
    ASnap.MaxPowerWatts = MaxPowerWattsForModel(ASnap.RigModel, ASnap.MaxPowerWatts);
    const double rated = ASnap.MaxPowerWatts;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(AReply.constData());
    const qsizetype len = AReply.size();

    qsizetype i = 0;
    // The length is signed, so a reply under six bytes gives a negative limit and the loop does
    // not run. The limit also keeps bytes[i + 5] inside the buffer.
    while (i <= len - 6) {
        // The third byte is the destination. A frame addressed to the radio, such as an echo of a
        // command, does not qualify and is stepped over.
        const bool start = bytes[i] == kPreamble && bytes[i + 1] == kPreamble &&
                           (bytes[i + 2] == kController || bytes[i + 2] == kBroadcast);
        if (!start) {
            ++i;
            continue;
        }
        qsizetype j = i + 4;
        while (j < len && bytes[j] != kEnd)
            ++j;
        // No end byte after this start means none after any later start either.
        if (j >= len)
            break;
        // A bare acknowledgement such as FE FE E0 94 FB FD ends at i + 5 and has no sub-command
        // position, so the scan moves on.
        if (j < i + 6) {
            ++i;
            continue;
        }
        const std::uint8_t cmd = bytes[i + 4];
        const std::uint8_t sub = bytes[i + 5];
        // Recorded whether or not a rule exists, so replies to unlisted commands can still be
        // seen.
        if (cmd != kOk && cmd != kNg)
            ASnap.LastCustomReply = CivFrameToHex(AReply.mid(i, j - i + 1));
        const TCivRule* rule = FindRule(cmd, sub);
        if (rule && j - i >= rule->Needs) {
            TCivCtx ctx{ASnap, bytes + i, int(j - i - 6), ATxChanged, rated};
            rule->Apply(ctx);
        }
        i = j + 1;
    }
}

// Peaks rise at once and fall by a fixed step per call, not per unit of time, so the caller's
// interval sets the speed. The floors are -54 dB, 0 W and an SWR of 1.0.
void DecayMeterPeaks(TRigSnapshot& ASnap)
{
    if (ASnap.SignalDbOverS9 >= ASnap.SignalPeakDb)
        ASnap.SignalPeakDb = ASnap.SignalDbOverS9;
    else
        ASnap.SignalPeakDb = std::max(-54.0, ASnap.SignalPeakDb - 0.8);

    if (ASnap.RfPowerWatts >= ASnap.RfPowerPeakWatts)
        ASnap.RfPowerPeakWatts = ASnap.RfPowerWatts;
    else
        ASnap.RfPowerPeakWatts = std::max(0.0, ASnap.RfPowerPeakWatts - 2.5);

    if (ASnap.SwrRatio >= ASnap.SwrPeak)
        ASnap.SwrPeak = ASnap.SwrRatio;
    else
        ASnap.SwrPeak = std::max(1.0, ASnap.SwrPeak - 0.12);
}

void TRollingMeterWindow5s::Reset()
{
    // Old samples stay in the array but are not read, since access is bounded by Count.
    Count = 0;
}

// Drops expired samples, then overwrites the newest or appends. This keeps ticks strictly rising,
// which ComputeAverage relies on.
void TRollingMeterWindow5s::Push(std::uint64_t ATickMs, double AValue, bool AActive)
{
    Count = ClampLo(Count, 0, kCapacity);
    const std::uint64_t windowStart = ATickMs > kSpanMs ? ATickMs - kSpanMs : 0;

    // The last sample at or before the window start stays: its reading still
    // covers the start of the window.
    int drop = 0;
    // With samples at 1000, 2000 and 3000 and a window start of 2500, only the first goes: the one
    // at 2000 still holds until 3000.
    while (Count - drop >= 2 && Samples[size_t(drop + 1)].TickMs <= windowStart)
        ++drop;
    if (drop > 0) {
        std::copy(Samples.begin() + drop, Samples.begin() + Count, Samples.begin());
        Count -= drop;
    }

    // A tick that is not later than the newest one updates that sample's value but keeps its time.
    if (Count > 0 && ATickMs <= Samples[size_t(Count - 1)].TickMs) {
        Samples[size_t(Count - 1)].Value = AValue;
        Samples[size_t(Count - 1)].Active = AActive;
        return;
    }
    if (Count == kCapacity) {
        std::copy(Samples.begin() + 1, Samples.end(), Samples.begin());
        --Count;
    }
    Samples[size_t(Count)] = TSample{ATickMs, AValue, AActive};
    ++Count;
}

// Weights a sample by how long it held, until the next sample or until now. A value of 10 for 1000
// ms and 40 for 3000 ms average 32.5.
double TRollingMeterWindow5s::ComputeAverage(std::uint64_t ANowTickMs, double ADefaultValue) const
{
    const int count = ClampLo(Count, 0, kCapacity);
    if (count == 0)
        return ADefaultValue;
    const std::uint64_t windowStart = ANowTickMs > kSpanMs ? ANowTickMs - kSpanMs : 0;

    double weighted = 0;
    double total = 0;
    for (int k = 0; k < count; ++k) {
        const TSample& sample = Samples[size_t(k)];
        // An inactive sample adds no weight, yet its tick still ends the span of the sample before
        // it.
        if (!sample.Active)
            continue;
        const std::uint64_t from = std::max(sample.TickMs, windowStart);
        const std::uint64_t to = k + 1 < count ? std::min(Samples[size_t(k + 1)].TickMs, ANowTickMs) : ANowTickMs;
        // The ticks are unsigned, so subtracting in the wrong order would wrap to a huge span.
        if (to <= from)
            continue;
        const double span = double(to - from);
        weighted += sample.Value * span;
        total += span;
    }
    if (total > 0)
        return weighted / total;
    // No time has built up, for instance when the single sample was pushed at this very tick. Its
    // value is used if active.
    const TSample& last = Samples[size_t(count - 1)];
    return last.Active ? last.Value : ADefaultValue;
}

// Decides whether the radio can do the repeater shift itself or whether split has to imitate it.
// Returns the offset in hertz, or 0 without a plus or minus shift; the three outputs are set on
// every path.
std::int64_t ResolveRepeaterSplit(const TRigMemoryPreset& APreset, TCustomCatFamily AFamily, const QString& ARigModel,
                                  std::int64_t& ATxFreqHz, bool& ASplit, bool& AEmulated)
{
    ATxFreqHz = APreset.FreqBHz;
    ASplit = APreset.SplitEnabled;
    AEmulated = false;

    const TRigDuplexMode duplex = ParseDuplexMode(APreset.DuplexShift);
    if (duplex != rdmMinus && duplex != rdmPlus)
        return 0;
    const std::int64_t offset =
        APreset.RepeaterOffsetHz > 0 ? APreset.RepeaterOffsetHz : DefaultRepeaterOffsetHz(APreset.FreqAHz);
    // A split the preset asks for itself is kept and not marked as emulated; other modes than FM
    // also keep the preset's values.
    if (ASplit || !Detail::NormalizeName(APreset.ModeA).startsWith(u"FM") || offset <= 0)
        return offset;

    // The first flag says the radio takes shift commands, the second that it takes offsets other
    // than the standard one.
    bool takesCommands = false;
    bool anyOffset = false;
    switch (AFamily) {
    case ccfYaesuNewCat:
        takesCommands = true;
        break;
    case ccfKenwoodAscii:
        takesCommands = IsKenwoodRepeaterModel(ARigModel);
        anyOffset = true;
        break;
    case ccfIcomCiV:
    case ccfYaesuLegacy5Byte:
        takesCommands = true;
        anyOffset = true;
        break;
    default:
        break;
    }
    // New-CAT Yaesu radios reach this with a non-standard offset, Kenwood models without repeater
    // support and the families under default with any offset.
    if (!takesCommands || (!anyOffset && !IsStandardRepeaterOffset(APreset.FreqAHz, offset))) {
        ATxFreqHz = RepeaterTxFreqHz(APreset.FreqAHz, offset, duplex, APreset.FreqBHz);
        ASplit = true;
        AEmulated = true;
    }
    return offset;
}

} // namespace Model::RigControl
